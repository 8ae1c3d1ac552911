// The results of a tournament game by game, as its schedule places them: each game counted
// in its pairing, each game pair in the pentanomial counts once both its games are in.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/contest/PairStats.h"
#include "runner/contest/Schedule.h"

namespace kolvane::runner {

class Crosstable {
 public:
  static constexpr int kNone = -2;  // no result on file
  static constexpr int kDraw = -1;

  explicit Crosstable(const Schedule& schedule);

  // Files game `index`'s result, replacing an earlier one: the winning side (0 first mover,
  // 1 second mover) or kDraw; kNone takes the result back.
  void Set(int index, int winnerSide);
  int ResultOf(int index) const { return m_results[static_cast<std::size_t>(index - 1)]; }

  const Schedule& schedule() const { return m_schedule; }
  const std::vector<PairingTally>& Pairings() const { return m_pairings; }
  int Games() const { return m_games; }  // games with a result

 private:
  // The other game of `index`'s pair, or 0 when the pair has one game only.
  int PartnerOf(const ScheduledGame& g) const;
  void Count(int index, int n);
  // a's half points over the complete pair holding `index`, or -1 while it is not complete.
  int PairPoints(const ScheduledGame& g) const;
  int PointsOfA(const ScheduledGame& g, int result) const;

  const Schedule m_schedule;
  std::vector<PairingTally> m_pairings;
  std::vector<int8_t> m_results;  // by game index - 1
  int m_games = 0;
};

}  // namespace kolvane::runner
