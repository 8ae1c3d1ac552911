#include "runner/html/Figures.h"

namespace kolvane::runner::html {

Figures FiguresOf(const Contest& c, const std::vector<GameSummary>& games) {
  const auto n = static_cast<std::size_t>(c.Engines());
  Figures f;
  f.ratings.resize(n);
  for (std::size_t i = 0; i < n; ++i) f.ratings[i].name = c.names().label[i];
  for (const Standing& s : c.MakeStandings()) {
    EngineRating& r = f.ratings[static_cast<std::size_t>(s.engine)];
    r.rating = s.elo.elo;
    r.margin = s.elo.eloMargin;
  }
  f.scores.assign(n, std::vector<double>(n, 0));
  f.games.assign(n, std::vector<int>(n, 0));
  for (const PairingTally& t : c.table().Pairings()) {
    const auto a = static_cast<std::size_t>(t.Engines().a);
    const auto b = static_cast<std::size_t>(t.Engines().b);
    f.scores[a][b] += t.Score(0);
    f.scores[b][a] += t.Score(1);
    f.games[a][b] += t.Games();
    f.games[b][a] += t.Games();
  }
  f.endings.resize(n);
  for (const GameSummary& g : games) {
    if (g.index == 0 || g.ending == Ending::kFailed) continue;
    const auto k = static_cast<std::size_t>(g.ending);
    const std::array<int, 2> engine = {g.firstEngine, g.secondEngine};
    for (int side = 0; side < 2; ++side) {
      EngineEndings& e = f.endings[static_cast<std::size_t>(engine[side])];
      if (g.winnerSide < 0) {
        ++e.draws[k];
      } else if (g.winnerSide == side) {
        ++e.wins[k];
      } else {
        ++e.losses[k];
      }
    }
  }
  return f;
}

}  // namespace kolvane::runner::html
