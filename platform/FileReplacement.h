// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Putting a new text in place of a file's text, for files that must never be
// left half written (the settings file).
//
// replaceFileText(path, text) returns true when `text` is wholly on disk as
// the file's text, and false when it cannot be put there; the file is then
// left as it was (but see the in-place write below).
//
// - A symbolic link is followed, also one whose target does not exist yet:
//   its target is replaced (or created), the link stays.
// - A file that exists must be a regular file that the process may write and
//   whose owner write bit is set. A file whose owner write bit is clear counts
//   as read-only even for a process that could write it anyway (root), so
//   marking the file read-only protects it for everyone.
// - The text goes to a temporary file "<file>.zarvo-save-<process id>" in the
//   file's folder, which gets the old file's permissions (and its owner, where
//   the process may set that), is synced and closed without error, and is
//   then renamed over the file. A crash, a kill or a full disk leaves the old
//   complete text or the new one. A killed save may leave its temporary file;
//   the next save removes those of processes that no longer run, and leaves
//   those of running processes alone.
// - When the folder may not be written (the temporary file cannot be created
//   there) but the file exists and may be written, the file is written in
//   place: the space for the whole text is reserved first (on file systems
//   that can reserve, so a full disk fails before a byte changes), the text
//   is written over the old one from the start, the rest is cut off and the
//   file is synced. This write is not atomic: a crash or a kill in the middle
//   of it can leave a mix of the old and the new text.

#include <QByteArrayView>
#include <QString>

namespace zarvo {

bool replaceFileText(const QString& path, QByteArrayView text);

} // namespace zarvo
