// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace zarvo {

void openFolder(const QString& folder, QObject*, std::function<void(const QString& why)> failed)
{
    // Explorer takes every folder; the shell says at once when it cannot.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        failed(QObject::tr("Windows could not open it"));
}

} // namespace zarvo
