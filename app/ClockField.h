#pragma once

// The clock field: the time of day on green (released) or red (keyed), with
// the marks of ClockMarks.h in its corners when the computer's clock is not
// known to be synchronised or when the TX watchdog has stopped automatic
// keying. An output that is not set up or not following is shown by a
// hatched band along the bottom edge, over the colour of the state wanted,
// so that neither the time nor that state is hidden. Its hint says in plain
// words what the band and the marks mean.

#include <QLabel>
#include <QTime>

namespace zarvo {

class ClockField final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The clock's synchronisation: whether the field carries the sync mark,
    // and the hint that explains it.
    void showSync(bool marked, const QString& hint);
    // The TX watchdog stopped automatic keying at `at`; a null time clears it.
    void showWatchdogStop(QTime at);
    // The output is in trouble, for the reason `hint`; an empty hint clears it.
    void showTrouble(const QString& hint);

    // The height of the hatched band, in pixels.
    static constexpr int kTroubleBandHeight = 3;

    bool syncMarked() const { return syncMarked_; }
    bool watchdogMarked() const { return watchdogStop_.isValid(); }
    bool troubleShown() const { return !troubleHint_.isEmpty(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateHint();

    bool syncMarked_ = false;
    QString syncHint_;
    QTime watchdogStop_;
    QString troubleHint_;
};

} // namespace zarvo
