/*
 * Keeps the result of each scheduled game and running tallies per pairing. Set is the way in: it
 * takes the old result out of the tallies, stores the new one and counts that, so replacing a
 * result does not count a game twice.
 */
#include "runner/contest/Crosstable.h"

namespace kolvane::runner {

Crosstable::Crosstable(const Schedule& schedule)
    : m_schedule(schedule),
      m_results(static_cast<std::size_t>(schedule.TotalGames()), static_cast<int8_t>(kNone)) {
  // Same order as the schedule, so ScheduledGame::pairing indexes both lists.
  for (const Pairing& p : schedule.Pairings()) m_pairings.emplace_back(p);
}

int Crosstable::PartnerOf(const ScheduledGame& g) const {
  // With five games per pairing, 1 and 2 belong together, 3 and 4 too, and 5 has no partner, shown
  // by 0.
  if (g.gameInPairing % 2 == 0) return g.index - 1;
  return g.gameInPairing < m_schedule.GamesPerPairing() ? g.index + 1 : 0;
}

int Crosstable::PointsOfA(const ScheduledGame& g, int result) const {
  if (result == kDraw) return 1;
  const Pairing& p = m_schedule.Pairings()[static_cast<std::size_t>(g.pairing)];
  const int winnerEngine = result == 0 ? g.firstEngine : g.secondEngine;
  return winnerEngine == p.a ? 2 : 0;
}

// Ranges from 0 to 4, or -1 while either result is absent.
int Crosstable::PairPoints(const ScheduledGame& g) const {
  const int partner = PartnerOf(g);
  if (partner == 0) return -1;
  const int mine = ResultOf(g.index), theirs = ResultOf(partner);
  if (mine == kNone || theirs == kNone) return -1;
  return PointsOfA(g, mine) + PointsOfA(m_schedule.Game(partner), theirs);
}

void Crosstable::Count(int index, int n) {
  const ScheduledGame g = m_schedule.Game(index);
  const int result = ResultOf(index);
  if (result == kNone) return;
  PairingTally& t = m_pairings[static_cast<std::size_t>(g.pairing)];
  const Pairing& p = t.Engines();
  const int winnerSlot =
      result == kDraw ? -1 : ((result == 0 ? g.firstEngine : g.secondEngine) == p.a ? 0 : 1);
  t.AddGame(g.firstEngine == p.a, winnerSlot, n);
  m_games += n;
  if (const int points = PairPoints(g); points >= 0) t.AddPair(points, n);
}

void Crosstable::Set(int index, int winnerSide) {
  if (index < 1 || index > m_schedule.TotalGames()) return;
  // Must run before the store, because Count reads the old result. If a win beside a drawn partner
  // becomes a draw, a pair of 3 points is removed and one of 2 added.
  Count(index, -1);
  m_results[static_cast<std::size_t>(index - 1)] = static_cast<int8_t>(winnerSide);
  Count(index, +1);
}

}  // namespace kolvane::runner
