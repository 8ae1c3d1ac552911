#include "runner/contest/Sprt.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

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

// The most likely distribution of mean `mu` and variance `var` for observed frequencies `q`
// is p_i = q_i / (1 + a g_i + b h_i), g_i = x_i - mu, h_i = g_i^2 - var, with (a, b) the
// maximum of the concave sum q_i ln(1 + a g_i + b h_i); the likelihood sum q_i ln(p_i / q_i)
// is minus that maximum. Damped Newton steps from `ab` (kept for the next, nearby call).
// -inf when the steps do not settle: (mu, var) lies on or past the edge of what five
// scores can have, where the likelihood falls without bound.
double LikelihoodWithMoments(const std::array<double, 5>& q, double mu, double var,
                             std::array<double, 2>& ab) {
  std::array<double, 5> g, h;
  for (int i = 0; i < 5; ++i) {
    g[i] = kPairScore[i] - mu;
    h[i] = g[i] * g[i] - var;
  }
  auto value = [&](double a, double b) {
    double sum = 0;
    for (int i = 0; i < 5; ++i) {
      const double d = 1 + a * g[i] + b * h[i];
      if (!(d > 0)) return -std::numeric_limits<double>::infinity();
      sum += q[i] * std::log(d);
    }
    return sum;
  };
  double a = ab[0], b = ab[1];
  double current = value(a, b);
  if (!std::isfinite(current)) {
    a = b = 0;
    current = 0;
  }
  for (int it = 0; it < 100; ++it) {
    double ga = 0, gb = 0, haa = 0, hab = 0, hbb = 0;
    for (int i = 0; i < 5; ++i) {
      const double d = 1 + a * g[i] + b * h[i];
      const double u = g[i] / d, v = h[i] / d;
      ga += q[i] * u;
      gb += q[i] * v;
      haa += q[i] * u * u;
      hab += q[i] * u * v;
      hbb += q[i] * v * v;
    }
    const double det = haa * hbb - hab * hab;
    if (!(det > 0)) break;
    const double da = (hbb * ga - hab * gb) / det, db = (haa * gb - hab * ga) / det;
    // Half the Newton decrement squared: what the step would still gain.
    const double gain = (ga * da + gb * db) / 2;
    if (gain < 1e-15) {
      ab = {a, b};
      return -current;
    }
    double step = 1, next = value(a + da, b + db);
    while (!(next >= current) && step > 1e-12) {
      step /= 2;
      next = value(a + step * da, b + step * db);
    }
    if (!(next >= current)) {
      if (gain > 1e-12) break;  // rounding stops steps that would gain less
      ab = {a, b};
      return -current;
    }
    a += step * da;
    b += step * db;
    current = next;
  }
  return -std::numeric_limits<double>::infinity();
}

// The least variance a distribution on the five pair scores can have with mean `mu`.
double LeastVariance(double mu) {
  const double cell = std::clamp(std::floor(mu * 4), 0.0, 3.0) / 4;
  return std::max(0.0, (mu - cell) * (cell + 0.25 - mu));
}

// The log-likelihood sum q_i ln(p_i / q_i) of the most likely distribution p whose
// (mean - 1/2) / sigma is `t` > 0. For a given mean mu the constraint fixes the variance,
// ((mu - 1/2) / t)^2, and the rest is concave; over mu it is not (it may have a peak in each
// stretch of means the constraint allows, and narrow ones), so every stretch is sampled and
// each sample that is a local peak refined by golden sections.
double LikelihoodWithTValue(const std::array<double, 5>& q, double t) {
  const double t2 = t * t;
  // The variance may not reach mu (1 - mu), the most any mean allows.
  const double top = 0.5 + 0.5 * std::sqrt(t2 / (1 + t2));
  // Where the variance is above the least one: outside the roots of a quadratic in each
  // quarter between two scores.
  std::vector<std::pair<double, double>> stretches;
  for (const double c : {0.5, 0.75}) {
    const double lo = c, hi = std::min(c + 0.25, top);
    if (!(lo < hi)) continue;
    const double qa = 1 + t2, qb = -(1 + t2 * (2 * c + 0.25)), qc = 0.25 + t2 * c * (c + 0.25);
    const double disc = qb * qb - 4 * qa * qc;
    if (disc <= 0) {
      stretches.emplace_back(lo, hi);
      continue;
    }
    const double r1 = (-qb - std::sqrt(disc)) / (2 * qa), r2 = (-qb + std::sqrt(disc)) / (2 * qa);
    if (lo < std::min(r1, hi)) stretches.emplace_back(lo, std::min(r1, hi));
    if (std::max(r2, lo) < hi) stretches.emplace_back(std::max(r2, lo), hi);
  }
  auto at = [&](double mu, std::array<double, 2>& ab) {
    const double var = (mu - 0.5) * (mu - 0.5) / t2;
    if (!(var > LeastVariance(mu) && var < mu * (1 - mu))) {
      return -std::numeric_limits<double>::infinity();
    }
    return LikelihoodWithMoments(q, mu, var, ab);
  };
  constexpr double kGolden = 0.6180339887498949;
  // The peak in (lo, hi) by golden sections; `ab` the dual near its start.
  auto refine = [&](double lo, double hi, std::array<double, 2> ab) {
    double x1 = hi - kGolden * (hi - lo), x2 = lo + kGolden * (hi - lo);
    double f1 = at(x1, ab), f2 = at(x2, ab);
    for (int it = 0; it < 60 && hi - lo > 1e-13; ++it) {
      if (f1 >= f2) {
        hi = x2, x2 = x1, f2 = f1, x1 = hi - kGolden * (hi - lo), f1 = at(x1, ab);
      } else {
        lo = x1, x1 = x2, f1 = f2, x2 = lo + kGolden * (hi - lo), f2 = at(x2, ab);
      }
    }
    return std::max(f1, f2);
  };
  // Peaks may be narrow (where a bucket's weight nears 0): every sample above both its
  // neighbours is refined.
  constexpr int kSamples = 48;
  double best = -std::numeric_limits<double>::infinity();
  for (const auto& [lo, hi] : stretches) {
    std::array<double, kSamples + 2> f;
    std::array<std::array<double, 2>, kSamples + 2> duals{};
    f.fill(-std::numeric_limits<double>::infinity());
    const double step = (hi - lo) / kSamples;
    std::array<double, 2> ab{};
    for (int k = 1; k <= kSamples; ++k) {
      f[k] = at(lo + (k - 0.5) * step, ab);
      duals[k] = ab;
    }
    for (int k = 1; k <= kSamples; ++k) {
      if (!std::isfinite(f[k]) || f[k] < f[k - 1] || f[k] < f[k + 1]) continue;
      const double mu = lo + (k - 0.5) * step;
      best = std::max({best, f[k],
                       refine(std::max(lo, mu - step), std::min(hi, mu + step), duals[k])});
    }
  }
  return best;
}

// The same for any `t`: a negative one is a positive one with the scores mirrored, and 0 is
// the mean 1/2.
double LikelihoodOfNormalized(std::array<double, 5> q, double t) {
  if (t == 0) {
    const std::array<double, 5> p = MleWithMean(q, 0.5);
    double sum = 0;
    for (int i = 0; i < 5; ++i) sum += q[i] * std::log(p[i] / q[i]);
    return sum;
  }
  if (t < 0) std::reverse(q.begin(), q.end());
  return LikelihoodWithTValue(q, std::abs(t));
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
  // Items are separated by commas, spaces or both, as one argument or several.
  std::string items = text;
  for (char& c : items) {
    if (c == ' ' || c == '\t') c = ',';
  }
  std::istringstream in(items);
  for (std::string item; std::getline(in, item, ',');) {
    if (item.empty()) continue;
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
  // Past about +-6400 Elo the expected score is 0 or 1 in doubles: no test can tell it.
  if (s.model == SprtModel::kLogistic) {
    for (const auto& [key, elo] : {std::pair{"elo0", s.elo0}, std::pair{"elo1", s.elo1}}) {
      const double score = ScoreOfLogisticElo(elo);
      if (!(score > 0 && score < 1)) {
        error = std::string(key) + " is too far out for the logistic model: its expected score "
                "is " + (score >= 1 ? "1" : "0") + " in double precision";
        return false;
      }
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
  if (s.model == SprtModel::kNormalized) {
    return total * (LikelihoodOfNormalized(q, PairTValueOfNormalizedElo(s.elo1)) -
                    LikelihoodOfNormalized(q, PairTValueOfNormalizedElo(s.elo0)));
  }
  const std::array<double, 5> p0 = MleWithMean(q, ScoreOfLogisticElo(s.elo0));
  const std::array<double, 5> p1 = MleWithMean(q, ScoreOfLogisticElo(s.elo1));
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
