// The Elo estimate at its edges: even, lopsided, clean sweeps and too few games.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runner/Stats.h"

namespace kolvane::runner {
namespace {

TEST(Elo, ValuesMarginsAndTheirText) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNone = -1;
  struct Case {
    int w, l, d;
    double diff, margin;
    const char* text;
  };
  for (const Case& c : {
           // 70%: 400 log10(7/3); the margin from the 95% interval of the score fraction.
           Case{6, 2, 2, 147.1907, 268.7163, "+147.2 +/- 268.7 (95%)"},
           Case{2, 6, 2, -147.1907, 268.7163, "-147.2 +/- 268.7 (95%)"},
           Case{0, 0, 4, 0.0, 0.0, "+0.0 +/- 0.0 (95%)"},
           // The interval reaches past 0% or 100%: no finite margin.
           Case{3, 1, 0, 190.8485, kInf, "+190.8 +/- inf (95%)"},
           Case{0, 5, 1, -416.5571, kInf, "-416.6 +/- inf (95%)"},
           Case{5, 0, 0, kInf, kNone, "+inf (one engine took every point; no margin)"},
           Case{0, 3, 0, -kInf, kNone, "-inf (one engine took every point; no margin)"},
           Case{0, 0, 1, 0.0, kNone, "+0.0 (one game; no margin)"},
       }) {
    SCOPED_TRACE(testing::Message() << c.w << "-" << c.l << "-" << c.d);
    const EloEstimate e = EstimateElo(c.w, c.l, c.d);
    ASSERT_TRUE(e.known);
    if (std::isinf(c.diff)) {
      EXPECT_EQ(e.diff, c.diff);
    } else {
      EXPECT_NEAR(e.diff, c.diff, 1e-3);
    }
    EXPECT_EQ(e.marginKnown, c.margin != kNone);
    if (std::isinf(c.margin)) {
      EXPECT_TRUE(std::isinf(e.margin));
    } else if (c.margin != kNone) {
      EXPECT_NEAR(e.margin, c.margin, 1e-3);
    }
    EXPECT_EQ(FormatElo(e), c.text);
  }
  EXPECT_FALSE(EstimateElo(0, 0, 0).known);
  EXPECT_EQ(FormatElo(EstimateElo(0, 0, 0)), "n/a");
}

}  // namespace
}  // namespace kolvane::runner
