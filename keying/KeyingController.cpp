// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyingController.h"

#include "Error.h"
#include "LineView.h"
#include "PeriodProgress.h"
#include "Schedule.h"

#include <algorithm>
#include <exception>
#include <tuple>
#include <utility>

namespace zarvo {

class KeyingController::Because {
public:
    Because(KeyingController& controller, std::optional<KeyingReason> reason)
        : controller_(controller), outermost_(reason && !controller.cause_)
    {
        if (outermost_)
            controller_.cause_ = Cause{*reason, controller_.clock_.steadyTime(), {}};
    }
    ~Because()
    {
        if (outermost_)
            controller_.cause_.reset();
    }
    Because(const Because&) = delete;
    Because& operator=(const Because&) = delete;

private:
    KeyingController& controller_;
    bool outermost_;
};

KeyingController::KeyingController(PttOutput& output, const Clock& clock, QObject* parent)
    : KeyingController(output, {}, clock, parent)
{
}

KeyingController::KeyingController(PttOutput& output, std::vector<PttOutput*> steps, const Clock& clock,
                                   QObject* parent)
    : QObject(parent), output_(output), clock_(clock), stepOutputs_(std::move(steps)),
      recorder_(clock, stepOutputs_.size() + 1)
{
    qRegisterMetaType<KeyingInputs>();
    qRegisterMetaType<KeyingView>();
    qRegisterMetaType<SequenceSetup>();
    qRegisterMetaType<InhibitSource>();
    output_.setOnChange([this] {
        outputChanged();
        // The steps' release waits for the transmitter's confirmation.
        if (releaseFrom_ && !releaseBase_ && !stationWanted_) {
            releaseSteps();
            outputChanged();
        }
        // A change of the steps waits for the transmitter's confirmed release.
        if (pendingSequence_ && applyPendingSequence()) {
            run([this] { follow(clock_.localTime()); });
            outputChanged();
        }
    });
    for (PttOutput* step : stepOutputs_)
        step->setOnChange([this] { stepChanged(); });
}

// The outputs may be gone already (the engine takes them down on its own
// thread first), and take their change reports with them.
KeyingController::~KeyingController() = default;

void KeyingController::SetPTT(int portIndex, bool on)
{
    try {
        transmitter_.key(portIndex, on);
    } catch (const Error& error) {
        // Nothing was asked of a line: PTTOn keeps what was last asked.
        emit failed(QString::fromStdString(error.what()));
        return;
    }
    noteSent(transmitterSlot(), on);
    outputChanged();
}

void KeyingController::outputChanged()
{
    logConfirmations();
    for (const std::string& message : output_.takeFailedReleases()) {
        emit failed(QString::fromStdString(message));
        recorder_.releaseFailed(transmitterSlot(), stepCount(), message);
    }

    // An outage of the output is reported once, when it starts (Transmitter).
    // Meanwhile its repeats go to the keying log, and the field's tile and
    // hint carry it.
    if (const std::optional<QString> outage = transmitter_.followOutage(test_.outputOr(controls_.inputs().outputIndex)))
        emit failed(*outage);
    // A tick's clock reading waits for the output's answer, so that the
    // window is woken once for both.
    const bool tickDue = pendingTick_ && !output_.awaiting();
    if (tickDue)
        std::tie(shownTime_, shownText_) = *std::exchange(pendingTick_, std::nullopt);
    // The clients' answers first: the view carries whom the station is
    // keyed for.
    answerClients();
    publish(tickDue);
}

StationReading KeyingController::stationReading() const
{
    StationReading station;
    station.listed = test_.outputOr(controls_.inputs().outputIndex);
    station.pttOn = transmitter_.PTTOn();
    station.transmitter = OutputReading::of(output_);
    station.outage = transmitter_.outage();
    station.outageReason = transmitter_.outageReason();
    station.inhibited = inhibited_;
    station.inhibitHint = inhibitHint_;
    if (!sequence_.unreadableStep.isEmpty())
        station.unreadableStep = unreadableStepMessage(sequence_);
    for (int step = 0; step < stepCount(); ++step)
        station.steps.push_back(
            {sequence_.steps[std::size_t(step)].index, OutputReading::of(*stepOutputs_[std::size_t(step)])});
    station.failedStep = failedStep_;
    station.failedReason = failedReason_;
    for (const PttOutput* step : stepOutputs_) {
        for (std::string& failed : step->releaseFailures())
            station.stepReleaseFailures.push_back(std::move(failed));
    }
    return station;
}

KeyingView KeyingController::currentView() const
{
    KeyingView view;
    LineView line = lineView(stationReading());
    view.keyed = line.keyed;
    view.line = line.line;
    view.troubles = std::move(line.troubles);
    view.time = shownTime_;
    view.timeText = shownText_;
    view.inhibit = inhibited_ ? inhibitHint_ : QString();
    view.watchdogStop = controls_.watchdogStop();
    view.watchdogHint = controls_.watchdogHint();
    view.clients = clientHint_;
    view.controls = controls_.inputs();
    const PeriodProgress progress = periodProgress(shownTime_, controls_.inputs().periodIndex, controls_.inputs().first, controls_.inputs().autoPTT,
                                                   clockText_.locale(), sequence_.lead, sequence_.tail);
    view.fraction = progress.fraction;
    const QString held = heldBy(view);
    view.words = held.isEmpty() ? progress.words : held;
    return view;
}

QString KeyingController::heldBy(const KeyingView& view) const
{
    if (test_.active())
        return tr("Test PTT keys %1").arg(QString::fromLatin1(outputName(test_.index())));
    if (!controls_.inputs().autoPTT || finished_)
        return {};
    if (inhibited_)
        return inhibitHint_;
    for (const KeyingTrouble& trouble : view.troubles) {
        if (trouble.keysNothing)
            return trouble.reason;
    }
    return {};
}

void KeyingController::publish(bool force)
{
    KeyingView view = currentView();
    if (!force && view == view_)
        return;
    view_ = std::move(view);
    {
        const std::lock_guard lock(sharedViewsMutex_);
        sharedViews_.push_back(view_);
        if (sharedViews_.size() > kSharedViews)
            sharedViews_.pop_front();
    }
    emit viewChanged(view_);
    emit viewReady();
}

std::vector<KeyingView> KeyingController::takeViews()
{
    const std::lock_guard lock(sharedViewsMutex_);
    std::vector<KeyingView> views(std::make_move_iterator(sharedViews_.begin()),
                                  std::make_move_iterator(sharedViews_.end()));
    sharedViews_.clear();
    return views;
}

void KeyingController::Timer_ClockTimer()
{
    tickAt(clock_.localTime());
}

void KeyingController::tickAt(QTime now)
{
    // One reading serves the schedule and the view. The line comes first.
    const Because because(*this, checkWatchdog() ? std::optional(KeyingReason::Watchdog) : std::nullopt);
    run([&] { follow(now); });
    const QTime second(now.hour(), now.minute(), now.second());
    const QString text = clockText_.text(now);
    if (output_.awaiting()) {
        // The tick's view waits a moment for the command's answer
        // (outputChanged), so that the window is woken once for both.
        pendingTick_.emplace(second, text);
        pendingTickUntil_ = clock_.steadyTime() + kTextWait;
    } else {
        pendingTick_.reset();
        shownTime_ = second;
        shownText_ = text;
        publish(true);
    }
}

bool KeyingController::checkWatchdog()
{
    // As Esc does; the tick that runs this releases the line at once.
    if (!controls_.checkWatchdog(clock_.steadyTime(), clock_.localTime(), clockText_))
        return false;
    dropClients(ClientAnswer::Failed, tr("the TX watchdog stopped keying"));
    return true;
}

void KeyingController::setWatchdogLimit(int minutes)
{
    controls_.setWatchdogLimit(minutes);
}

void KeyingController::userActivity()
{
    if (controls_.noteActivity(clock_.steadyTime()))
        publish(false);
}

void KeyingController::follow(QTime now)
{
    // Keys in order, the steps before the transmitter; releases the other
    // way round.
    followSteps(now);
    followTransmitter(now);
    releaseSteps();
    // The station's own steps come back once the tested ones are released.
    const bool held = std::any_of(steps_.begin(), steps_.end(), [](const StepState& state) { return state.on; });
    if (test_.restoring() && !held) {
        sequence_ = test_.takeSequence();
        steps_.assign(sequence_.steps.size(), {});
        setUpSteps();
    }
}

void KeyingController::followTransmitter(QTime now)
{
    if (finished_)
        return;
    if (test_.active()) {
        // Test PTT holds the line until it lets go, once the steps are keyed,
        // and an inhibit takes it down meanwhile.
        const bool wanted = stationWanted_ && stepsReady_;
        if (wanted != transmitter_.PTTOn())
            SetPTT(test_.index(), wanted);
        return;
    }
    const int index = controls_.inputs().outputIndex;
    const bool wanted = stationWanted_ && stepsReady_ && scheduleWants(now, stepCount());
    if (wanted == transmitter_.PTTOn())
        return;
    // An output taken down by a close that did not end the program is set
    // up again when its line is next needed.
    if (isOutputIndex(index) && output_.setUpIndex() != index)
        setUpOutput(index);
    SetPTT(index, wanted);
}

void KeyingController::StartKeying(KeyingInputs inputs)
{
    if (finished_)
        return;
    controls_.start(inputs, clock_.steadyTime());
    {
        const Because because(*this, KeyingReason::SetupChange);
        setUpOutput(controls_.inputs().outputIndex);
        setUpSteps();
    }
    // A start within a transmit period keys now, not at the period's start.
    const Because because(*this, KeyingReason::Period);
    Timer_ClockTimer();
}

void KeyingController::setUpOutput(int index)
{
    // The output's worker releases the line right after it is set up.
    transmitter_.setUp(index);
    noteSent(transmitterSlot(), false);
    outputChanged();
}

void KeyingController::switchOutput(int index)
{
    transmitter_.takeDown(); // releases the line first
    setUpOutput(index);
}

void KeyingController::StopKeying()
{
    const Because because(*this, KeyingReason::EndOfProgram);
    test_.end();
    setControls(false, controls_.inputs().first);
    dropClients(ClientAnswer::Failed, tr("the program ends"));
    transmitter_.takeDown();
    noteSent(transmitterSlot(), false);
    // The steps follow the transmitter down, each after its delay back.
    test_.giveBackSequence();
    run([this] { follow(clock_.localTime()); });
    outputChanged();
}

void KeyingController::finish()
{
    if (finished_)
        return;
    finished_ = true;
    dropInhibitWatch();
    StopKeying();
}

void KeyingController::ComboBox_OutputPortChange(int index)
{
    controls_.setOutputIndex(index);
    if (finished_ || test_.active() || index == transmitter_.CurrentPort()) {
        outputChanged();
        return;
    }
    const Because because(*this, KeyingReason::OutputChange);
    switchOutput(index);
    Timer_ClockTimer();
}

void KeyingController::setOutputSetup(const OutputSetup& setup)
{
    const Because because(*this, KeyingReason::SetupChange);
    if (test_.active()) {
        test_.keepSetup(setup); // the test ends on these
        return;
    }
    const OutputSetup before = output_.setup();
    output_.setSetup(setup);
    // A keyed step whose settings changed is taken down only once the
    // station is released in order; the rest of the steps take the new
    // settings now (theirs are the same).
    const auto changed = std::find_if(sequence_.steps.begin(), sequence_.steps.end(), [&](const SequenceStep& step) {
        return outputSettingsDiffer(step.index, before, setup);
    });
    if (changed != sequence_.steps.end() && stationKeyed()) {
        if (!pendingSequence_)
            pendingSequence_ = sequence_;
        pendingFrom_ = std::min(pendingFrom_, int(changed - sequence_.steps.begin()));
        run([this] { follow(clock_.localTime()); });
    } else if (!pendingSequence_) {
        setUpSteps();
    }
    // Only an output whose own settings changed is set up again: a keyed
    // line whose settings stayed is left alone.
    const int setUp = output_.setUpIndex();
    if (finished_ || setUp < 0 || !outputSettingsDiffer(setUp, before, setup))
        return;
    switchOutput(setUp);
    Timer_ClockTimer();
}

void KeyingController::testPtt(bool keyed, int index, const OutputSetup& setup)
{
    if (finished_)
        return;
    const Because because(*this, KeyingReason::TestPtt);
    if (!keyed) {
        endTest();
        return;
    }
    if (controls_.inputs().autoPTT || test_.active() || !isOutputIndex(index) || clients_.wanted())
        return;
    // One output is tested alone: the station's steps stay released.
    if (!test_.holdingDuringTest()) {
        test_.holdSequence(sequence_);
        sequence_ = {};
        setUpSteps();
    }
    // The output under test is set up with the settings being tried, in
    // place of the one the list shows.
    test_.begin(index, clock_.steadyTime(), output_.setup());
    output_.setSetup(setup);
    if (output_.setUpIndex() != index || outputSettingsDiffer(index, test_.setupAfter(), setup))
        switchOutput(index);
    setUpSteps();
    run([this] { follow(clock_.localTime()); });
}

void KeyingController::testStation(bool keyed, const OutputSetup& setup, const SequenceSetup& sequence)
{
    if (finished_)
        return;
    if (!keyed || controls_.inputs().autoPTT || test_.active() || !isOutputIndex(controls_.inputs().outputIndex)) {
        testPtt(keyed, controls_.inputs().outputIndex, setup);
        return;
    }
    test_.holdSequence(sequence_);
    sequence_ = sequence;
    sequence_.steps.resize(std::min(sequence_.steps.size(), stepOutputs_.size()));
    steps_.assign(sequence_.steps.size(), {});
    testPtt(true, controls_.inputs().outputIndex, setup);
}

void KeyingController::endTest()
{
    if (!test_.active())
        return;
    const Because because(*this, KeyingReason::TestPtt);
    const int tested = test_.end();
    const OutputSetup testedSetup = output_.setup();
    output_.setSetup(test_.setupAfter());
    const int listed = controls_.inputs().outputIndex;
    if (tested != listed || outputSettingsDiffer(listed, testedSetup, test_.setupAfter()))
        switchOutput(listed); // releases the tested output first
    else
        SetPTT(listed, false);
    // The tested steps are released after the transmitter, each after its
    // delay back; then the station's own are set up again (follow()).
    test_.giveBackSequence();
    Timer_ClockTimer();
}

std::optional<KeyingController::TimePoint> KeyingController::nextDeadline() const
{
    std::optional<TimePoint> next = output_.nextDeadline();
    auto consider = [&](std::optional<TimePoint> at) {
        if (at && (!next || *at < *next))
            next = at;
    };
    const TimePoint now = clock_.steadyTime();
    for (PttOutput* step : stepOutputs_)
        consider(step->nextDeadline());
    // The next output's key waiting for a step's delay; the steps'
    // releases, each its delay back after the transmitter's. follow() acts
    // on every one that has come, so none stays behind.
    consider(keyWaitUntil_);
    consider(inhibitHoldUntil_);
    if (clientsFollow_)
        consider(now);
    for (int step = 0; step < stepCount() && !stationWanted_; ++step) {
        if (!steps_[std::size_t(step)].on)
            continue;
        if (releaseBase_)
            consider(*releaseBase_ + delayBack(step));
        else if (!releaseFrom_)
            consider(now + delayBack(step));
        else if (finished_)
            consider(*releaseFrom_ + kEndReleaseWait); // else the transmitter's confirmation comes first
    }
    consider(test_.deadline());
    if (pendingTick_ && (!next || pendingTickUntil_ < *next))
        next = pendingTickUntil_;
    return next;
}

void KeyingController::checkDeadlines()
{
    output_.checkDeadlines();
    for (PttOutput* step : stepOutputs_)
        step->checkDeadlines();
    if (stepCount() > 0 || std::exchange(clientsFollow_, false))
        run([this] { follow(clock_.localTime()); });
    if (inhibitHoldUntil_ && clock_.steadyTime() >= *inhibitHoldUntil_)
        endInhibitHold();
    if (pendingTick_ && clock_.steadyTime() >= pendingTickUntil_) {
        std::tie(shownTime_, shownText_) = *std::exchange(pendingTick_, std::nullopt);
        publish(true);
    }
    if (test_.expired(clock_.steadyTime())) {
        endTest();
        emit testPttEnded();
    }
}

void KeyingController::ComboBox_PeriodChange(int index)
{
    const Because because(*this, KeyingReason::Period);
    controls_.setPeriodIndex(index);
    Timer_ClockTimer();
}

void KeyingController::CheckBox_AutoPTTClick()
{
    const bool checked = !controls_.inputs().autoPTT;
    const Because because(*this, checked ? KeyingReason::Period : KeyingReason::AutoPttOff);
    setControls(checked && !finished_, controls_.inputs().first);
    Timer_ClockTimer();
}

void KeyingController::CheckBox_FirstClick()
{
    const Because because(*this, KeyingReason::Period);
    controls_.toggleFirst(clock_.steadyTime());
    Timer_ClockTimer();
}

void KeyingController::Button_PTTClick()
{
    if (finished_)
        return;
    const Because because(*this, KeyingReason::PttNow);
    // The answer copied into "TX 1st" and the keying decision come from one
    // reading, so a boundary between them cannot undo the click.
    const QTime now = clock_.localTime();
    controls_.pttNow(now, clock_.steadyTime());
    tickAt(now);
}

void KeyingController::FormKeyDown(int key)
{
    if (key != Qt::Key_Escape)
        return;
    const Because because(*this, KeyingReason::Esc);
    setControls(false, controls_.inputs().first);
    dropClients(ClientAnswer::Failed, tr("Esc"));
    Timer_ClockTimer();
}

void KeyingController::setControls(bool autoPTT, bool first)
{
    controls_.set(autoPTT, first, clock_.steadyTime());
}

void KeyingController::run(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const std::exception& error) {
        emit failed(QString::fromStdString(error.what()));
    } catch (...) {
        emit failed(tr("Unexpected error in the keying engine"));
    }
}

} // namespace zarvo

namespace zarvo {

bool KeyingController::outputSettled() const
{
    return output_.settled()
        && std::all_of(stepOutputs_.begin(), stepOutputs_.end(), [](const PttOutput* step) { return step->settled(); });
}

bool KeyingController::releaseSettled() const
{
    const bool held = std::any_of(steps_.begin(), steps_.end(), [](const StepState& state) { return state.on; });
    return !held && output_.closingDone()
        && std::all_of(stepOutputs_.begin(), stepOutputs_.end(),
                       [](const PttOutput* step) { return step->closingDone(); });
}

std::vector<std::string> KeyingController::unconfirmedReleases() const
{
    std::vector<std::string> names = output_.unconfirmedReleases();
    for (std::size_t step = 0; step < stepOutputs_.size(); ++step) {
        for (std::string& name : stepOutputs_[step]->unconfirmedReleases())
            names.push_back(std::move(name));
        if (step < steps_.size() && steps_[step].on)
            names.emplace_back(outputName(sequence_.steps[step].index));
    }
    return names;
}

std::vector<std::chrono::milliseconds> KeyingController::dueOffsets() const
{
    // Only automatic keying waits for instants within a second, and only
    // for those at which some output's keying changes.
    if (!controls_.inputs().autoPTT || finished_ || test_.active())
        return {};
    const int now = msOfDay(clock_.localTime());
    std::vector<std::chrono::milliseconds> offsets;
    for (const std::chrono::milliseconds offset : zarvo::dueOffsets(sequence_)) {
        const int within = now % 1000;
        const int at = now - within + int(offset.count()) + (offset.count() <= within ? 1000 : 0);
        for (int output = 0; output <= stepCount(); ++output) {
            if (scheduleWantsAt(at, output) != scheduleWantsAt(now, output)) {
                offsets.push_back(offset);
                break;
            }
        }
    }
    return offsets;
}

void KeyingController::followSchedule()
{
    run([this] { follow(clock_.localTime()); });
}

int KeyingController::conflictingStep() const
{
    const int listed = test_.outputOr(controls_.inputs().outputIndex);
    for (int step = 0; step < stepCount(); ++step) {
        if (sequence_.steps[std::size_t(step)].index == listed)
            return step;
    }
    return -1;
}

bool KeyingController::scheduleWants(QTime now, int output) const
{
    if (finished_)
        return false;
    if (test_.active())
        return true;
    // A client's key has no period: the whole station from now.
    if (clients_.wanted())
        return true;
    if (!controls_.inputs().autoPTT)
        return false;
    return scheduleWantsAt(msOfDay(now), output);
}

std::optional<int> KeyingController::scheduleTurnedAt(int ms, int output, bool keyed) const
{
    return stationTurnedAt(sequence_, controls_.inputs().periodIndex, controls_.inputs().first, ms, output, keyed);
}

bool KeyingController::scheduleWantsAt(int ms, int output) const
{
    return stationHolds(sequence_, controls_.inputs().periodIndex, controls_.inputs().first, ms, output);
}

void KeyingController::followSteps(QTime now)
{
    const TimePoint steady = clock_.steadyTime();
    const int count = stepCount();
    bool scheduled = false;
    for (int output = 0; output <= count; ++output)
        scheduled = scheduled || scheduleWants(now, output);
    std::optional<Cause> failure;
    // A transmission that is over ends a step's failure: the next one tries
    // the step again.
    if (!scheduled)
        failedStep_ = -1;
    // A step asked for its key that answered otherwise does not follow.
    for (int step = 0; step < count && scheduled && failedStep_ < 0; ++step) {
        const PttOutput& output = *stepOutputs_[std::size_t(step)];
        if (steps_[std::size_t(step)].on && !output.awaiting() && output.state() != LineState::Keyed) {
            failedStep_ = step;
            failure = Cause{KeyingReason::StepFailed, steady, {}};
            failedReason_ = QString::fromStdString(output.reason());
            // Once per outage, as for the transmitter: the next transmission
            // tries the step again, and says nothing more until it follows.
            if (std::exchange(toldStep_, step) != step && !output.unavailable())
                emit failed(tr("%1 is not following%2")
                                .arg(QString::fromLatin1(outputName(sequence_.steps[std::size_t(step)].index)),
                                     failedReason_.isEmpty() ? QString() : QStringLiteral(": ") + failedReason_));
        }
    }
    const bool allowed = scheduled && !inhibited_ && failedStep_ < 0 && conflictingStep() < 0
        && sequence_.unreadableStep.isEmpty();
    bool wanted = allowed && !pendingSequence_;
    // A change of the steps takes down only the outputs from its first step
    // on; while the station is wanted otherwise, the steps before it stay.
    holdBelow_ = allowed && pendingSequence_ ? pendingFrom_ : 0;
    // The steps that follow this change later, each in its turn, do so for
    // the same cause: a step that did not follow releases the station for
    // its own reason, whatever else is running.
    if (wanted != stationWanted_)
        stationCause_ = failure ? *failure : cause_.value_or(Cause{});
    if (stationWanted_ && !wanted) {
        releaseFrom_ = steady;
        releaseBase_.reset();
    } else if (wanted) {
        releaseFrom_.reset();
        releaseBase_.reset();
    }
    stationWanted_ = wanted;

    bool ready = true;
    keyWaitUntil_.reset();
    for (int step = 0; step < count; ++step) {
        StepState& state = steps_[std::size_t(step)];
        PttOutput& output = *stepOutputs_[std::size_t(step)];
        const SequenceStep& setup = sequence_.steps[std::size_t(step)];
        if (wanted && ready && !state.on && scheduleWants(now, step)) {
            try {
                if (output.setUpIndex() != setup.index)
                    output.OpenSerial(setup.index);
                output.KeyLine(setup.index, true);
                noteSent(std::size_t(step), true);
                state.on = true;
                state.keyedAt = steady;
            } catch (const Error& error) {
                failedStep_ = step;
                failedReason_ = QString::fromStdString(error.what());
                stationCause_ = Cause{KeyingReason::StepFailed, steady, {}};
                stationWanted_ = wanted = false;
                releaseFrom_ = steady;
                releaseBase_.reset();
                if (std::exchange(toldStep_, step) != step)
                    emit failed(failedReason_);
            }
        }
        const bool confirmed = state.on && !output.awaiting() && output.state() == LineState::Keyed;
        if (confirmed && toldStep_ == step)
            toldStep_ = -1; // it follows again
        const TimePoint readyAt = state.keyedAt + setup.delay;
        if (wanted && ready && confirmed && steady + kDelaySlack < readyAt)
            keyWaitUntil_ = readyAt;
        ready = ready && confirmed && steady + kDelaySlack >= readyAt;
    }
    stepsReady_ = ready;
}

std::chrono::milliseconds KeyingController::delayBack(int step) const
{
    if (!finished_)
        return stepAdvance(sequence_, step);
    std::chrono::milliseconds back{0};
    for (int later = step; later < stepCount(); ++later)
        back += std::min(sequence_.steps[std::size_t(later)].delay, kEndDelayLimit);
    return back;
}

void KeyingController::releaseSteps()
{
    const TimePoint steady = clock_.steadyTime();
    // As a hardware sequencer waits for its relay's contact, not for the
    // coil's command: until the transmitter has confirmed its release the
    // steps stay as they are, the preamplifier out of the line and the
    // field showing the transmitter's trouble. Only the end of the program
    // lets them go unconfirmed, after kEndReleaseWait.
    if (releaseFrom_ && !releaseBase_
        && (transmitter_.released() || (finished_ && steady >= *releaseFrom_ + kEndReleaseWait)))
        releaseBase_ = steady;

    for (int step = stepCount() - 1; step >= 0; --step) {
        StepState& state = steps_[std::size_t(step)];
        PttOutput& output = *stepOutputs_[std::size_t(step)];
        if (step < holdBelow_ && !finished_)
            break;
        if (!state.on) {
            if (finished_)
                output.CloseSerial();
            continue;
        }
        if (stationWanted_)
            continue;
        // The steps before this one wait for it.
        if (releaseFrom_ && (!releaseBase_ || steady < *releaseBase_ + delayBack(step)))
            return;
        state.on = false;
        noteSent(std::size_t(step), false);
        if (finished_) {
            output.CloseSerial(); // releases first
            continue;
        }
        try {
            output.KeyLine(sequence_.steps[std::size_t(step)].index, false);
        } catch (const Error&) {
            output.CloseSerial();
        }
    }
    applyPendingSequence();
}

void KeyingController::setSequence(const SequenceSetup& sequence)
{
    if (test_.holdsSequence()) {
        // The test ends on these.
        test_.keepSequence(sequence);
        return;
    }
    SequenceSetup next = sequence;
    next.steps.resize(std::min(next.steps.size(), stepOutputs_.size()));
    // The first step whose output is not the one keyed now: it and every
    // output after it go down before the change; the steps before it stay.
    std::size_t first = 0;
    while (first < next.steps.size() && first < sequence_.steps.size()
           && next.steps[first].index == sequence_.steps[first].index)
        ++first;
    if (pendingSequence_) {
        pendingSequence_ = next; // applied once the station is released
        pendingFrom_ = std::min(pendingFrom_, int(first));
        return;
    }
    if (next == sequence_)
        return;
    const Because because(*this, KeyingReason::SetupChange);
    // Delays, lead and tail take effect at the station's next change, with
    // no line touched. Other steps, or a station that cannot be keyed as
    // written, wait until the outputs from the first changed step on are
    // released in order: the transmitter first, then each step its delay
    // back.
    if (first == next.steps.size() && first == sequence_.steps.size()
        && next.unreadableStep == sequence_.unreadableStep) {
        sequence_ = next;
        outputChanged();
        return;
    }
    pendingSequence_ = next;
    pendingFrom_ = next.unreadableStep == sequence_.unreadableStep ? int(first) : 0;
    run([this] { follow(clock_.localTime()); });
    outputChanged();
    Timer_ClockTimer();
}

bool KeyingController::stationKeyed(int from) const
{
    return transmitter_.PTTOn()
        || std::any_of(steps_.begin() + std::min<std::ptrdiff_t>(from, std::ptrdiff_t(steps_.size())), steps_.end(),
                       [](const StepState& state) { return state.on; });
}

bool KeyingController::applyPendingSequence()
{
    if (!pendingSequence_ || stationKeyed(pendingFrom_) || !transmitter_.released())
        return false;
    const SequenceSetup next = *std::exchange(pendingSequence_, std::nullopt);
    const std::size_t kept = std::min({std::size_t(pendingFrom_), steps_.size(), next.steps.size()});
    pendingFrom_ = SequenceSetup::kMaxSteps;
    // The outputs from the first changed step on are released: they are set
    // up anew for the new list and settings; the steps before keep their
    // outputs and their state.
    steps_.resize(kept);
    steps_.resize(next.steps.size());
    if (failedStep_ >= int(kept))
        failedStep_ = -1;
    sequence_ = next;
    setUpSteps();
    return true;
}

void KeyingController::setUpSteps()
{
    const OutputSetup& setup = output_.setup();
    steps_.resize(sequence_.steps.size());
    for (std::size_t step = 0; step < stepOutputs_.size(); ++step) {
        PttOutput& output = *stepOutputs_[step];
        const int index = step < sequence_.steps.size() ? sequence_.steps[step].index : -1;
        if (finished_ || !isOutputIndex(index)) {
            output.CloseSerial();
            noteSent(step, false);
            continue;
        }
        const bool same = output.setUpIndex() == index && !outputSettingsDiffer(index, output.setup(), setup);
        output.setSetup(setup);
        if (same)
            continue;
        // A step set up again drops its line: the transmitter first.
        if (steps_[step].on && transmitter_.PTTOn() && output_.setUpIndex() >= 0)
            SetPTT(output_.setUpIndex(), false);
        steps_[step].on = false;
        output.OpenSerial(index); // takes down what was set up, releasing it first
        noteSent(step, false);
    }
}

void KeyingController::stepChanged()
{
    outputChanged();
    run([this] { follow(clock_.localTime()); });
    outputChanged();
}

void KeyingController::setInhibitInput(const InhibitSource& source)
{
    if (source == inhibitSource_ && (inhibitWatch_ || source.none()))
        return;
    dropInhibitWatch();
    inhibitSource_ = source;
    if (!source.none() && makeInhibit_ && !finished_) {
        const std::uint64_t generation = inhibitGeneration_;
        inhibitWatch_ = makeInhibit_(source, [this, generation](bool asserted, const std::string& error) {
            inhibitReported(generation, asserted, QString::fromStdString(error));
        });
    }
}

void KeyingController::dropInhibitWatch()
{
    const Because because(*this, KeyingReason::Inhibit);
    inhibitWatch_.reset();
    ++inhibitGeneration_; // its late reports go nowhere
    const bool was = inhibited_ || !inhibitHint_.isEmpty();
    inhibited_ = false;
    inhibitHoldUntil_.reset();
    inhibitHint_.clear();
    if (was) {
        run([this] { follow(clock_.localTime()); });
        outputChanged();
    }
}

void KeyingController::inhibitReported(std::uint64_t generation, bool asserted, const QString& error)
{
    if (generation != inhibitGeneration_)
        return;
    const Because because(*this, KeyingReason::Inhibit);
    const QString name = inhibitSource_.name();
    if (!error.isEmpty()) {
        // An input that cannot be read inhibits nothing, and says so.
        inhibited_ = false;
        inhibitHoldUntil_.reset();
        inhibitHint_ = tr("The TX inhibit input %1 cannot be read: keying is not inhibited").arg(name);
        emit failed(error);
    } else if (!asserted && inhibited_ && inhibitHold_.count() > 0) {
        // Cleared after it held the station down: still inhibited until it
        // has stayed clear for the hold time (endInhibitHold).
        if (inhibitHoldUntil_)
            return;
        inhibitHoldUntil_ = clock_.steadyTime() + inhibitHold_;
        inhibitHint_ = tr("TX inhibited: %1 has cleared; keying resumes once it stays clear for %2 ms")
                           .arg(name)
                           .arg(inhibitHold_.count());
        publish(false);
        return;
    } else {
        inhibitHoldUntil_.reset();
        const QString hint = asserted ? tr("TX inhibited: %1 is asserted").arg(name) : QString();
        if (asserted == inhibited_ && hint == inhibitHint_)
            return;
        inhibited_ = asserted;
        inhibitHint_ = hint;
        if (asserted)
            dropClients(ClientAnswer::Inhibited, hint);
    }
    run([this] { follow(clock_.localTime()); });
    outputChanged();
}

void KeyingController::endInhibitHold()
{
    const Because because(*this, KeyingReason::Inhibit);
    inhibitHoldUntil_.reset();
    inhibited_ = false;
    inhibitHint_.clear();
    run([this] { follow(clock_.localTime()); });
    outputChanged();
}

void KeyingController::noteSent(std::size_t slot, bool keyed)
{
    const Cause cause = cause_.value_or(stationCause_);
    if (cause.due) {
        recorder_.sent(slot, keyed, {cause.reason, *cause.due, cause.client});
        return;
    }
    if (slot != transmitterSlot() && int(slot) >= stepCount()) {
        // The output of a step the sequence no longer has, taken down as the
        // new sequence took over: the schedule has no instant for it.
        recorder_.sent(slot, keyed, {KeyingReason::SetupChange, clock_.steadyTime(), {}});
        return;
    }
    // The schedule's own change, due at its own instant (scheduleTurnedAt).
    const int output = slot == transmitterSlot() ? stepCount() : int(slot);
    const int now = msOfDay(clock_.localTime());
    const int due = scheduleTurnedAt(now, output, keyed).value_or(now);
    const StepTimes times = stepTimes(sequence_)[std::size_t(output)];
    const KeyingReason reason = keyed && times.keyBefore.count() > 0 ? KeyingReason::Lead
        : !keyed && times.releaseAfter.count() > 0                   ? KeyingReason::Tail
                                                                     : KeyingReason::Period;
    recorder_.sent(slot, keyed, {reason, clock_.steadyTime() - std::chrono::milliseconds(now - due), {}});
}

void KeyingController::logConfirmations()
{
    if (!recorder_.recording())
        return;
    for (std::size_t slot = 0; slot <= transmitterSlot(); ++slot)
        recorder_.confirm(slot, stepCount(),
                          OutputReading::of(slot == transmitterSlot() ? output_ : *stepOutputs_[slot]));
}

void KeyingController::logUnconfirmedReleases()
{
    std::vector<std::vector<std::string>> names(transmitterSlot() + 1);
    for (std::size_t slot = 0; slot < names.size(); ++slot) {
        const bool transmitter = slot == transmitterSlot();
        names[slot] = (transmitter ? output_ : *stepOutputs_[slot]).unconfirmedReleases();
        if (!transmitter && slot < steps_.size() && steps_[slot].on)
            names[slot].emplace_back(outputName(sequence_.steps[slot].index));
    }
    recorder_.unconfirmedAtExit(names, stepCount());
}

void KeyingController::clientKey(const QString& client, bool keyed, const QString& why, ClientKeys::Done done)
{
    const Because because(*this, KeyingReason::Client);
    if (cause_)
        cause_->client = why.isEmpty() ? client : client + QStringLiteral(": ") + why;
    if (keyed && (finished_ || test_.active())) {
        done(ClientAnswer::Failed);
        return;
    }
    if (keyed && inhibited_) {
        if (cause_) {
            const int listed = controls_.inputs().outputIndex;
            recorder_.record(transmitterSlot(), stepCount(),
                             QString::fromLatin1(isOutputIndex(listed) ? outputName(listed) : "-"),
                             KeyingEvent::Refused, {KeyingReason::Client, *cause_->due, client},
                             (client + QStringLiteral(": ") + inhibitHint_).toStdString());
        }
        done(ClientAnswer::Inhibited);
        return;
    }
    if (keyed)
        clients_.key(client, std::move(done));
    else
        clients_.release(client, std::move(done));
    run([this] { follow(clock_.localTime()); });
    outputChanged();
}

void KeyingController::dropClients(ClientAnswer answer, const QString& why)
{
    const QStringList ended = clients_.holders();
    clients_.dropAll(answer);
    if (!ended.isEmpty())
        emit clientKeysEnded(ended, why);
}

void KeyingController::rigCommand(RigCommand command, LineWorker::RigDone done)
{
    if (test_.active() || output_.setUpIndex() != controls_.inputs().outputIndex) {
        done(RigAnswer{});
        return;
    }
    output_.askRig(std::move(command), std::move(done));
}

void KeyingController::logConnectionRefused(const QString& address)
{
    if (!recorder_.recording())
        return;
    const int listed = controls_.inputs().outputIndex;
    recorder_.record(transmitterSlot(), stepCount(), QString::fromLatin1(isOutputIndex(listed) ? outputName(listed) : "-"),
                     KeyingEvent::ConnectionRefused, {KeyingReason::Client, clock_.steadyTime(), address});
}

void KeyingController::answerClients()
{
    const LineState state = output_.state();
    const bool settled = !output_.awaiting();
    const bool listed = !test_.active() && output_.setUpIndex() == controls_.inputs().outputIndex;
    ClientKeys::Station station;
    station.keyConfirmed = listed && settled && transmitter_.PTTOn() && state == LineState::Keyed;
    station.keyFailed = finished_ || test_.active() || !isOutputIndex(controls_.inputs().outputIndex) || conflictingStep() >= 0
        || !sequence_.unreadableStep.isEmpty() || failedStep_ >= 0 || (transmitter_.PTTOn() && settled && state != LineState::Keyed);
    station.releaseConfirmed = !transmitter_.PTTOn() && transmitter_.released();
    station.releaseFailed = !transmitter_.PTTOn() && settled && state == LineState::NotFollowing;
    station.scheduleHolds = stationWanted_ && controls_.inputs().autoPTT && !test_.active() && !finished_
        && scheduleWantsAt(msOfDay(clock_.localTime()), stepCount());
    if (clients_.settle(station))
        clientsFollow_ = true;

    const bool keyed = state == LineState::Keyed;
    const QString hint = keyed && clients_.wanted()
        ? tr("Keyed for %1").arg(clients_.holders().join(QStringLiteral(", ")))
        : QString();
    if (keyed != confirmedKeyed_ || hint != clientHint_) {
        confirmedKeyed_ = keyed;
        clientHint_ = hint;
        emit clientKeyingChanged(keyed, hint);
    }
}

} // namespace zarvo
