// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Opens a folder in the desktop's file manager, and says when none opened it:
// a desktop without a file manager set for folders must not leave a click
// on "Open Folder" doing nothing, silently.

#include <QObject>
#include <QString>

#include <functional>

namespace zarvo {

// Asks the desktop to show `folder` and returns at once. When no file
// manager takes it (Linux: xdg-open missing, or ending with a failure, as it
// does where no file manager is set for folders), `failed` is called on the
// window's thread with the reason, unless `context` is gone by then.
void openFolder(const QString& folder, QObject* context, std::function<void(const QString& why)> failed);

} // namespace zarvo
