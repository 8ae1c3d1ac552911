/*
 * Turns the tallies of pairings into a ranking in two sorts. MakeStandings adds each pairing to
 * both engines' rows, needs those finished totals for Sonneborn-Berger, sorts by score fraction,
 * and last sorts each run of equal fractions again by the tie-breaks. MakeScoreTable supplies the
 * points between two engines that the tie-breaks use. Rows move in the sorts, so lookups go by
 * engine number and not by the row's position.
 */
#include "runner/contest/Standings.h"

#include <algorithm>

namespace kolvane::runner {

namespace {

double Fraction(const Standing& s) { return s.games > 0 ? s.score / s.games : 0; }

// Scores are multiples of 1/2, so equal fractions compare exactly by cross products.
bool SameScore(const Standing& x, const Standing& y) {
  // 1.5 of 3 equals 2 of 4, as 1.5 * 4 = 2 * 3. A row without games would match any other, so the
  // caller tests games first.
  return x.score * y.games == y.score * x.games;
}

}  // namespace

ScoreTable MakeScoreTable(int engines, const std::vector<PairingTally>& pairings) {
  const auto n = static_cast<std::size_t>(std::max(engines, 0));
  ScoreTable t{std::vector<std::vector<double>>(n, std::vector<double>(n, 0)),
               std::vector<std::vector<int>>(n, std::vector<int>(n, 0))};
  for (const PairingTally& p : pairings) {
    const auto a = static_cast<std::size_t>(p.Engines().a);
    const auto b = static_cast<std::size_t>(p.Engines().b);
    // A negative engine number turns into a huge unsigned value, so this one test drops indexes
    // off either end.
    if (a >= n || b >= n) continue;
    t.points[a][b] += p.Score(0);
    t.points[b][a] += p.Score(1);
    t.games[a][b] += p.Games();
    t.games[b][a] += p.Games();
  }
  return t;
}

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
  const ScoreTable table = MakeScoreTable(engines, pairings);
  for (Standing& row : rows) {
    row.elo = EstimatePentanomial(row.ptnml);
    const auto i = static_cast<std::size_t>(row.engine);
    for (const Standing& other : rows) {
      const auto j = static_cast<std::size_t>(other.engine);
      // 1.5 points against an opponent who scored 6 of 8 add 1.5 * 0.75 = 1.125.
      if (j != i) row.sonnebornBerger += table.points[i][j] * Fraction(other);
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Standing& x, const Standing& y) {
    if ((x.games > 0) != (y.games > 0)) return x.games > 0;
    // Rows without games compare equal, so the stable sort leaves them in engine order.
    if (x.games == 0) return false;
    return x.score * y.games > y.score * x.games;
  });
  // Each run of equal scores: the score among the tied engines first, then the others.
  for (std::size_t first = 0; first < rows.size();) {
    std::size_t last = first + 1;
    while (last < rows.size() && rows[first].games > 0 && rows[last].games > 0 &&
           SameScore(rows[first], rows[last]))
      ++last;
    if (last - first > 1) {
      // An engine that has met none of those it is tied with, such as a challenger among
      // challengers in a gauntlet, counts as even at 0.5.
      std::vector<double> among(static_cast<std::size_t>(engines), 0.5);
      for (std::size_t x = first; x < last; ++x) {
        const auto i = static_cast<std::size_t>(rows[x].engine);
        double points = 0, games = 0;
        for (std::size_t y = first; y < last; ++y) {
          const auto j = static_cast<std::size_t>(rows[y].engine);
          points += table.points[i][j];
          games += table.games[i][j];
        }
        if (games > 0) among[i] = points / games;
      }
      std::stable_sort(rows.begin() + static_cast<std::ptrdiff_t>(first),
                       rows.begin() + static_cast<std::ptrdiff_t>(last),
                       [&](const Standing& x, const Standing& y) {
                         const double ax = among[static_cast<std::size_t>(x.engine)];
                         const double ay = among[static_cast<std::size_t>(y.engine)];
                         if (ax != ay) return ax > ay;
                         if (x.sonnebornBerger != y.sonnebornBerger)
                           return x.sonnebornBerger > y.sonnebornBerger;
                         // Rows equal here too keep the engine order they were created in, since
                         // both sorts are stable.
                         return x.wins > y.wins;
                       });
    }
    first = last;
  }
  return rows;
}

}  // namespace kolvane::runner
