// SPDX-License-Identifier: GPL-3.0-or-later
#include "Clock.h"

#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include <string_view>

namespace zarvo {
namespace {

// Sets TZ for one scope; Qt looks the zone up afresh at each conversion.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) { qputenv("TZ", zone); }
    ~ZoneScope()
    {
        if (saved_.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved_);
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    QByteArray saved_ = qgetenv("TZ");
};

// The clock against Qt's own reading of the local time, in zones whose
// offsets show a wrong sign, a lost quarter hour, a seconds-for-milliseconds
// mix-up or a wrong turn of the day. The first reading looks the offset up,
// the later ones of the same second reuse it.
TEST(SystemClockTest, ReadsTheLocalTimeOfTheZone)
{
    struct Case { const char* zone; int offsetSeconds; };
    const Case cases[] = {
        {"UTC", 0},
        {"Asia/Kathmandu", 5 * 3600 + 45 * 60},
        {"America/St_Johns", 0},      // -3:30, or -2:30 in summer
        {"Pacific/Kiritimati", 14 * 3600},
        {"Pacific/Pago_Pago", -11 * 3600},
    };
    // Without the time zone database every zone reads as UTC.
    for (const Case& c : cases) {
        const ZoneScope zone(c.zone);
        if (std::string_view(c.zone) != "UTC" && QDateTime::currentDateTime().offsetFromUtc() == 0)
            GTEST_SKIP() << c.zone << " is not in the time zone database "
                            "(package tzdata; scripts/install-deps installs it)";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const ZoneScope zone(c.zone);
        const int offset = QDateTime::currentDateTime().offsetFromUtc();
        if (c.offsetSeconds != 0) {
            ASSERT_EQ(offset, c.offsetSeconds) << "zone not installed";
        } else if (std::string_view(c.zone) != "UTC") {
            ASSERT_NE(offset, 0) << "zone not installed";
        }

        const SystemClock clock;
        for (int i = 0; i < 5; ++i) {
            const QTime before = QTime::currentTime();
            const QTime read = clock.localTime();
            const QTime after = QTime::currentTime();
            if (after < before)
                continue; // midnight came between
            EXPECT_LE(before, read);
            EXPECT_LE(read, after);
        }
    }
}

} // namespace
} // namespace zarvo
