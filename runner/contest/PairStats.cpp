/*
 * Turns counts of game pairs into a score, Elo figures and a likelihood of superiority, and keeps
 * the per-pairing counts they come from. MomentsOf reduces the five counts to mean and variance,
 * and EstimatePentanomial derives the rest from those two and the number of pairs.
 */
#include "runner/contest/PairStats.h"

#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <limits>

namespace kolvane::runner {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPairScore[5] = {0.0, 0.25, 0.5, 0.75, 1.0};

const boost::math::normal& StandardNormal() {
  static const boost::math::normal n(0.0, 1.0);
  return n;
}

}  // namespace

double EloFromScore(double fraction) {
  if (fraction <= 0) return -std::numeric_limits<double>::infinity();
  if (fraction >= 1) return std::numeric_limits<double>::infinity();
  // A score of 0.75 gives 1/0.75 - 1 = 0.333, whose log10 is -0.477, hence about +191 Elo.
  return -400.0 * std::log10(1.0 / fraction - 1.0) + 0.0;  // no "-0.0" for an even score
}

double Z95() {
  static const double z = boost::math::quantile(StandardNormal(), 0.975);
  return z;
}

PairMoments MomentsOf(const std::array<double, 5>& counts) {
  PairMoments m;
  for (double c : counts) m.pairs += c;
  // Returns all zeros before the divisions below could make NaN of an empty sample.
  if (m.pairs <= 0) return m;
  for (int i = 0; i < 5; ++i) m.mean += counts[i] * kPairScore[i];
  m.mean /= m.pairs;
  for (int i = 0; i < 5; ++i) {
    const double d = kPairScore[i] - m.mean;
    m.variance += counts[i] * d * d;
  }
  m.variance /= m.pairs;
  return m;
}

PentanomialEstimate EstimatePentanomial(const Pentanomial& ptnml) {
  PentanomialEstimate e{0, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
  std::array<double, 5> counts{};
  for (int i = 0; i < 5; ++i) counts[i] = ptnml[i];
  const PairMoments m = MomentsOf(counts);
  e.pairs = static_cast<int>(m.pairs);
  if (e.pairs == 0) return e;
  e.score = m.mean;
  e.elo = EloFromScore(m.mean);
  // Two pairs at 0.5 and two at 0.75 give mean 0.625, variance 0.015625 and a standard error of
  // 0.0625; the mean is then 2 errors above even, so los is about 0.977.
  const double stderrMean = std::sqrt(m.variance / m.pairs);
  if (stderrMean > 0) {
    const double half = Z95() * stderrMean;
    // An end at or past 0 or 1 becomes infinite, and eloMargin with it.
    e.eloLow = EloFromScore(m.mean - half);
    e.eloHigh = EloFromScore(m.mean + half);
    e.eloMargin = (e.eloHigh - e.eloLow) / 2;
    // A pair counts as two games: the per-game spread is sqrt(2) times the pair's.
    const double perGameSigma = std::sqrt(2 * m.variance);
    constexpr double kScale = 800.0 / 2.302585092994046;  // 800 / ln 10
    e.nelo = (m.mean - 0.5) / perGameSigma * kScale + 0.0;
    e.neloMargin = half / perGameSigma * kScale;
    e.los = boost::math::cdf(StandardNormal(), (m.mean - 0.5) / stderrMean);
  } else {
    // With every pair alike there is no spread to divide by: the interval, nelo and the margins
    // stay NaN, and los depends only on the side of 1/2.
    e.los = m.mean > 0.5 ? 1.0 : m.mean < 0.5 ? 0.0 : 0.5;
  }
  return e;
}

void PairingTally::AddGame(bool aFirst, int winner, int n) {
  m_games += n;
  // A draw goes to neither mover, so the two win rates can sum to less than 1.
  if (winner < 0) {
    m_draws += n;
    return;
  }
  m_wins[winner] += n;
  // True when a won moving first, or b won with a moving second.
  const bool firstWon = (winner == 0) == aFirst;
  (firstWon ? m_firstMoverWins : m_secondMoverWins) += n;
}

double PairingTally::FirstMoverWinRate() const {
  return m_games > 0 ? static_cast<double>(m_firstMoverWins) / m_games : kNaN;
}

double PairingTally::SecondMoverWinRate() const {
  return m_games > 0 ? static_cast<double>(m_secondMoverWins) / m_games : kNaN;
}

}  // namespace kolvane::runner
