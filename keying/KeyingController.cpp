#include "KeyingController.h"

#include "Error.h"
#include "Schedule.h"

#include <exception>
#include <utility>

namespace zarvo {

KeyingController::KeyingController(PttOutput& output, const Clock& clock, QObject* parent)
    : QObject(parent), output_(output), clock_(clock)
{
    qRegisterMetaType<KeyingInputs>();
    output_.setOnChange([this] { outputChanged(); });
}

void KeyingController::SetPTT(int portIndex, bool on)
{
    try {
        output_.KeyLine(portIndex, on);
    } catch (const Error& error) {
        // Nothing was asked of a line: PTTOn keeps what was last asked.
        emit failed(QString::fromStdString(error.what()));
        return;
    }
    pttOn_ = on;
    outputChanged();
}

void KeyingController::outputChanged()
{
    for (const std::string& message : output_.takeFailedReleases())
        emit failed(QString::fromStdString(message));

    LineView view;
    const int listed = testIndex_ >= 0 ? testIndex_ : inputs_.outputIndex;
    const LineState state = output_.setUpIndex() == listed ? output_.state() : LineState::NotSetUp;
    const std::string reason = output_.setUpIndex() == listed ? output_.reason() : std::string();
    // An output being set up for the first time is not in trouble until its
    // opening fails or passes its bound.
    const bool settingUp = state == LineState::NotSetUp && reason.empty() && output_.awaiting();
    switch (state) {
    case LineState::Released:
    case LineState::Keyed:
        view.keyed = state == LineState::Keyed;
        break;
    case LineState::NotSetUp:
    case LineState::NotFollowing:
        if (settingUp)
            break;
        view.keyed = pttOn_;
        view.trouble = true;
        if (!isOutputIndex(listed)) {
            view.hint = tr("No output is chosen: nothing is keyed");
        } else {
            const QString name = QString::fromLatin1(outputName(listed));
            view.hint = state == LineState::NotSetUp
                ? tr("%1 is not set up").arg(name)
                : tr("%1 is not following").arg(name);
            if (!reason.empty())
                view.hint += QStringLiteral(": ") + QString::fromStdString(reason);
        }
        break;
    }

    // A line taken down is shown keyed until its release is confirmed.
    view.keyed = view.keyed || output_.closingMayBeKeyed();

    // An outage is reported once, when it starts; following again ends it.
    if (!view.trouble) {
        outageReported_ = false;
    } else if (!outageReported_ && !reason.empty()) {
        outageReported_ = true;
        emit failed(QString::fromStdString(reason));
    }
    if (view != view_) {
        view_ = view;
        emit lineChanged(view_.keyed, view_.trouble, view_.hint);
    }
    if (!output_.awaiting())
        flushText();
}

void KeyingController::Timer_ClockTimer()
{
    tickAt(clock_.localTime());
}

void KeyingController::tickAt(QTime now)
{
    // One reading serves the schedule and the text. The line comes first:
    // the text only goes to the window, which shows both together.
    checkWatchdog();
    run([&] { follow(now); });
    // When the tick has sent a command, the text waits a moment for its
    // answer, so that the window is woken once for both.
    const QString text = clockText_.text(now);
    if (output_.awaiting()) {
        pendingText_ = text;
        pendingTextUntil_ = clock_.steadyTime() + kTextWait;
    } else {
        pendingText_.clear();
        emit timeChanged(text);
    }
}

void KeyingController::flushText()
{
    if (!pendingText_.isEmpty())
        emit timeChanged(std::exchange(pendingText_, QString()));
}

void KeyingController::checkWatchdog()
{
    if (!watchdog_.expired(clock_.steadyTime()))
        return;
    // As Esc does; the tick that runs this releases the line at once.
    setControls(false, inputs_.first);
    watchdogStopped_ = true;
    emit watchdogStopped(clock_.localTime());
}

void KeyingController::setWatchdogLimit(int minutes)
{
    watchdog_.setLimit(TxWatchdog::limitFrom(minutes));
}

void KeyingController::userActivity()
{
    watchdog_.noteActivity(clock_.steadyTime());
    if (watchdogStopped_) {
        watchdogStopped_ = false;
        emit watchdogStopped(QTime());
    }
}

void KeyingController::follow(QTime now)
{
    if (testIndex_ >= 0 || finished_)
        return; // Test PTT holds the line until it lets go
    const int index = inputs_.outputIndex;
    const bool wanted = inputs_.autoPTT && isPeriodIndex(inputs_.periodIndex)
        && inputs_.first == IsFirstPeriod(inputs_.periodIndex, now.minute(), now.second());
    if (wanted == pttOn_)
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
    inputs_ = inputs;
    watchdog_.autoPttChanged(inputs_.autoPTT, clock_.steadyTime());
    setUpOutput(inputs_.outputIndex);
    Timer_ClockTimer();
}

void KeyingController::setUpOutput(int index)
{
    // The output's worker releases the line right after it is set up.
    pttOn_ = false;
    outageReported_ = false;
    output_.OpenSerial(index);
    currentPort_ = index;
    outputChanged();
}

void KeyingController::switchOutput(int index)
{
    pttOn_ = false;
    output_.CloseSerial(); // releases the line first
    setUpOutput(index);
}

void KeyingController::StopKeying()
{
    testIndex_ = -1;
    setControls(false, inputs_.first);
    pttOn_ = false;
    output_.CloseSerial();
    outputChanged();
}

void KeyingController::finish()
{
    if (finished_)
        return;
    finished_ = true;
    StopKeying();
}

void KeyingController::ComboBox_OutputPortChange(int index)
{
    inputs_.outputIndex = index;
    if (finished_ || testIndex_ >= 0 || index == currentPort_)
        return;
    switchOutput(index);
    Timer_ClockTimer();
}

void KeyingController::setOutputSetup(const OutputSetup& setup)
{
    if (testIndex_ >= 0) {
        savedSetup_ = setup; // the test ends on these
        return;
    }
    const OutputSetup before = output_.setup();
    output_.setSetup(setup);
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
    if (!keyed) {
        endTest();
        return;
    }
    if (inputs_.autoPTT || testIndex_ >= 0 || !isOutputIndex(index))
        return;
    // The output under test is set up with the settings being tried, in
    // place of the one the list shows.
    testIndex_ = index;
    testUntil_ = clock_.steadyTime() + kTestPttLimit;
    savedSetup_ = output_.setup();
    output_.setSetup(setup);
    if (output_.setUpIndex() != index || outputSettingsDiffer(index, savedSetup_, setup))
        switchOutput(index);
    SetPTT(index, true);
}

void KeyingController::endTest()
{
    if (testIndex_ < 0)
        return;
    const int tested = testIndex_;
    testIndex_ = -1;
    const OutputSetup testedSetup = output_.setup();
    output_.setSetup(savedSetup_);
    const int listed = inputs_.outputIndex;
    if (tested != listed || outputSettingsDiffer(listed, testedSetup, savedSetup_))
        switchOutput(listed); // releases the tested output first
    else
        SetPTT(listed, false);
    Timer_ClockTimer();
}

std::optional<KeyingController::TimePoint> KeyingController::nextDeadline() const
{
    std::optional<TimePoint> next = output_.nextDeadline();
    if (testIndex_ >= 0 && (!next || testUntil_ < *next))
        next = testUntil_;
    if (!pendingText_.isEmpty() && (!next || pendingTextUntil_ < *next))
        next = pendingTextUntil_;
    return next;
}

void KeyingController::checkDeadlines()
{
    output_.checkDeadlines();
    if (!pendingText_.isEmpty() && clock_.steadyTime() >= pendingTextUntil_)
        flushText();
    if (testIndex_ >= 0 && clock_.steadyTime() >= testUntil_) {
        endTest();
        emit testPttEnded();
    }
}

void KeyingController::ComboBox_PeriodChange(int index)
{
    inputs_.periodIndex = index;
    Timer_ClockTimer();
}

void KeyingController::CheckBox_AutoPTTClick(bool checked)
{
    setControls(checked && !finished_, inputs_.first);
    Timer_ClockTimer();
}

void KeyingController::CheckBox_FirstClick(bool checked)
{
    setControls(inputs_.autoPTT, checked);
    Timer_ClockTimer();
}

void KeyingController::Button_PTTClick()
{
    if (finished_)
        return;
    // The answer copied into "TX 1st" and the keying decision come from one
    // reading, so a boundary between them cannot undo the click.
    const QTime now = clock_.localTime();
    setControls(true, IsFirstPeriod(inputs_.periodIndex, now.minute(), now.second()));
    tickAt(now);
}

void KeyingController::FormKeyDown(int key)
{
    if (key != Qt::Key_Escape)
        return;
    setControls(false, inputs_.first);
    Timer_ClockTimer();
}

void KeyingController::setControls(bool autoPTT, bool first)
{
    if (autoPTT != inputs_.autoPTT)
        watchdog_.autoPttChanged(autoPTT, clock_.steadyTime());
    inputs_.autoPTT = autoPTT;
    inputs_.first = first;
    emit controlsChanged(autoPTT, first);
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
