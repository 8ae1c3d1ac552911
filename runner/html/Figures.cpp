/*
 * Gathers a scoreboard's ratings, pairwise points and games, and per-engine endings into one
 * value, with the endings resized to one entry per engine.
 */
#include "runner/html/Figures.h"

namespace kolvane::runner::html {

Figures FiguresOf(const Scoreboard& c) {
  const auto n = static_cast<std::size_t>(c.Engines());
  Figures f;
  f.ratings = ComputeRatings(c.names().label, c.table().Pairings(), c.Field().anchor);
  ScoreTable table = MakeScoreTable(c.Engines(), c.table().Pairings());
  f.scores = std::move(table.points);
  f.games = std::move(table.games);
  f.endings = c.Field().endings;
  f.endings.resize(n);
  return f;
}

}  // namespace kolvane::runner::html
