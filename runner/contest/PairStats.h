// Statistics of one pairing from its game pairs: the pentanomial counts, Elo with a margin
// from their variance, normalized Elo, the likelihood of superiority, and how often each
// side won.
#pragma once

#include <array>

#include "runner/contest/Schedule.h"

namespace kolvane::runner {

// Game pairs by engine a's points over the pair: 0, 1/2, 1, 3/2, 2 (both lost, one lost one
// drawn, one won one lost or both drawn, one won one drawn, both won).
using Pentanomial = std::array<int, 5>;

// Elo of a score fraction; +/-infinity at 1 and 0.
double EloFromScore(double fraction);

// The 97.5% quantile of the standard normal distribution.
double Z95();

// Every figure is NaN where it cannot be known (no pair; no spread for the margins).
struct PentanomialEstimate {
  int pairs = 0;
  double score;  // mean score fraction of a per pair
  double elo;    // +/-infinity when a took every point or none
  // The 95% interval: made on the score scale, so its ends lie unevenly around `elo`;
  // eloMargin is its half-width.
  double eloLow;
  double eloHigh;
  double eloMargin;
  double nelo;  // normalized Elo: the score's distance from 1/2 in units of its spread
  double neloMargin;
  double los;  // likelihood that a is the stronger engine
};
PentanomialEstimate EstimatePentanomial(const Pentanomial& ptnml);

// Mean and variance of the per-pair score fraction.
struct PairMoments {
  double pairs = 0;
  double mean = 0;
  double variance = 0;
};
PairMoments MomentsOf(const std::array<double, 5>& counts);

// The counts of one pairing. Games and complete pairs are counted separately (a pair is
// complete once both its games are finished); `n` = -1 takes back what +1 added.
class PairingTally {
 public:
  explicit PairingTally(Pairing engines = {}) : m_engines(engines) {}

  // One finished game: whether engine a moved first, and the winner (0 = a, 1 = b, -1 = draw).
  void AddGame(bool aFirst, int winner, int n = 1);
  // One complete pair by a's half points over it (0..4).
  void AddPair(int halfPoints, int n = 1) { m_ptnml[static_cast<std::size_t>(halfPoints)] += n; }

  const Pairing& Engines() const { return m_engines; }
  int Games() const { return m_games; }
  int Wins(int slot) const { return m_wins[slot]; }  // slot 0 = a, 1 = b
  int Draws() const { return m_draws; }
  double Score(int slot) const { return m_wins[slot] + 0.5 * m_draws; }
  const Pentanomial& Ptnml() const { return m_ptnml; }
  // Share of the games the first (second) mover won; NaN before any game.
  double FirstMoverWinRate() const;
  double SecondMoverWinRate() const;

 private:
  Pairing m_engines;
  int m_games = 0;
  std::array<int, 2> m_wins{};
  int m_draws = 0;
  int m_firstMoverWins = 0;
  int m_secondMoverWins = 0;
  Pentanomial m_ptnml{};
};

}  // namespace kolvane::runner
