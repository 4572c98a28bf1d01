// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The TX watchdog: an optional limit on how long automatic keying goes on
// without the operator touching the program. The count runs only while Auto
// PTT is on; it starts when Auto PTT is turned on and starts again at each
// sign of the operator (a key press or a click in the window). Keying itself
// is no such sign: a station that keys itself period after period is exactly
// what the watchdog is there to stop. Once the limit has passed, expired()
// says so until the operator acts or Auto PTT goes off; whether the line is
// keyed at that moment plays no part, the owner stops automatic keying either
// way.
//
// The count runs on the monotonic clock (steady_clock), so a step of the wall
// clock (a time service correcting it, a manual change) neither fires the
// watchdog early nor holds it off. The time points come in from the caller,
// which lets the owner arm a single timer for deadline() instead of polling.

#include <chrono>
#include <optional>

namespace zarvo {

class TxWatchdog {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // The longest limit: a day. A longer one reads as a slip, and is off.
    static constexpr std::chrono::minutes kLongestLimit{24 * 60};
    // The key, in the settings file's [ZARVO] section, whose integer value is
    // the limit in minutes. A missing key reads as 0: off.
    static constexpr char16_t kSettingsKey[] = u"TxWatchdog";

    // The limit for a settings value in minutes: 1 to kLongestLimit; 0, a
    // negative count or more than a day give no limit (off).
    static std::optional<std::chrono::minutes> limitFrom(int minutes);

    // No limit turns the watchdog off. A limit outside 1 min to kLongestLimit
    // is off as well. A new limit applies to the count already running: it is
    // measured from the count's start, not from the change.
    void setLimit(std::optional<std::chrono::minutes> limit);
    std::optional<std::chrono::minutes> limit() const { return limit_; }

    // A sign of the operator: while Auto PTT is on, the count starts again
    // from `now` (a time point older than the count's start changes nothing).
    // With Auto PTT off there is no count, and nothing to restart.
    void noteActivity(TimePoint now);

    // Turning Auto PTT on starts the count at `now` (it is the operator's own
    // act); turning it off ends the count.
    void autoPttChanged(bool on, TimePoint now);

    // The moment the limit is reached: only with a limit set and Auto PTT on.
    std::optional<TimePoint> deadline() const;
    // True from deadline() on.
    bool expired(TimePoint now) const;

private:
    std::optional<std::chrono::minutes> limit_;
    std::optional<TimePoint> countStart_; // set while Auto PTT is on
};

} // namespace zarvo
