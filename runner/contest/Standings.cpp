#include "runner/contest/Standings.h"

#include <algorithm>

namespace kolvane::runner {

std::vector<Standing> MakeStandings(int engines, const std::vector<PairingTally>& pairings) {
  std::vector<Standing> rows(static_cast<std::size_t>(engines));
  for (int i = 0; i < engines; ++i) rows[static_cast<std::size_t>(i)].engine = i;
  for (const PairingTally& t : pairings) {
    for (int slot = 0; slot < 2; ++slot) {
      const int engine = slot == 0 ? t.Engines().a : t.Engines().b;
      Standing& row = rows[static_cast<std::size_t>(engine)];
      row.games += t.Games();
      row.wins += t.Wins(slot);
      row.losses += t.Wins(1 - slot);
      row.draws += t.Draws();
      row.score += t.Score(slot);
      // The pentanomial counts from b's side run the other way.
      for (int k = 0; k < 5; ++k) row.ptnml[k] += t.Ptnml()[slot == 0 ? k : 4 - k];
    }
  }
  for (Standing& row : rows) row.elo = EstimatePentanomial(row.ptnml);
  std::stable_sort(rows.begin(), rows.end(), [](const Standing& x, const Standing& y) {
    if ((x.games > 0) != (y.games > 0)) return x.games > 0;
    if (x.games == 0) return false;
    return x.score * y.games > y.score * x.games;
  });
  return rows;
}

}  // namespace kolvane::runner
