/*
 * Gathers a scoreboard's state into one plain value and turns such a value into the closing text.
 * SummaryOf fills what the board and the seed supply; title, seconds and the two flags for a
 * cut-short run keep their defaults. FinalText reads the value alone, so it needs no board.
 */
#include "runner/console/Summary.h"

#include "runner/console/GameLines.h"
#include "runner/console/Plural.h"
#include "runner/console/Printable.h"
#include "runner/console/Report.h"

namespace kolvane::runner {

RunSummary SummaryOf(const Scoreboard& board, uint64_t seed) {
  RunSummary s;
  s.names = board.names();
  s.tally = board.tally();
  s.standings = board.MakeStandings();
  s.pairings = board.table().Pairings();
  s.field = board.Field();
  s.sprtOn = board.SprtOn();
  s.sprt = board.Sprt();
  s.totalGames = board.GamesInPlay();
  s.seed = seed;
  return s;
}

std::string FinalText(const RunSummary& r) {
  std::vector<std::string> shown;
  // Stays in engine index order, because the standings and the endings look names up by index.
  for (const std::string& label : r.names.label) shown.push_back(PrintableName(label));
  std::string text = r.title.empty() ? "" : "Tournament: " + PrintableName(r.title) + "\n";
  // tally.games includes failed games: with 10 filed and 2 failed, the heading gives 10, then 2
  // not finished.
  text += StandingsText("Results after " + Plural(r.tally.games, "game") +
                        (r.tally.failed > 0
                             ? " (" + std::to_string(r.tally.failed) + " not finished, not counted)"
                             : "") +
                        ":",
                    shown, r.standings, r.pairings, r.sprtOn ? &r.sprt : nullptr, &r.field);
  text += EndingsLine(r.tally) + "\n";
  text += EngineEndingsText(shown, r.standings, r.field);
  if (const std::string repeats = RepeatsLine(r.field); !repeats.empty()) text += repeats + "\n";
  text += "Seed: " + std::to_string(r.seed) + "\n";
  if (r.sprtOn) text += SprtSummary(r.sprt) + "\n";
  return text;
}

}  // namespace kolvane::runner
