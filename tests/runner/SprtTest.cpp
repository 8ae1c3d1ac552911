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

// The maximum of a concave `f` on the open interval (lo, hi), by golden sections.
template <typename F>
double GoldenMax(F f, double lo, double hi) {
  constexpr double kG = 0.6180339887498949;
  double a = hi - kG * (hi - lo), b = lo + kG * (hi - lo);
  double fa = f(a), fb = f(b);
  for (int it = 0; it < 64; ++it) {
    if (fa >= fb) {
      hi = b, b = a, fb = fa, a = hi - kG * (hi - lo), fa = f(a);
    } else {
      lo = a, a = b, fa = fb, b = lo + kG * (hi - lo), fb = f(b);
    }
  }
  return std::max(fa, fb);
}

// sum q ln p of the most likely distribution with mean `mu` and variance `var`, by search
// alone: p is affine in its outer weights p0 and p4 (the inner three follow from the total,
// the mean and the variance), the likelihood concave over the polygon where all five are
// positive, so one golden search in p0 over the polygon's extent, and in p4 for each p0.
double BruteForceWithMoments(const std::array<double, 5>& q, double mu, double var) {
  auto weights = [&](double p0, double p4) {
    const double a = 1 - p0 - p4, b = mu - p4 - 0.5 * a, c = var + mu * mu - mu + 0.25 * a;
    return std::array<double, 5>{p0, 8 * c - 2 * b, a - 16 * c, 8 * c + 2 * b, p4};
  };
  // p_i = k_i + u_i p0 + v_i p4.
  const std::array<double, 5> k = weights(0, 0), e0 = weights(1, 0), e4 = weights(0, 1);
  std::array<double, 5> u, v;
  for (int i = 0; i < 5; ++i) u[i] = e0[i] - k[i], v[i] = e4[i] - k[i];
  double lo0 = 1e300, hi0 = -1e300;
  for (int i = 0; i < 5; ++i) {
    for (int j = i + 1; j < 5; ++j) {
      const double det = u[i] * v[j] - u[j] * v[i];
      if (std::abs(det) < 1e-15) continue;
      const double p0 = (-k[i] * v[j] + k[j] * v[i]) / det, p4 = (-u[i] * k[j] + u[j] * k[i]) / det;
      const std::array<double, 5> p = weights(p0, p4);
      if (*std::min_element(p.begin(), p.end()) < -1e-12) continue;
      lo0 = std::min(lo0, p0), hi0 = std::max(hi0, p0);
    }
  }
  if (!(lo0 < hi0)) return -1e300;
  auto overP4 = [&](double p0) {
    double lo = -1e300, hi = 1e300;
    for (int i = 0; i < 5; ++i) {
      const double rest = k[i] + u[i] * p0;
      if (v[i] > 0) lo = std::max(lo, -rest / v[i]);
      if (v[i] < 0) hi = std::min(hi, -rest / v[i]);
      if (v[i] == 0 && rest <= 0) return -1e300;
    }
    if (!(lo < hi)) return -1e300;
    return GoldenMax(
        [&](double p4) {
          const std::array<double, 5> p = weights(p0, p4);
          double sum = 0;
          for (int i = 0; i < 5; ++i) sum += p[i] > 0 ? q[i] * std::log(p[i]) : -1e300;
          return sum;
        },
        lo, hi);
  };
  return GoldenMax(overP4, lo0, hi0);
}

// The same under (mean - 1/2) / sigma = t: over the mean (or at t = 0, the mean being 1/2,
// over the variance) the likelihood is not concave, so a grid, each of its local peaks then
// refined.
double BruteForceLikelihood(const std::array<double, 5>& q, double t) {
  auto at = [&](double s) {
    if (t == 0) return BruteForceWithMoments(q, 0.5, s / 4);
    if ((s - 0.5) * t <= 0) return -1e300;
    return BruteForceWithMoments(q, s, (s - 0.5) * (s - 0.5) / (t * t));
  };
  constexpr int kGrid = 400;
  std::array<double, kGrid + 2> f;
  f[0] = f[kGrid + 1] = -1e300;
  for (int i = 1; i <= kGrid; ++i) f[i] = at((i - 0.5) / kGrid);
  double best = -1e300;
  for (int i = 1; i <= kGrid; ++i) {
    if (f[i] <= -1e299 || f[i] < f[i - 1] || f[i] < f[i + 1]) continue;
    best = std::max({best, f[i], GoldenMax(at, (i - 1.5) / kGrid, (i + 0.5) / kGrid)});
  }
  return best;
}

// The LLR is that of the true maxima, on a grid of counts and bounds (among them bounds far
// out, where the likelihood over the mean has more than one peak).
TEST(Sprt, NormalizedLlrIsThatOfTheTrueMaxima) {
  const Pentanomial counts[] = {{1, 1, 3, 1, 0}, {5, 0, 20, 5, 0}, {0, 0, 2, 0, 0},
                                {3, 1, 0, 1, 3}, {0, 1, 5, 6, 7},  {2, 5, 10, 4, 1},
                                {10, 2, 1, 0, 0}, {0, 0, 1, 9, 0}, {4, 4, 4, 4, 4}};
  const std::pair<double, double> bounds[] = {{0, 5},       {-20, 20},   {150, 275},
                                              {0, 400},     {-300, -150}, {40, 700}};
  for (const Pentanomial& c : counts) {
    std::array<double, 5> q;
    double total = 0;
    for (int i = 0; i < 5; ++i) total += q[i] = c[i] > 0 ? c[i] : 1e-3;
    for (double& v : q) v /= total;
    for (const auto& [elo0, elo1] : bounds) {
      const double t0 = elo0 * std::sqrt(2.0) * std::log(10.0) / 800;
      const double t1 = elo1 * std::sqrt(2.0) * std::log(10.0) / 800;
      const double expected =
          total * (BruteForceLikelihood(q, t1) - BruteForceLikelihood(q, t0));
      const double llr = SprtLlr(c, Settings(elo0, elo1, SprtModel::kNormalized));
      EXPECT_NEAR(llr, expected, 1e-5 * std::max(1.0, std::abs(expected)))
          << c[0] << "," << c[1] << "," << c[2] << "," << c[3] << "," << c[4] << " [" << elo0
          << ", " << elo1 << "]";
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
