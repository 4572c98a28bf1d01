// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The keying engine: turns the clock, the schedule and the user's choices
// into the state of the PTT line. It is the one owner of the keying state:
// the controls as it holds them (output index, period index, "TX 1st",
// "Auto PTT"), PTTOn (the line was last asked to be keyed), CurrentPort (the
// listed output last set up), the TX watchdog and the Test PTT limit. The
// window sends it requests ("toggle TX 1st"), renders the one view it
// reports (KeyingView: the time, the line, troubles, marks, the period's
// progress and its words) and saves the controls it holds.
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
//
// The listed output may be the last of a station of outputs (Sequence.h):
// steps keyed before it in order, each only once the one before it has
// confirmed its key and its delay has passed, and released after it in
// reverse order. A step that does not follow holds the station down for the
// rest of that transmission. A TX inhibit input, while asserted, keys
// nothing and releases a keyed station at once.
//
// Every change of an output line that an output confirms, and every failure
// of an output and its recovery, goes to the log sink as a KeyingRecord: with
// the reason the change was asked for and how late it came after it was due
// (the schedule's instant for that output, or the moment an operator's
// request reached the engine).
//
// It is the composition of parts, each with its own contract and tests,
// all plain values on the engine's thread: the controls and the TX watchdog
// (KeyingControls), the transmitter (Transmitter), Test PTT (TestPtt), the
// keying log's bookkeeping (KeyingRecorder), the line view (LineView), and
// the station's timing against the schedule (Sequence.h). The steps' order
// (followSteps, releaseSteps and a change of the sequence while keyed) is
// still its own.

#include "ClientKeys.h"
#include "Clock.h"
#include "ClockText.h"
#include "InhibitInput.h"
#include "KeyingControls.h"
#include "KeyingLog.h"
#include "KeyingRecorder.h"
#include "KeyingView.h"
#include "LineView.h"
#include "PttOutput.h"
#include "Sequence.h"
#include "TestPtt.h"
#include "Transmitter.h"
#include "TxWatchdog.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zarvo {

class KeyingController final : public QObject {
    Q_OBJECT
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // The longest a Test PTT holds the line.
    static constexpr std::chrono::seconds kTestPttLimit = TestPtt::kLimit;
    // How long the clock text of a tick that changed the line waits for the
    // output's answer.
    static constexpr std::chrono::milliseconds kTextWait{50};

    // How much earlier than its delay the next step may key: the engine's
    // wake-ups for two instants a delay apart can be late by different
    // amounts.
    static constexpr std::chrono::milliseconds kDelaySlack{2};
    // At the end of the program each step follows the one after it at most
    // this long after, so that the whole station's release fits the end's
    // bound.
    static constexpr std::chrono::milliseconds kEndDelayLimit{300};
    // At the end of the program the steps wait at most this long for the
    // transmitter's release to be confirmed, then go regardless.
    static constexpr std::chrono::milliseconds kEndReleaseWait{500};

    KeyingController(PttOutput& output, const Clock& clock, QObject* parent = nullptr);
    // With `steps` for the steps of a sequence, in order: each keys one step
    // (on the controller's thread, as `output` does).
    KeyingController(PttOutput& output, std::vector<PttOutput*> steps, const Clock& clock,
                     QObject* parent = nullptr);
    ~KeyingController() override;

    bool PTTOn() const { return transmitter_.PTTOn(); }
    int CurrentPort() const { return transmitter_.CurrentPort(); }
    const KeyingInputs& inputs() const { return controls_.inputs(); }
    // What the window was last told (viewChanged), on the controller's
    // thread.
    const KeyingView& view() const { return view_; }
    // The views sent since the last call, oldest first, from any thread
    // (the window, at viewReady()): handed over under a lock of the standard
    // library's, so that the hand-over is one every tool can see. At most
    // kSharedViews are kept for a receiver that does not come.
    static constexpr std::size_t kSharedViews = 64;
    std::vector<KeyingView> takeViews();
    bool finished() const { return finished_; }
    // No output command is on its way, the steps' included.
    bool outputSettled() const;
    // Every output taken down, the steps included, has confirmed its release
    // and closing or passed its bound, and no step is held keyed.
    bool releaseSettled() const;
    // The outputs, the steps included, whose release was not confirmed.
    std::vector<std::string> unconfirmedReleases() const;
    bool inhibited() const { return inhibited_; }

    // Asks the line of `portIndex` for `on` (KeyLine), then sets PTTOn. When
    // the output is not set up, reports why and leaves PTTOn as it was. The
    // field follows what the output confirms.
    void SetPTT(int portIndex, bool on);

    // The next moment checkDeadlines() has something to do.
    std::optional<TimePoint> nextDeadline() const;
    // Acts on what is due: an output command past its bound, a retry, the
    // Test PTT limit, a step's key or release.
    void checkDeadlines();

    // The instants within the coming second, besides the whole second, at
    // which the keying of an output of the station changes (Sequence.h);
    // empty for a plain station, and while nothing changes.
    std::vector<std::chrono::milliseconds> dueOffsets() const;
    // Keys or releases what the clock wants now, at one of dueOffsets().
    void followSchedule();

    // Makes the watch of a TX inhibit input; its reports must come to
    // inhibitReported() on the controller's thread (KeyingEngine posts them).
    void setInhibitFactory(InhibitWatch::Factory factory) { makeInhibit_ = std::move(factory); }
    // Ends the watch of the inhibit input, on the controller's thread.
    void dropInhibitWatch();

    // Takes the keying log's records, on the controller's thread. It must
    // not wait (KeyingLog::add does not): the clock waits for it.
    using LogSink = std::function<void(const KeyingRecord&)>;
    void setLogSink(LogSink sink) { recorder_.setSink(std::move(sink)); }
    // Logs each of unconfirmedReleases() as a release not confirmed at the
    // end of the program; once.
    void logUnconfirmedReleases();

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
    // A click on "Auto PTT" or "TX 1st": the engine turns its own state
    // over, whatever the window's check box showed when it was clicked, so
    // that a click that comes before the window has heard of an earlier
    // change ("PTT Now") still turns over what the station does.
    void CheckBox_AutoPTTClick();
    void CheckBox_FirstClick();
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
    // Test PTT of the whole station: `sequence` is tried with the listed
    // output as its transmitter, as testPtt() tries one output.
    void testStation(bool keyed, const zarvo::OutputSetup& setup, const zarvo::SequenceSetup& sequence);

    // The station's steps, lead and tail, from the next keying on. Steps
    // beyond those the controller was given outputs for are left out.
    void setSequence(const zarvo::SequenceSetup& sequence);
    // The TX inhibit input; none when `source` is none.
    void setInhibitInput(const zarvo::InhibitSource& source);
    // Once the inhibit input has held the station down, keying resumes only
    // after it has stayed clear this long: a flapping input (an intermittent
    // SWR trip, a loose connector) cannot make the station chatter.
    void setInhibitHold(std::chrono::milliseconds hold) { inhibitHold_ = hold; }
    // What the inhibit input's watch `generation` reports (InhibitWatch::Report).
    void inhibitReported(std::uint64_t generation, bool asserted, const QString& error);

    // A client of another program (the rigctl front end), named by its
    // address, wants the station keyed or no longer keyed: the station is
    // keyed while the schedule or any client wants it, in order from now. A
    // key is answered once the transmitter confirmed it, or failed when a
    // step or the transmitter does not follow; refused while the inhibit
    // holds. A release is answered once this client no longer holds the
    // station: at once while the schedule or another client keys it, else
    // once the transmitter's release is confirmed. Esc, the TX watchdog, the
    // inhibit and the end of keying end every client's key. `why` goes to
    // the log beside the client's name; `done` runs once, on this thread.
    void clientKey(const QString& client, bool keyed, const QString& why, zarvo::ClientKeys::Done done);
    // A client's frequency, mode, VFO or split command for the station's
    // rig: handed to the listed transmitter's output, whose worker carries it
    // out on its rig (a CAT rig; other outputs serve none), never waited for
    // here. `done` runs once: on that worker's thread, or on this one when
    // the listed output is not the one set up (a Test PTT of another).
    void rigCommand(zarvo::RigCommand command, zarvo::LineWorker::RigDone done);
    // The rigctl front end refused a connection from `address` (the first
    // from it): logged as the station's, with reason=client.
    void logConnectionRefused(const QString& address);

signals:
    // Everything the window shows, at every change and at every tick, for
    // a receiver on the controller's own thread.
    void viewChanged(const zarvo::KeyingView& view);
    // The same moment for a receiver on another thread (the window), which
    // then calls takeViews(): the values cross under a lock, not inside
    // Qt's event queue.
    void viewReady();
    // An error to show in the error box, once per outage of an output.
    void failed(const QString& message);
    // A Test PTT ended by its limit, not by its release.
    void testPttEnded();
    // The transmitter's confirmed state, and the clock field's line for the
    // clients it is keyed for ("Keyed for 127.0.0.1:52344"; empty when none).
    void clientKeyingChanged(bool confirmedKeyed, const QString& hint);
    // Esc, the TX watchdog, the inhibit or the end ended these clients' keys
    // ("Esc", "TX inhibited: COM1:CTS is asserted"). Emitted after the
    // answers that end gave, before any later one.
    void clientKeysEnded(const QStringList& clients, const QString& why);

private:
    // Why the lines are asked to change, and since when the change is due;
    // without an instant, the schedule's own change, due when the period and
    // the station's timing say.
    struct Cause {
        KeyingReason reason = KeyingReason::Period;
        std::optional<TimePoint> due;
        QString client; // a client's key: its name, for the log's detail
    };
    // Holds `reason`, due now, as the cause of what the lines are asked for
    // while the operation that made it runs; an enclosing one's stands.
    class Because;
    // Notes the cause of a command just sent to the output of `slot`.
    void noteSent(std::size_t slot, bool keyed);
    // Logs what the outputs confirmed since they were last looked at.
    void logConfirmations();
    std::size_t transmitterSlot() const { return stepOutputs_.size(); }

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
    // Stops automatic keying when the watchdog's limit has passed; true then.
    bool checkWatchdog();
    // Shows what the output confirmed, and reports a new outage.
    void outputChanged();
    // Tells the window what it shows: when `force`, or when it changed.
    void publish(bool force);
    // The view of now: the line's part (LineView.h), then the rest.
    KeyingView currentView() const;
    StationReading stationReading() const;
    // What stops the station keying although the schedule may want it (the
    // inhibit, a trouble of the station), in words; empty when nothing does.
    QString heldBy(const KeyingView& view) const;

    // The station: the steps' share of each keying decision.
    struct StepState {
        bool on = false;   // asked keyed and not released since
        TimePoint keyedAt{}; // when its key was sent
    };
    int stepCount() const { return int(sequence_.steps.size()); }
    // The listed (or tested) output is also a step: nothing keys.
    int conflictingStep() const;
    // Whether the schedule, or a Test PTT, wants the station's output
    // `output` (stepCount() for the transmitter) keyed at `now`, before the
    // steps' order, failures and the inhibit are weighed.
    bool scheduleWants(QTime now, int output) const;
    // The schedule's part of it for automatic keying, at `ms` of the day,
    // for the controls and the sequence as held now (stationHolds).
    bool scheduleWantsAt(int ms, int output) const;
    // When the schedule last turned `output` to `keyed` (stationTurnedAt).
    std::optional<int> scheduleTurnedAt(int ms, int output, bool keyed) const;
    // Keys the steps that are due, in order, and works out stationWanted_
    // and stepsReady_.
    void followSteps(QTime now);
    // Releases the steps whose turn has come, the last first: each its delay
    // back after the transmitter's confirmed release.
    void releaseSteps();
    void followTransmitter(QTime now);
    // The station's steps after a change of their settings: each set up for
    // its entry, the rest taken down.
    void setUpSteps();
    void stepChanged();
    // The transmitter, or a step from `from` on, is keyed or asked keyed.
    bool stationKeyed(int from = 0) const;
    // Puts a change of the steps in place once the whole station is
    // released and the transmitter's release confirmed (pendingSequence_);
    // true when it did.
    bool applyPendingSequence();
    std::chrono::milliseconds delayBack(int step) const;

    PttOutput& output_;
    const Clock& clock_;
    ClockText clockText_;
    KeyingControls controls_;
    Transmitter transmitter_{output_}; // PTTOn, CurrentPort and the outage
    bool finished_ = false;
    KeyingView view_;
    std::mutex sharedViewsMutex_;
    std::deque<KeyingView> sharedViews_; // for takeViews()
    TestPtt test_;
    // The clock as the window shows it: the last tick's whole second and its
    // text; a tick that sent a command holds its own for the output's answer.
    QTime shownTime_;
    QString shownText_;
    std::optional<std::pair<QTime, QString>> pendingTick_;
    TimePoint pendingTickUntil_{};

    std::vector<PttOutput*> stepOutputs_;
    SequenceSetup sequence_;
    std::vector<StepState> steps_;  // one per step of sequence_
    // Setup's new steps, or the steps with new settings, while the station
    // they change is being released in order.
    std::optional<SequenceSetup> pendingSequence_;
    int pendingFrom_ = SequenceSetup::kMaxSteps; // its first step that changes
    int holdBelow_ = 0; // the steps before this one stay keyed meanwhile
    bool stationWanted_ = false;    // keying is wanted and allowed
    bool stepsReady_ = true;        // every step keyed, confirmed and its delay passed
    std::optional<TimePoint> releaseFrom_; // when the station's release began
    // When the transmitter confirmed that release: the steps' delays back
    // count from here.
    std::optional<TimePoint> releaseBase_;
    std::optional<TimePoint> keyWaitUntil_; // the next output's key waits for a step's delay
    int failedStep_ = -1;           // the step that did not follow, until the transmission ends
    QString failedReason_;
    int toldStep_ = -1;             // the step whose failure was reported, until it follows
    InhibitWatch::Factory makeInhibit_;
    std::unique_ptr<InhibitWatch> inhibitWatch_;
    InhibitSource inhibitSource_;
    std::uint64_t inhibitGeneration_ = 0;
    bool inhibited_ = false;      // asserted, or cleared and still holding
    QString inhibitHint_; // while inhibited, or while the input cannot be read
    std::chrono::milliseconds inhibitHold_{250};
    std::optional<TimePoint> inhibitHoldUntil_; // cleared: keying resumes then
    void endInhibitHold();

    // The clients' keys: answered after every change the outputs report.
    void answerClients();
    // Ends every client's key, telling clientKeysEnded why.
    void dropClients(ClientAnswer answer, const QString& why);
    ClientKeys clients_;
    bool clientsFollow_ = false; // a client's key failed: the station follows again
    bool confirmedKeyed_ = false;
    QString clientHint_;

    std::optional<Cause> cause_;  // of the operation running now
    Cause stationCause_;          // of the station's last change of wanted state
    KeyingRecorder recorder_;     // its slots: the steps' outputs, then the transmitter
};

} // namespace zarvo

Q_DECLARE_METATYPE(zarvo::SequenceSetup)
Q_DECLARE_METATYPE(zarvo::InhibitSource)
