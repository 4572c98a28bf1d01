// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The transmit-period schedule. Time is cut into cycles of two equal periods
// that start at whole multiples of the cycle length counted from the full
// hour; the schedule says whether a moment lies in the first period of its
// cycle. Only the minute and the whole second count: every cycle length
// divides an hour, so cycles run on across full hours, midnight and
// daylight-saving changes without a seam.

#include <array>
#include <chrono>

namespace zarvo {

// Period lengths of the period list "15 s", "30 s", "1 min", "2 min", "2,5 min".
constexpr std::array<std::chrono::seconds, 5> kPeriodLengths = {
    std::chrono::seconds(15), std::chrono::seconds(30), std::chrono::seconds(60),
    std::chrono::seconds(120), std::chrono::seconds(150)};

constexpr bool isPeriodIndex(int index)
{
    return index >= 0 && index < static_cast<int>(kPeriodLengths.size());
}

// True when minute:second lies in the first period of its cycle for the
// period list's index. An index outside the list (-1 while the user types a
// text of their own) has no periods: it answers true, so that "PTT Now"
// has a definite answer to copy into "TX 1st", but the keying engine never
// keys for such an index, whatever the answer.
bool IsFirstPeriod(int periodIndex, int minute, int second);

} // namespace zarvo
