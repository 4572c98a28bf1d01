// SPDX-License-Identifier: GPL-3.0-or-later
// What the output setup's choices are on every system: the order of the rig
// models. The devices present are each system's (OutputChoices_linux.cpp,
// OutputChoices_win.cpp).

#include "OutputChoices.h"

#include <algorithm>

namespace zarvo {

void sortRigModels(QList<RigModel>& models)
{
    std::stable_sort(models.begin(), models.end(), [](const RigModel& a, const RigModel& b) {
        if (const int maker = a.maker.compare(b.maker, Qt::CaseInsensitive); maker != 0)
            return maker < 0;
        if (const int name = a.name.compare(b.name, Qt::CaseInsensitive); name != 0)
            return name < 0;
        return a.model < b.model;
    });
}

} // namespace zarvo
