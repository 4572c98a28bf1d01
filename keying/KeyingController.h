#pragma once

// The keying engine: turns the clock, the schedule and the user's choices
// into the state of the PTT line. It is the one owner of the keying state:
// the controls as it holds them (output index, period index, "TX 1st",
// "Auto PTT"), PTTOn (the line was last asked to be keyed), CurrentPort (the
// listed output last set up), the TX watchdog and the Test PTT limit. The
// window sends it requests, shows what it reports and saves its state.
//
// It lives on the keying engine's thread (KeyingEngine) and never touches a
// widget or a device: the outputs do their device work on threads of their
// own (PttOutput), and it shows what they confirmed. So neither a stalled
// display nor a hung device holds the clock, Esc, the watchdog, the Test PTT
// limit or the end of the program.
//
// The order of steps is part of the behaviour: the line is asked for before
// PTTOn is set; a line is released before its output is closed and right
// after one is set up.

#include "Clock.h"
#include "ClockText.h"
#include "PttOutput.h"
#include "TxWatchdog.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace zarvo {

// The window's controls as the keying engine holds them. List indices are
// -1 while the list has no selected entry.
struct KeyingInputs {
    bool autoPTT = false;
    bool first = false;
    int outputIndex = 0;
    int periodIndex = 1;

    friend bool operator==(const KeyingInputs&, const KeyingInputs&) = default;
};

// What the clock field shows of the line.
struct LineView {
    // The field's colours: white on red. The output's confirmed state; while
    // it is in trouble, the state the engine wants.
    bool keyed = false;
    // The output is not set up or not following: shown so that neither the
    // time nor the wanted state is hidden.
    bool trouble = false;
    // With trouble: the output and the reason ("COM1 is not set up: ...").
    QString hint;

    friend bool operator==(const LineView&, const LineView&) = default;
};

class KeyingController final : public QObject {
    Q_OBJECT
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // The longest a Test PTT holds the line.
    static constexpr std::chrono::seconds kTestPttLimit{10};
    // How long the clock text of a tick that changed the line waits for the
    // output's answer.
    static constexpr std::chrono::milliseconds kTextWait{50};

    KeyingController(PttOutput& output, const Clock& clock, QObject* parent = nullptr);

    bool PTTOn() const { return pttOn_; }
    int CurrentPort() const { return currentPort_; }
    const KeyingInputs& inputs() const { return inputs_; }
    const LineView& view() const { return view_; }
    bool finished() const { return finished_; }
    // No output command is on its way.
    bool outputSettled() const { return output_.settled(); }

    // Asks the line of `portIndex` for `on` (KeyLine), then sets PTTOn. When
    // the output is not set up, reports why and leaves PTTOn as it was. The
    // field follows what the output confirms.
    void SetPTT(int portIndex, bool on);

    // The next moment checkDeadlines() has something to do.
    std::optional<TimePoint> nextDeadline() const;
    // Acts on what is due: an output command past its bound, a retry, the
    // Test PTT limit.
    void checkDeadlines();

public slots:
    // The tick, at every whole second of the wall clock: shows the time and,
    // with "Auto PTT" on, keys or releases the line when the wanted state
    // differs from PTTOn. A period index outside the list never transmits.
    void Timer_ClockTimer();

    // Takes the window's controls as loaded, sets up the output the list
    // shows and releases its line.
    void StartKeying(zarvo::KeyingInputs inputs);
    // The close steps' part: "Auto PTT" goes off (so nothing keys while the
    // window decides whether it closes), and the output set up now is
    // released and closed. Should the window stay, the listed output is set
    // up again when it is next needed.
    void StopKeying();
    // Ends keying for good, whatever else comes: "Auto PTT" off, the output
    // set up now released and closed; no later call keys again.
    void finish();

    void ComboBox_OutputPortChange(int index);
    void ComboBox_PeriodChange(int index);
    void CheckBox_AutoPTTClick(bool checked);
    void CheckBox_FirstClick(bool checked);
    void Button_PTTClick();
    void FormKeyDown(int key);

    // The TX watchdog's limit in minutes, read with the settings file's
    // rules: 1 to a day; anything else turns it off.
    void setWatchdogLimit(int minutes);
    // A key press or a click in the program's window: the operator is there.
    void userActivity();

    // What each entry keys, from the next set-up on. The output set up now
    // is set up again only when its own settings changed.
    void setOutputSetup(const zarvo::OutputSetup& setup);
    // Test PTT: keyed, the output `index` is set up with `setup` (in place of
    // the one the list shows) and keyed until the release or kTestPttLimit,
    // whichever comes first; then the listed output is set up again where
    // that is needed. Ignored while "Auto PTT" is on; the tick leaves the
    // line alone while a test holds it.
    void testPtt(bool keyed, int index, const zarvo::OutputSetup& setup);

signals:
    // What the clock field shows of the line (a LineView, in values of
    // Qt's own types, which cross to the window's thread as they are).
    void lineChanged(bool keyed, bool trouble, const QString& hint);
    // The clock field's text, once per tick.
    void timeChanged(const QString& text);
    // "Auto PTT" and "TX 1st" as the engine holds them, after every change.
    void controlsChanged(bool autoPTT, bool first);
    // An error to show in the error box, once per outage of an output.
    void failed(const QString& message);
    // The TX watchdog stopped automatic keying at the local time `at`
    // (with "Auto PTT" unchecked and the line released), or, with a null
    // time, the operator has acted since.
    void watchdogStopped(QTime at);
    // A Test PTT ended by its limit, not by its release.
    void testPttEnded();

private:
    // Runs one operation; an error ends it and is reported through failed().
    void run(const std::function<void()>& operation);
    // The steps that set up `index` (StartKeying), and those that first take
    // the output set up now down (an output change).
    void setUpOutput(int index);
    void switchOutput(int index);
    void endTest();
    // The tick for the clock reading `now`: the line, then the text.
    void tickAt(QTime now);
    // The keying decision of the tick at `now`.
    void follow(QTime now);
    void setControls(bool autoPTT, bool first);
    // Stops automatic keying when the watchdog's limit has passed.
    void checkWatchdog();
    // Shows what the output confirmed, and reports a new outage.
    void outputChanged();
    void flushText();

    PttOutput& output_;
    const Clock& clock_;
    ClockText clockText_;
    KeyingInputs inputs_;
    bool pttOn_ = false;
    int currentPort_ = 0;
    bool finished_ = false;
    LineView view_;
    bool outageReported_ = false;  // since the output last followed
    TxWatchdog watchdog_;
    bool watchdogStopped_ = false; // shown until the operator acts
    int testIndex_ = -1;           // the output Test PTT holds keyed, -1 when none
    TimePoint testUntil_{};
    QString pendingText_; // the tick's text, held for the output's answer
    TimePoint pendingTextUntil_{};
    OutputSetup savedSetup_;       // the settings to go back to after a test
};

} // namespace zarvo

Q_DECLARE_METATYPE(zarvo::KeyingInputs)
