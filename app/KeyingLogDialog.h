// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Keying log...": the last kShownLines lines of the keying log, followed as
// new ones are written, and a button that opens the log's folder in the
// desktop's file manager. Reading the file happens once, when the dialog
// opens; new lines come from the log itself, not from reading the file again.

#include <QDialog>

class QPlainTextEdit;

namespace zarvo {

class KeyingLog;

class KeyingLogDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kShownLines = 500;

    // Shows the log at `path`; follows `log` when there is one.
    KeyingLogDialog(const QString& path, KeyingLog* log, QWidget* parent = nullptr);

    QPlainTextEdit* lines() const { return lines_; }

    // The last `count` lines of the log at `path`, the newest last, taken
    // from its newest old file too where the file itself holds fewer.
    static QStringList lastLines(const QString& path, int count);

private:
    void append(const QString& line);

    QPlainTextEdit* lines_ = nullptr;
};

} // namespace zarvo
