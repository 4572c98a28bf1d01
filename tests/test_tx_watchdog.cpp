// SPDX-License-Identifier: GPL-3.0-or-later
// The TX watchdog: its limit from the settings file, the count that runs only
// while Auto PTT is on and starts again at each sign of the operator, and the
// deadline, reached whether the line is keyed at that moment or not.

#include "TxWatchdog.h"

#include "IniFile.h"
#include "Main.h"
#include "Schedule.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <optional>

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using std::chrono::minutes;
using TimePoint = TxWatchdog::TimePoint;

// An arbitrary moment of the monotonic clock, well away from its epoch.
const TimePoint t0 = TimePoint(1000h);

// The limit as the program reads it: the settings file's integer, with 0
// (off) for a missing or unreadable value.
TEST(TxWatchdogTest, LimitFromTheSettingsFile)
{
    struct Case { const char* line; std::optional<minutes> limit; };
    const Case cases[] = {
        {"", std::nullopt}, // no TxWatchdog key: off by default
        {"TxWatchdog=0", std::nullopt},
        {"TxWatchdog=-1", std::nullopt},
        {"TxWatchdog=-$3C", std::nullopt},
        {"TxWatchdog=1", 1min},
        {"TxWatchdog=90", 90min},
        {"TxWatchdog=$3C", 60min},
        {"TxWatchdog=1440", 1440min}, // a day is the longest limit
        {"TxWatchdog=1441", std::nullopt},
        {"TxWatchdog=2147483647", std::nullopt},
        {"TxWatchdog=$FFFFFFFF", std::nullopt}, // -1
        {"TxWatchdog=99999999999", std::nullopt}, // does not fit: unreadable
        {"TxWatchdog=ten", std::nullopt},
        {"TxWatchdog=15 min", std::nullopt},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("zarvo.ini"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("[ZARVO]\nPeriod=1\n") + c.line + "\nTX1st=1\n");
        file.close();

        const IniFile ini(path);
        const int value = ini.readInteger(kSettingsSection, TxWatchdog::kSettingsKey, 0);
        EXPECT_EQ(TxWatchdog::limitFrom(value), c.limit);
    }
    EXPECT_EQ(TxWatchdog::limitFrom(INT_MIN), std::nullopt);
    EXPECT_EQ(TxWatchdog::limitFrom(INT_MAX), std::nullopt);
}

TEST(TxWatchdogTest, SetLimitTakesOnlyALimitFromAMinuteToADay)
{
    TxWatchdog watchdog;
    EXPECT_EQ(watchdog.limit(), std::nullopt) << "off by default";
    for (const minutes offLimit : {0min, -5min, 1441min}) {
        SCOPED_TRACE(offLimit.count());
        watchdog.setLimit(30min);
        watchdog.setLimit(offLimit);
        EXPECT_EQ(watchdog.limit(), std::nullopt);
    }
    watchdog.setLimit(1440min);
    EXPECT_EQ(watchdog.limit(), 1440min);
}

// Automatic keying in 100 ms ticks on the monotonic clock, the wall clock
// showing `wallStart` when Auto PTT goes on; the line is keyed in the first
// period of each cycle ("TX 1st" on), as the keying controller keys it. The
// run ends at the first tick at which the watchdog has expired.
struct Expiry {
    std::chrono::milliseconds after{-1};
    bool lineKeyed = false;
};

Expiry runUntilExpired(QTime wallStart, int periodIndex, minutes limit)
{
    TxWatchdog watchdog;
    watchdog.setLimit(limit);
    watchdog.autoPttChanged(true, t0);
    for (std::chrono::milliseconds elapsed = 0ms; elapsed <= limit + 1min; elapsed += 100ms) {
        const QTime wall = wallStart.addMSecs(elapsed.count());
        const bool keyed = IsFirstPeriod(periodIndex, wall.minute(), wall.second());
        if (watchdog.expired(t0 + elapsed))
            return {elapsed, keyed};
    }
    return {};
}

TEST(TxWatchdogTest, ExpiresAtTheLimitInATransmitAndInAReceivePeriod)
{
    struct Case { const char* name; QTime start; int periodIndex; minutes limit; bool keyedAtLimit; };
    const Case cases[] = {
        {"15 s periods, limit in a transmit period", QTime(12, 0, 0), 0, 1min, true},
        {"15 s periods, limit in a receive period", QTime(12, 0, 20), 0, 1min, false},
        {"2,5 min periods, limit in a transmit period", QTime(12, 0, 0), 4, 7min, true},
        {"2,5 min periods, limit in a receive period", QTime(12, 1, 0), 4, 7min, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Expiry expiry = runUntilExpired(c.start, c.periodIndex, c.limit);
        EXPECT_EQ(expiry.after, c.limit);
        EXPECT_EQ(expiry.lineKeyed, c.keyedAtLimit);
    }
}

TEST(TxWatchdogTest, ActivityStartsTheCountAgain)
{
    TxWatchdog watchdog;
    watchdog.setLimit(10min);
    watchdog.autoPttChanged(true, t0);
    EXPECT_EQ(watchdog.deadline(), t0 + 10min);
    EXPECT_FALSE(watchdog.expired(t0 + 10min - 1ns));
    EXPECT_TRUE(watchdog.expired(t0 + 10min));

    watchdog.noteActivity(t0 + 9min);
    EXPECT_EQ(watchdog.deadline(), t0 + 19min);
    EXPECT_FALSE(watchdog.expired(t0 + 10min));
    EXPECT_FALSE(watchdog.expired(t0 + 19min - 1ns));
    EXPECT_TRUE(watchdog.expired(t0 + 19min));

    // A sign of the operator that reaches the watchdog late, older than the
    // count's start, does not bring the deadline forward.
    watchdog.noteActivity(t0 + 5min);
    EXPECT_EQ(watchdog.deadline(), t0 + 19min);

    // Expired stays so until the operator acts.
    EXPECT_TRUE(watchdog.expired(t0 + 25min));
    watchdog.noteActivity(t0 + 25min);
    EXPECT_FALSE(watchdog.expired(t0 + 25min));
    EXPECT_EQ(watchdog.deadline(), t0 + 35min);
}

TEST(TxWatchdogTest, CountsOnlyWhileAutoPttIsOn)
{
    TxWatchdog watchdog;
    watchdog.setLimit(10min);
    watchdog.noteActivity(t0);
    EXPECT_EQ(watchdog.deadline(), std::nullopt) << "Auto PTT off: no count";
    EXPECT_FALSE(watchdog.expired(t0 + 1h));

    watchdog.autoPttChanged(true, t0 + 1h);
    EXPECT_EQ(watchdog.deadline(), t0 + 1h + 10min);
    watchdog.autoPttChanged(false, t0 + 1h + 5min);
    EXPECT_EQ(watchdog.deadline(), std::nullopt);
    EXPECT_FALSE(watchdog.expired(t0 + 5h));
    watchdog.noteActivity(t0 + 5h);
    EXPECT_EQ(watchdog.deadline(), std::nullopt);

    // On again: a fresh count; the minutes of the earlier one do not carry over.
    watchdog.autoPttChanged(true, t0 + 6h);
    EXPECT_EQ(watchdog.deadline(), t0 + 6h + 10min);
    EXPECT_TRUE(watchdog.expired(t0 + 6h + 10min));
    // Turning Auto PTT off ends an expired count too.
    watchdog.autoPttChanged(false, t0 + 6h + 11min);
    EXPECT_FALSE(watchdog.expired(t0 + 6h + 11min));
}

TEST(TxWatchdogTest, OffNeverExpiresAndALimitSetLaterCountsFromTheStart)
{
    TxWatchdog watchdog;
    watchdog.autoPttChanged(true, t0);
    EXPECT_EQ(watchdog.deadline(), std::nullopt);
    EXPECT_FALSE(watchdog.expired(t0 + 24h * 365));

    watchdog.setLimit(30min);
    EXPECT_EQ(watchdog.deadline(), t0 + 30min);
    EXPECT_TRUE(watchdog.expired(t0 + 1h));

    watchdog.setLimit(std::nullopt);
    EXPECT_FALSE(watchdog.expired(t0 + 1h));
}

} // namespace
} // namespace zarvo
