#include "runner/contest/Sprt.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>

namespace kolvane::runner {

namespace {

constexpr double kScale = 800.0 / 2.302585092994046;  // 800 / ln 10

constexpr double kEmptyBucket = 1e-3;
constexpr double kPairScore[5] = {0.0, 0.25, 0.5, 0.75, 1.0};

double ScoreOfLogisticElo(double elo) { return 1.0 / (1.0 + std::pow(10.0, -elo / 400.0)); }

// (mean - 1/2) / sigma of the pair score that is `nelo` normalized Elo: a pair is two games.
double PairTValueOfNormalizedElo(double nelo) { return nelo * std::sqrt(2.0) / kScale; }

// The x with sum q_i g_i / (1 + x g_i) = 0 and every 1 + x g_i > 0. The sum falls as x
// grows, so bisection between the poles finds it; 0 when no such x exists.
double Secular(const std::array<double, 5>& q, const std::array<double, 5>& g) {
  double lo = -std::numeric_limits<double>::infinity(), hi = -lo;
  for (int i = 0; i < 5; ++i) {
    if (g[i] > 0) lo = std::max(lo, -1 / g[i]);
    if (g[i] < 0) hi = std::min(hi, -1 / g[i]);
  }
  if (!std::isfinite(lo) || !std::isfinite(hi)) return 0;
  for (int it = 0; it < 100; ++it) {
    const double x = lo + (hi - lo) / 2;
    if (x <= lo || x >= hi) break;
    double f = 0;
    for (int i = 0; i < 5; ++i) f += q[i] * g[i] / (1 + x * g[i]);
    (f > 0 ? lo : hi) = x;
  }
  return lo + (hi - lo) / 2;
}

// The distribution nearest `q` (in likelihood) whose mean pair score is `score`: one
// Lagrange step is exact for a linear constraint.
std::array<double, 5> MleWithMean(const std::array<double, 5>& q, double score) {
  std::array<double, 5> g, p;
  for (int i = 0; i < 5; ++i) g[i] = kPairScore[i] - score;
  const double x = Secular(q, g);
  for (int i = 0; i < 5; ++i) p[i] = q[i] / (1 + x * g[i]);
  return p;
}

struct Moments {
  double mu = 0;
  double sigma = 0;
};

Moments MomentsOfDistribution(const std::array<double, 5>& p) {
  Moments m;
  double var = 0;
  for (int i = 0; i < 5; ++i) m.mu += p[i] * kPairScore[i];
  for (int i = 0; i < 5; ++i) var += p[i] * (kPairScore[i] - m.mu) * (kPairScore[i] - m.mu);
  m.sigma = std::sqrt(var);
  return m;
}

// Moves `p` to the distribution nearest `q` whose (mean - ref) / sigma is `t`: the constraint
// is linearized at the current estimate and solved again until it settles. False when the
// linearized constraint has no solution or the result misses the constraint.
bool SettleTValue(const std::array<double, 5>& q, double ref, double t, std::array<double, 5>& p) {
  for (int it = 0; it < 100; ++it) {
    const Moments m = MomentsOfDistribution(p);
    if (!(m.sigma > 0)) return false;
    std::array<double, 5> g;
    bool below = false, above = false;
    for (int i = 0; i < 5; ++i) {
      const double z = (m.mu - kPairScore[i]) / m.sigma;
      g[i] = kPairScore[i] - ref - t * m.sigma * (1 + z * z) / 2;
      below = below || g[i] < 0;
      above = above || g[i] > 0;
    }
    if (!below || !above) return false;
    const double x = Secular(q, g);
    double change = 0;
    for (int i = 0; i < 5; ++i) {
      const double next = q[i] / (1 + x * g[i]);
      change = std::max(change, std::abs(next - p[i]));
      p[i] = next;
    }
    if (change < 1e-9) break;
  }
  const Moments m = MomentsOfDistribution(p);
  return m.sigma > 0 && std::abs((m.mu - ref) / m.sigma - t) <= 1e-6 * std::max(1.0, std::abs(t));
}

// The exponentially tilted uniform distribution whose (mean - ref) / sigma is `t`: a start
// that meets the constraint however far `t` lies.
std::array<double, 5> TiltedStart(double ref, double t) {
  auto tilted = [](double lambda) {
    std::array<double, 5> p;
    double sum = 0;
    for (int i = 0; i < 5; ++i) sum += p[i] = std::exp(lambda * (kPairScore[i] - 0.5));
    for (double& v : p) v /= sum;
    return p;
  };
  double lo = -200, hi = 200;
  for (int it = 0; it < 200; ++it) {
    const double mid = lo + (hi - lo) / 2;
    const Moments m = MomentsOfDistribution(tilted(mid));
    (m.sigma > 0 && (m.mu - ref) / m.sigma < t ? lo : hi) = mid;
  }
  return tilted(lo + (hi - lo) / 2);
}

// The distribution nearest `q` whose (mean - ref) / sigma is `t`, from the uniform
// distribution as the testers start. For a `t` far out (some hundreds of normalized Elo)
// the constraint linearized at the uniform distribution has no solution; then from a start
// that meets it.
std::array<double, 5> MleWithTValue(const std::array<double, 5>& q, double ref, double t) {
  std::array<double, 5> p{0.2, 0.2, 0.2, 0.2, 0.2};
  if (SettleTValue(q, ref, t, p)) return p;
  p = TiltedStart(ref, t);
  SettleTValue(q, ref, t, p);
  return p;
}

bool ParseNumber(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

}  // namespace

const char* SprtModelName(SprtModel m) {
  return m == SprtModel::kLogistic ? "logistic" : "normalized";
}

double SprtSettings::Lower() const { return std::log(beta / (1 - alpha)); }

double SprtSettings::Upper() const { return std::log((1 - beta) / alpha); }

bool ParseSprt(const std::string& text, SprtSettings& s, std::string& error) {
  s = SprtSettings{};
  std::set<std::string> seen;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    const std::size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    if (eq == std::string::npos || value.empty()) {
      error = "'" + item + "' is not KEY=VALUE";
      return false;
    }
    if (!seen.insert(key).second) {
      error = key + " is given twice";
      return false;
    }
    if (key == "model") {
      if (value == "normalized") {
        s.model = SprtModel::kNormalized;
      } else if (value == "logistic") {
        s.model = SprtModel::kLogistic;
      } else {
        error = "model must be normalized or logistic, not '" + value + "'";
        return false;
      }
      continue;
    }
    double* target = key == "elo0"    ? &s.elo0
                     : key == "elo1"  ? &s.elo1
                     : key == "alpha" ? &s.alpha
                     : key == "beta"  ? &s.beta
                                      : nullptr;
    if (target == nullptr) {
      error = "unknown key '" + key + "' (elo0, elo1, alpha, beta, model)";
      return false;
    }
    if (!ParseNumber(value, *target)) {
      error = key + " is not a number: '" + value + "'";
      return false;
    }
  }
  // The error rates chess testers take when none is given.
  if (seen.count("alpha") == 0) s.alpha = kDefaultSprtErrorRate;
  if (seen.count("beta") == 0) s.beta = kDefaultSprtErrorRate;
  for (const char* key : {"elo0", "elo1"}) {
    if (seen.count(key) == 0) {
      error = std::string(key) + " is missing";
      return false;
    }
  }
  if (!(s.elo0 < s.elo1)) {
    error = "elo0 must be below elo1";
    return false;
  }
  for (const double p : {s.alpha, s.beta}) {
    if (!(p > 0 && p < 0.5)) {
      error = "alpha and beta must lie between 0 and 0.5";
      return false;
    }
  }
  return true;
}

double SprtLlr(const Pentanomial& ptnml, const SprtSettings& s) {
  // Empty buckets get a tiny weight, the testers' usual regularization, so every score
  // stays possible under both hypotheses.
  std::array<double, 5> q{};
  double n = 0;
  for (int i = 0; i < 5; ++i) {
    q[i] = ptnml[i] > 0 ? ptnml[i] : kEmptyBucket;
    n += ptnml[i];
  }
  if (n <= 0) return 0;
  double total = 0;
  for (double c : q) total += c;
  for (double& c : q) c /= total;
  std::array<double, 5> p0, p1;
  if (s.model == SprtModel::kLogistic) {
    p0 = MleWithMean(q, ScoreOfLogisticElo(s.elo0));
    p1 = MleWithMean(q, ScoreOfLogisticElo(s.elo1));
  } else {
    p0 = MleWithTValue(q, 0.5, PairTValueOfNormalizedElo(s.elo0));
    p1 = MleWithTValue(q, 0.5, PairTValueOfNormalizedElo(s.elo1));
  }
  double llr = 0;
  for (int i = 0; i < 5; ++i) llr += q[i] * std::log(p1[i] / p0[i]);
  return total * llr;
}

SprtVerdict JudgeLlr(double llr, const SprtSettings& s) {
  if (llr >= s.Upper()) return SprtVerdict::kH1;
  if (llr <= s.Lower()) return SprtVerdict::kH0;
  return SprtVerdict::kContinue;
}

}  // namespace kolvane::runner
