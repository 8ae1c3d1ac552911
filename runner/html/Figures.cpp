#include "runner/html/Figures.h"

namespace kolvane::runner::html {

Figures FiguresOf(const Scoreboard& c) {
  const auto n = static_cast<std::size_t>(c.Engines());
  const FieldRatings rated = c.MakeRatings();
  Figures f;
  f.ratings.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    f.ratings[i] = {c.names().label[i], rated.rating[i], rated.margin[i]};
  }
  ScoreTable table = MakeScoreTable(c.Engines(), c.table().Pairings());
  f.scores = std::move(table.points);
  f.games = std::move(table.games);
  f.endings = c.Field().endings;
  f.endings.resize(n);
  return f;
}

}  // namespace kolvane::runner::html
