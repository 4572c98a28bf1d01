#include "Schedule.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(ScheduleTest, Placeholder) { EXPECT_TRUE(IsFirstPeriod(0, 0, 0)); }

}
}
