#include "runner/contest/Sprt.h"

#include <charconv>
#include <cmath>
#include <set>
#include <sstream>

namespace kolvane::runner {

namespace {

constexpr double kScale = 800.0 / 2.302585092994046;  // 800 / ln 10

double ScoreOfLogisticElo(double elo) { return 1.0 / (1.0 + std::pow(10.0, -elo / 400.0)); }

// The pair score fraction that is `nelo` normalized Elo above 1/2 at this per-pair variance.
double ScoreOfNormalizedElo(double nelo, double pairVariance) {
  return 0.5 + nelo * std::sqrt(2 * pairVariance) / kScale;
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
  // Empty buckets get a tiny weight, so that pairs all alike still have a spread.
  std::array<double, 5> counts{};
  bool any = false;
  for (int i = 0; i < 5; ++i) {
    any = any || ptnml[i] > 0;
    counts[i] = ptnml[i] > 0 ? ptnml[i] : 1e-3;
  }
  if (!any) return 0;
  const PairMoments m = MomentsOf(counts);
  const double s0 = s.model == SprtModel::kLogistic ? ScoreOfLogisticElo(s.elo0)
                                                    : ScoreOfNormalizedElo(s.elo0, m.variance);
  const double s1 = s.model == SprtModel::kLogistic ? ScoreOfLogisticElo(s.elo1)
                                                    : ScoreOfNormalizedElo(s.elo1, m.variance);
  // The normal approximation of the GSPRT: the pair score mean is normal with the observed
  // variance under either hypothesis.
  return (s1 - s0) * (2 * m.mean - s0 - s1) / (2 * m.variance / m.pairs);
}

SprtVerdict JudgeLlr(double llr, const SprtSettings& s) {
  if (llr >= s.Upper()) return SprtVerdict::kH1;
  if (llr <= s.Lower()) return SprtVerdict::kH0;
  return SprtVerdict::kContinue;
}

}  // namespace kolvane::runner
