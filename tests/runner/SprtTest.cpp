// The generalized SPRT: its LLR against an independent implementation, its bounds, and its
// error rates over many simulated runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "runner/contest/Sprt.h"

namespace kolvane::runner {
namespace {

SprtSettings Settings(double elo0, double elo1, SprtModel model, double alpha = 0.05,
                      double beta = 0.05) {
  SprtSettings s;
  s.elo0 = elo0;
  s.elo1 = elo1;
  s.alpha = alpha;
  s.beta = beta;
  s.model = model;
  return s;
}

// Rows of gsprt-reference.tsv, computed by an implementation independent of this one (and
// checked there against a public fishtest instance's 256-game figures, the last two rows).
// NaN: not in the table.
struct Reference {
  Pentanomial ptnml;
  double elo0, elo1;
  double logistic, normalized;
};
constexpr double kNo = std::numeric_limits<double>::quiet_NaN();
const Reference kReference[] = {
    {{0, 0, 2, 0, 0}, 0, 5, -0.025082, -0.000444},  // pairs all alike: the LLR stays small
    {{0, 2, 0, 0, 0}, 0, 5, -0.029004, -0.029197},
    {{0, 0, 0, 0, 2}, 0, 5, 0.028604, 0.040297},
    {{0, 0, 0, 0, 13}, 0, 10, 0.368842, 0.518268},  // one bucket only
    {{0, 1, 5, 6, 7}, 0, 5, 0.271417, 0.269869},
    {{3, 50, 180, 60, 7}, 0, 5, 0.795265, 0.458326},
    {{3, 50, 180, 60, 7}, -1, 3, 0.756024, 0.396363},
    {{10, 120, 400, 130, 12}, 0, 2, 0.232029, 0.138458},
    {{1, 20, 100, 25, 2}, 0, 10, 0.412369, 0.337867},
    {{40, 10, 5, 10, 40}, 0, 5, -0.013431, -0.021742},
    {{0, 0, 100, 0, 0}, 0, 5, -1.441648, -0.037540},
    {{5, 30, 120, 40, 8}, 0, 40, -2.664112, 0.680180},
    {{13, 37, 50, 25, 3}, 0, 2.716, -0.537767, kNo},
    {{13, 37, 50, 25, 3}, 0, 4, kNo, -0.549125},
};

TEST(Sprt, LlrMatchesTheReferenceTable) {
  for (const Reference& r : kReference) {
    const auto& p = r.ptnml;
    const std::string row = std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                            std::to_string(p[2]) + "," + std::to_string(p[3]) + "," +
                            std::to_string(p[4]) + " [" + std::to_string(r.elo0) + ", " +
                            std::to_string(r.elo1) + "]";
    if (!std::isnan(r.logistic)) {
      EXPECT_NEAR(SprtLlr(p, Settings(r.elo0, r.elo1, SprtModel::kLogistic)), r.logistic, 2e-6)
          << "logistic " << row;
    }
    if (!std::isnan(r.normalized)) {
      EXPECT_NEAR(SprtLlr(p, Settings(r.elo0, r.elo1, SprtModel::kNormalized)), r.normalized, 2e-6)
          << "normalized " << row;
    }
  }
}

TEST(Sprt, BoundsAndVerdicts) {
  const SprtSettings s = Settings(0, 10, SprtModel::kNormalized, 0.05, 0.1);
  EXPECT_NEAR(s.Lower(), std::log(0.1 / 0.95), 1e-12);
  EXPECT_NEAR(s.Upper(), std::log(0.9 / 0.05), 1e-12);
  EXPECT_EQ(JudgeLlr(0.52, s), SprtVerdict::kContinue);
  EXPECT_EQ(JudgeLlr(s.Upper(), s), SprtVerdict::kH1);
  EXPECT_EQ(JudgeLlr(s.Lower(), s), SprtVerdict::kH0);
  EXPECT_EQ(SprtLlr({}, s), 0.0);
}

TEST(Sprt, ExtremeCountsGiveFiniteLlrsOfTheRightSign) {
  const Pentanomial losses{1000000, 0, 0, 0, 0}, wins{0, 0, 0, 0, 1000000};
  const Pentanomial nearlyWins{1, 0, 0, 0, 1000000}, split{500000, 0, 0, 0, 500000};
  for (const SprtModel model : {SprtModel::kLogistic, SprtModel::kNormalized}) {
    for (const auto& [elo0, elo1] : {std::pair{0.0, 5.0}, std::pair{-10.0, 10.0},
                                     std::pair{0.0, 500.0}, std::pair{-3.0, -1.0}}) {
      const SprtSettings s = Settings(elo0, elo1, model);
      const std::string what = std::string(SprtModelName(model)) + " [" + std::to_string(elo0) +
                               ", " + std::to_string(elo1) + "]";
      EXPECT_LT(SprtLlr(losses, s), 0) << what;
      EXPECT_GT(SprtLlr(wins, s), 0) << what;
      EXPECT_GT(SprtLlr(nearlyWins, s), 0) << what;
      EXPECT_TRUE(std::isfinite(SprtLlr(split, s))) << what;
    }
  }
}

// Many SPRT runs drawn from a known pentanomial distribution, the LLR judged after every pair.
struct SimCase {
  const char* name;
  SprtSettings settings;
  std::array<double, 5> shape;  // the pair distribution before it is moved to `trueElo`
  double trueElo;               // in the settings' model
  SprtVerdict wrong;            // the verdict that is an error at this strength
};

double MeanOf(const std::array<double, 5>& p) {
  return 0.25 * p[1] + 0.5 * p[2] + 0.75 * p[3] + p[4];
}

double TValueOf(const std::array<double, 5>& p) {
  const double mu = MeanOf(p);
  double var = 0;
  for (int i = 0; i < 5; ++i) var += p[i] * (0.25 * i - mu) * (0.25 * i - mu);
  return (mu - 0.5) / std::sqrt(var);
}

// `shape` with weight moved from bucket 1 to bucket 3 (or back) until its strength is `elo`.
std::array<double, 5> AtStrength(std::array<double, 5> shape, double elo, SprtModel model) {
  const double target = model == SprtModel::kLogistic
                            ? 1 / (1 + std::pow(10.0, -elo / 400))
                            : elo * std::sqrt(2.0) / (800 / std::log(10.0));
  double lo = -shape[3], hi = shape[1];
  std::array<double, 5> p = shape;
  for (int it = 0; it < 100; ++it) {
    const double d = (lo + hi) / 2;
    p = shape;
    p[1] -= d;
    p[3] += d;
    const double v = model == SprtModel::kLogistic ? MeanOf(p) : TValueOf(p);
    (v < target ? lo : hi) = d;
  }
  return p;
}

void PrintTo(const SimCase& c, std::ostream* os) { *os << c.name; }

class SprtErrorRates : public ::testing::TestWithParam<SimCase> {};

TEST_P(SprtErrorRates, StayWithinTheBandOfAlphaAndBeta) {
  const SimCase& c = GetParam();
  const std::array<double, 5> p = AtStrength(c.shape, c.trueElo, c.settings.model);
  constexpr int kRuns = 1000;
  constexpr int kMaxPairs = 100000;
  std::mt19937_64 rng(20261221);
  int wrong = 0, undecided = 0, earliest = kMaxPairs;
  for (int run = 0; run < kRuns; ++run) {
    Pentanomial counts{};
    SprtVerdict verdict = SprtVerdict::kContinue;
    int pairs = 0;
    while (verdict == SprtVerdict::kContinue && pairs < kMaxPairs) {
      const double u = static_cast<double>(rng() >> 11) * 0x1.0p-53;
      int bucket = 0;
      for (double acc = p[0]; bucket < 4 && u >= acc; acc += p[++bucket]) {
      }
      ++counts[bucket];
      ++pairs;
      verdict = JudgeLlr(SprtLlr(counts, c.settings), c.settings);
    }
    if (verdict == SprtVerdict::kContinue) ++undecided;
    if (verdict == c.wrong) ++wrong;
    if (verdict != SprtVerdict::kContinue) earliest = std::min(earliest, pairs);
  }
  RecordProperty("wrong", wrong);
  RecordProperty("earliest", earliest);
  const double error = c.wrong == SprtVerdict::kH1 ? c.settings.alpha : c.settings.beta;
  const double band = 3 * std::sqrt(error * (1 - error) / kRuns);
  const double rate = static_cast<double>(wrong) / kRuns;
  EXPECT_EQ(undecided, 0);
  // The GSPRT's overshoot keeps its errors a little below the nominal rate, never far above.
  EXPECT_LE(rate, error + band) << wrong << " wrong of " << kRuns;
  EXPECT_GE(rate, error / 4) << wrong << " wrong of " << kRuns;
  // A pair moves the LLR by little: no run decides on its first few pairs.
  EXPECT_GE(earliest, 20);
}

constexpr std::array<double, 5> kMoverAdvantage{0.005, 0.045, 0.9, 0.045, 0.005};
constexpr std::array<double, 5> kOpenPlay{0.06, 0.22, 0.44, 0.22, 0.06};

INSTANTIATE_TEST_SUITE_P(
    Simulated, SprtErrorRates,
    ::testing::Values(SimCase{"LogisticEqualEngines", Settings(0, 5, SprtModel::kLogistic),
                              kMoverAdvantage, 0, SprtVerdict::kH1},
                      SimCase{"LogisticAtElo1", Settings(0, 5, SprtModel::kLogistic),
                              kMoverAdvantage, 5, SprtVerdict::kH0},
                      SimCase{"NormalizedEqualEngines", Settings(0, 40, SprtModel::kNormalized),
                              kOpenPlay, 0, SprtVerdict::kH1},
                      SimCase{"NormalizedAtElo1",
                              Settings(0, 40, SprtModel::kNormalized, 0.1, 0.05), kMoverAdvantage,
                              40, SprtVerdict::kH0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kolvane::runner
