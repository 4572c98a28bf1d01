// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The setup dialog: what the outputs beyond LPT1-LPT3 key (the serial lines
// of COM1-COM8, a rig's CAT PTT, a CM108 interface's pin, a GPIO line), one
// page per kind of output that has one (AppOutputKinds.h, OutputPage.h),
// and the TX watchdog's minutes. It shows and edits values only: the devices
// and rig models it offers come in as OutputChoices, and it opens no device.
//
// Test PTT keys the output of the page shown (the serial page: its selected
// COM entry) while the button is held down, by emitting testPtt(true, ...)
// at the press and testPtt(false, ...) once for that press, with the same
// output index and setup, at the first of: the button's release, the test
// limit (10 s), a change of page or COM entry, Auto PTT turning on, the
// dialog closing in any way (OK, Cancel, Esc, its close button), being hidden
// or destroyed, and the application quitting. A press that the limit has
// ended keys nothing more until the button is pressed anew. While Auto PTT is
// on the button is unavailable, and says why.
//
// The test's result is shown in the dialog from the engine's reports
// (showLine, showOutputFailure): while held, the button turns red and names
// the output once the output has confirmed the key; after it, the dialog says
// "COM1 keyed and released", or why the output did not follow.
//
// With a Sequence page (addSequencePage), Test PTT on that page keys the
// whole station the page shows (testStation), held and ended as above, and
// OK does not close while the page names a conflict.
//
// With an Other programs page (addServerPage), that page hears the Sequence
// page's time before the transmitter, and OK does not close while it names a
// conflict either.
//
// OK keeps the edited values; Cancel (Esc, the close button) puts back the
// values the dialog was made with, so outputSetup() and watchdogMinutes()
// then give those.

#include "HamlibCatLine.h"
#include "OutputSetup.h"
#include "PttLine.h"
#include "Sequence.h"
#include "TxWatchdog.h"

#include <QDialog>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace zarvo {

struct OutputKind;
class OutputPage;
class SequencePage;
class ServerPage;

class SetupDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kLongestWatchdogMinutes = int(TxWatchdog::kLongestLimit.count());

    // `watchdogMinutes`: 0 (off) to kLongestWatchdogMinutes; others show as off.
    SetupDialog(const OutputChoices& choices, const OutputSetup& setup, int watchdogMinutes,
                QWidget* parent = nullptr);
    ~SetupDialog() override;

    // The values shown: the edited ones, or after Cancel the original ones.
    OutputSetup outputSetup() const;
    // The main window's size at the next start, in percent (WindowScale.h).
    void showWindowScale(int percent);
    int windowScale() const;
    int watchdogMinutes() const;

    // Shows the page of an output index, with that entry selected (COM3:
    // the serial page, COM3 selected); an index without a page (LPT1-LPT3,
    // outside the list) changes nothing.
    void showOutput(int outputIndex);
    // The output index that Test PTT keys now.
    int testOutputIndex() const;

    // Adds the Sequence page, which the dialog then owns.
    void addSequencePage(SequencePage* page);
    // Adds the Other programs page, after the Sequence page; the dialog then owns it.
    void addServerPage(ServerPage* page);

    // How long one press of Test PTT keys at most, as the dialog says: the
    // keying engine's limit (KeyingController::kTestPttLimit) unless set.
    // The engine alone ends a test at it (testPttLimitReached).
    void setTestPttLimit(std::chrono::milliseconds limit);

    // How long after a Test PTT's release the dialog waits for the engine's
    // report of it before it says the release was not reported in time. The
    // release is reported once its output has confirmed it or passed its
    // bound, and the longest of those bounds is a closing's (a tested output
    // that is not the listed one is taken down, PttLine::kOpenBound) or a
    // CAT rig's command with its read-back (HamlibCatLine::kPttBound); the
    // margin is for the report's way to the window.
    static constexpr std::chrono::milliseconds kTestReportMargin{500};
    static constexpr std::chrono::milliseconds kTestSettle =
        std::max(PttLine::kOpenBound, HamlibCatLine::kPttBound) + kTestReportMargin;

public slots:
    // Test PTT is unavailable while Auto PTT is checked; checking it ends a test.
    void setAutoPttChecked(bool checked);
    // Ends a test press at once, also one whose button is still held down
    // (the keying engine ended it at its limit).
    void endTestPtt();
    void done(int result) override;
    // What the engine reports of the line (KeyingController::viewChanged)
    // and an output's failure (KeyingController::failed).
    void showLine(bool keyed, bool trouble, const QString& hint);
    void showOutputFailure(const QString& message);
    // The limit ended a test (KeyingController::testPttEnded).
    void testPttLimitReached();

signals:
    void testPtt(bool keyed, int outputIndex, const zarvo::OutputSetup& setup);
    void testStation(bool keyed, const zarvo::OutputSetup& setup, const zarvo::SequenceSetup& sequence);

protected:
    // At its first show the dialog is as large as its pages want, but never
    // larger than the screen it opens on: on a small screen (800 x 480) the
    // pages scroll, and Test PTT, OK and Cancel stay on the screen.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct HeldTest {
        int outputIndex = 0;
        OutputSetup setup;
        std::optional<SequenceSetup> station; // a test of the Sequence page
    };

    void showValues(const OutputSetup& setup, int watchdogMinutes);

    void pressTestPtt();
    void releaseTestPtt();
    void showTestPttState();
    void showTestButtonKeyed(bool keyed);
    void showTestResult();
    // `text` as the status of the test started on `page`; shown while that
    // page is.
    void showTestStatus(int page, const QString& text);

    const OutputSetup original_;
    const int originalMinutes_;

    // The tabs, and for each the kind of output whose page it is.
    struct Page {
        const OutputKind* kind = nullptr;
        OutputPage* page = nullptr;
    };
    QTabWidget* pages_ = nullptr;
    bool sizedToScreen_ = false;
    QComboBox* windowScale_ = nullptr;
    std::vector<Page> outputPages_;
    SequencePage* sequencePage_ = nullptr;
    ServerPage* serverPage_ = nullptr;

    QSpinBox* watchdog_ = nullptr;

    QPushButton* testButton_ = nullptr;
    QLabel* testHint_ = nullptr;
    std::chrono::milliseconds testLimit_;
    std::optional<HeldTest> heldTest_;
    // What the engine reported of the test pressed last, until its result
    // is shown.
    struct TestReport {
        QString output;     // "COM1"
        bool keyed = false; // the output confirmed the key
        bool ended = false; // the button was released (or the test ended)
        bool released = false; // after it, the engine reported the line released
        QString trouble;    // why the output did not follow, if it did not
        bool limited = false;
        int page = -1;      // the page it was started on
    };
    std::optional<TestReport> testReport_;
    // Each page's last Test PTT status: a page shows its own, never
    // another's left from before.
    QHash<int, QString> testStatus_;
    // How long after the release the dialog waits for the output to confirm
    // it (kTestSettle).
    QTimer testSettle_;
    bool pressEnded_ = false; // the limit ended the press the button still holds
    bool autoPtt_ = false;
};

} // namespace zarvo
