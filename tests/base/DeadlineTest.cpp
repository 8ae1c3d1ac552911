// What is left of a deadline: rounded up, so that a wait of it never ends short of the end.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>

#include "base/Deadline.h"

namespace kolvane {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(Deadline, LeftIsRoundedUpAndNeverNegative) {
  const Deadline::Clock::time_point now = Deadline::Clock::now();
  const struct {
    Deadline::Clock::duration away;
    int leftMs;
  } cases[] = {
      {microseconds(300), 1},  // a wait of 0 would end 0.3 ms early, and spin to the end
      {milliseconds(1), 1},
      {microseconds(1001), 2},
      {milliseconds(1500), 1500},
      {milliseconds(0), 0},
      {milliseconds(-5), 0},
      {std::chrono::hours(24 * 30), INT_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Deadline::At(now + c.away).LeftMs(now), c.leftMs)
        << std::chrono::duration_cast<microseconds>(c.away).count() << " us";
  }
}

// The two ways callers give a wait: a time that a negative value makes none, and poll's
// timeout, where a negative value is no limit.
TEST(Deadline, NegativeMeansNoTimeOrNoLimitAsAsked) {
  EXPECT_EQ(Deadline::In(-5).LeftMs(), 0);
  EXPECT_TRUE(Deadline::In(-5).Passed());
  EXPECT_EQ(Deadline::Timeout(-1).LeftMs(), -1);
  EXPECT_FALSE(Deadline::Timeout(-1).Passed());
  EXPECT_EQ(Deadline::Timeout(0).LeftMs(), 0);
  const int left = Deadline::Timeout(60000).LeftMs();
  EXPECT_GT(left, 59000);
  EXPECT_LE(left, 60000);

  // A slice of a longer wait: capped by the slice, and by what is left.
  EXPECT_EQ(Deadline::Never().SliceMs(20), 20);
  EXPECT_EQ(Deadline::In(60000).SliceMs(20), 20);
  EXPECT_EQ(Deadline::In(0).SliceMs(20), 0);
  EXPECT_EQ(Deadline::Never().SliceMs(-1), -1);
  EXPECT_GT(Deadline::In(60000).SliceMs(-1), 59000);
}

}  // namespace
}  // namespace kolvane
