#include "ClockField.h"

#include "ClockText.h"
#include "SyncMark.h"

#include <QLocale>
#include <QPainter>

namespace zarvo {

void ClockField::showSync(bool marked, const QString& hint)
{
    if (marked == syncMarked_ && hint == syncHint_)
        return;
    syncMarked_ = marked;
    syncHint_ = hint;
    updateHint();
    update();
}

void ClockField::showWatchdogStop(QTime at)
{
    watchdogStop_ = at;
    updateHint();
    update();
}

void ClockField::showTrouble(const QString& hint)
{
    if (hint == troubleHint_)
        return;
    troubleHint_ = hint;
    updateHint();
    update();
}

void ClockField::updateHint()
{
    QStringList lines;
    if (!troubleHint_.isEmpty())
        lines << troubleHint_;
    if (watchdogStop_.isValid()) {
        lines << tr("The TX watchdog stopped automatic keying at %1: no key press or click "
                    "in this window for the time set")
                     .arg(QLocale().toString(watchdogStop_, longTimeFormat(QLocale())));
    }
    if (!syncHint_.isEmpty())
        lines << syncHint_;
    setToolTip(lines.join(QLatin1Char('\n')));
}

void ClockField::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    QPainter painter(this);
    if (!troubleHint_.isEmpty()) {
        // Black stripes over the field's own colour, below the digits.
        const QRect band(0, height() - kTroubleBandHeight, width(), kTroubleBandHeight);
        painter.fillRect(band, QBrush(Qt::black, Qt::BDiagPattern));
    }
    if (syncMarked_ || watchdogStop_.isValid())
        paintClockMarks(painter, rect(), syncMarked_, watchdogStop_.isValid());
}

} // namespace zarvo
