#pragma once

// The keying controller: turns the clock, the schedule and the user's choices
// into the state of the PTT line, and shows that state as the colours of the
// clock field. It owns the two values of the program's own, PTTOn (the line
// was last keyed) and CurrentPort (the output that is set up now), and reads
// every other input afresh from the window's controls when it needs it.
//
// The order of steps is part of the behaviour: the line is written before the
// colours and before PTTOn; a line is released before its serial port is
// closed and right after one is opened. Errors of the output (a serial port
// that will not open) pass through unhandled and end the operation at the
// step that raised them.

#include "ClockText.h"
#include "PttOutput.h"
#include "Schedule.h"

#include <QColor>
#include <QString>

namespace zarvo {

// The window's controls as the controller sees them. List indices are -1
// while the list has no selected entry.
class KeyingControls {
public:
    virtual ~KeyingControls() = default;
    virtual bool AutoPTTChecked() const = 0;
    virtual void SetAutoPTTChecked(bool checked) = 0;
    virtual bool FirstChecked() const = 0;
    virtual void SetFirstChecked(bool checked) = 0;
    virtual int OutputPortIndex() const = 0;
    virtual int PeriodIndex() const = 0;
    virtual void SetTimeText(const QString& text) = 0;
    virtual void SetTimeTextColor(const QColor& color) = 0;
    virtual void SetTimeBackgroundColor(const QColor& color) = 0;
};

inline const QColor kReleasedText{0, 0, 0};
inline const QColor kReleasedBackground{0, 255, 0};
inline const QColor kKeyedText{255, 255, 255};
inline const QColor kKeyedBackground{255, 0, 0};

class KeyingController {
public:
    KeyingController(KeyingControls& controls, PttOutput& output, const Clock& clock)
        : controls_(controls), output_(output), clock_(clock) {}

    bool PTTOn() const { return pttOn_; }
    int CurrentPort() const { return currentPort_; }

    // Drives the line of `portIndex`, then the clock field's text and
    // background colours, then PTTOn; always all four steps.
    void SetPTT(int portIndex, bool on);

    // The 100 ms tick: shows the time and, with "Auto PTT" on, keys or
    // releases the line when the wanted state differs from PTTOn.
    void Timer_ClockTimer();

    // Sets up the output the list shows and releases its line.
    void StartKeying();
    // Releases the line of the output the list shows and closes its port.
    void StopKeying();

    void ComboBox_OutputPortChange();
    void ComboBox_PeriodChange();
    void Button_PTTClick();
    void FormKeyDown(int key);

private:
    KeyingControls& controls_;
    PttOutput& output_;
    const Clock& clock_;
    ClockText clockText_;
    bool pttOn_ = false;
    int currentPort_ = 0;
};

} // namespace zarvo
