// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The clock field's text: the time of day in the locale's long time format
// (hours, two-digit minutes and seconds, the locale's separator, AM/PM where
// the locale uses a 12-hour clock) without the time-zone name that Qt's own
// long format carries. The format is worked out once per locale, and the text
// only when the second changes, so a tick in the steady state costs a
// comparison.

#include <QLocale>
#include <QString>
#include <QTime>

namespace zarvo {

// The locale's short time format with seconds added after the minutes,
// joined by the locale's own separator ("HH:mm" gives "HH:mm:ss").
QString longTimeFormat(const QLocale& locale);

class ClockText {
public:
    explicit ClockText(const QLocale& locale = QLocale());

    // The text for `time`; the milliseconds play no part.
    const QString& text(QTime time);
    // The same for a time other than the clock's, as a hint's line shows it.
    QString textOf(QTime time) const { return locale_.toString(time, format_); }
    const QLocale& locale() const { return locale_; }

private:
    QLocale locale_;
    QString format_;
    int shownSecond_ = -1; // seconds since midnight of text_
    QString text_;
};

} // namespace zarvo
