// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyingControls.h"

#include "Schedule.h"

#include <QCoreApplication>

namespace zarvo {

void KeyingControls::start(const KeyingInputs& inputs, TimePoint now)
{
    inputs_ = inputs;
    watchdog_.autoPttChanged(inputs_.autoPTT, now);
}

void KeyingControls::set(bool autoPTT, bool first, TimePoint now)
{
    if (autoPTT != inputs_.autoPTT)
        watchdog_.autoPttChanged(autoPTT, now);
    inputs_.autoPTT = autoPTT;
    inputs_.first = first;
}

void KeyingControls::pttNow(QTime at, TimePoint now)
{
    set(true, IsFirstPeriod(inputs_.periodIndex, at.minute(), at.second()), now);
}

void KeyingControls::setWatchdogLimit(int minutes)
{
    watchdog_.setLimit(TxWatchdog::limitFrom(minutes));
}

bool KeyingControls::checkWatchdog(TimePoint now, QTime at, const ClockText& text)
{
    if (!watchdog_.expired(now))
        return false;
    set(false, inputs_.first, now);
    watchdogStop_ = at;
    watchdogHint_ = QCoreApplication::translate("zarvo::KeyingControls",
                                                "The TX watchdog stopped automatic keying at %1: no key press or "
                                                "click in this window for the time set")
                        .arg(text.textOf(at));
    return true;
}

bool KeyingControls::noteActivity(TimePoint now)
{
    watchdog_.noteActivity(now);
    if (!watchdogStop_.isValid())
        return false;
    watchdogStop_ = QTime();
    watchdogHint_.clear();
    return true;
}

} // namespace zarvo
