#include "KeyingController.h"

namespace zarvo {

void KeyingController::SetPTT(int portIndex, bool on)
{
    output_.KeyLine(portIndex, on);
    controls_.SetTimeTextColor(on ? kKeyedText : kReleasedText);
    controls_.SetTimeBackgroundColor(on ? kKeyedBackground : kReleasedBackground);
    pttOn_ = on;
}

void KeyingController::Timer_ClockTimer()
{
    // One reading serves the text and the schedule.
    const QTime now = clock_.LocalTime();
    controls_.SetTimeText(clockText_.Text(now));

    if (!controls_.AutoPTTChecked()) {
        if (pttOn_)
            SetPTT(controls_.OutputPortIndex(), false);
        return;
    }
    const bool first = IsFirstPeriod(controls_.PeriodIndex(), now.minute(), now.second());
    const bool transmit = controls_.FirstChecked() == first;
    if (transmit != pttOn_)
        SetPTT(controls_.OutputPortIndex(), transmit);
}

void KeyingController::StartKeying()
{
    const int index = controls_.OutputPortIndex();
    if (index >= kFirstComIndex)
        output_.OpenSerial(index);
    SetPTT(index, false);
    currentPort_ = index;
}

void KeyingController::StopKeying()
{
    const int index = controls_.OutputPortIndex();
    SetPTT(index, false);
    if (index >= kFirstComIndex)
        output_.CloseSerial();
}

void KeyingController::ComboBox_OutputPortChange()
{
    const int index = controls_.OutputPortIndex();
    if (index == currentPort_)
        return;
    pttOn_ = false;
    SetPTT(currentPort_, false);
    if (currentPort_ >= kFirstComIndex)
        output_.CloseSerial();
    if (index >= kFirstComIndex)
        output_.OpenSerial(index);
    SetPTT(index, false);
    currentPort_ = index;
}

void KeyingController::ComboBox_PeriodChange()
{
    // A keyed line is left to the next tick, which reads the new period and
    // releases it when the present moment is no longer a transmit period.
    // PTTOn still mirrors the line until then.
}

void KeyingController::Button_PTTClick()
{
    controls_.SetFirstChecked(IsFirstPeriod(clock_, controls_.PeriodIndex()));
    controls_.SetAutoPTTChecked(true);
}

void KeyingController::FormKeyDown(int key)
{
    if (key == Qt::Key_Escape)
        controls_.SetAutoPTTChecked(false);
}

} // namespace zarvo
