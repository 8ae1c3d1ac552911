// Games between two engines on as many threads as asked, each with its own view.
#pragma once

#include <vector>

#include "runner/Console.h"
#include "runner/Options.h"
#include "runner/Stats.h"

namespace kolvane::runner {

// Plays game `index` (1-based); engine A moves first in odd-numbered games.
GameRecord PlayGame(const RunnerOptions& options, int index, Console& console);

struct TournamentResult {
  EngineNames names;
  std::vector<GameRecord> records;  // in game order
  Tally tally;
  double seconds = 0;
};

// Plays every game, printing a line per finished game and, on a terminal, a progress bar.
TournamentResult RunTournament(const RunnerOptions& options, Console& console);

}  // namespace kolvane::runner
