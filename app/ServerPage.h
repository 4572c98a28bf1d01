// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The setup dialog's page "Other programs": the rigctl front end's settings
// ([Server] Enabled, Listen, Allow, TxDelayBudgetMs) to edit, and what the
// front end is doing now (the address it listens on or why it does not, the
// clients connected, the last command, the connections refused), as the
// window hands it on from the front end's queued signals. It shows and edits
// values only and never waits for the front end. A value of the file that it
// cannot read is shown as written, beside its field, and kept in the file
// until that field is changed; a field changed to a value that cannot be
// read is a conflict, and the dialog keeps OK from closing while it is.
//
// It also warns when the sequence's time before the transmitter (the steps'
// delays and the lead, showSequenceTime) is longer than the TX delay budget:
// a client's TxDelay counts from the transmitter's confirmed key, and a
// program that starts its audio at a fixed moment (WSJT-X: FT8 about 0.5 s
// after the period starts) loses that time.
//
// The page is made by makeServerPage, which builds that have no front end
// (Windows) leave out.

#include "FrontEnd.h"
#include "IniFile.h"

#include <QWidget>

#include <chrono>

namespace zarvo {

class ServerPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Why the values shown cannot be kept; empty when they can.
    virtual QString conflict() const = 0;
    // Whether the values shown differ from those the page was made with:
    // the front end then starts anew on them.
    virtual bool changed() const = 0;
    // The page's keys in one update of the file, but those kept as written.
    virtual void save(IniFile& ini) const = 0;

public slots:
    virtual void showStatus(const zarvo::FrontEndStatus& status) = 0;
    virtual void showSequenceTime(std::chrono::milliseconds time) = 0;
};

// The page with the file's [Server] values; null where the build has no
// front end. The caller owns it (the dialog, once added).
ServerPage* makeServerPage(const IniFile& ini);

} // namespace zarvo
