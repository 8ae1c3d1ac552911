// Games between two engines on as many threads as asked, each with its own view.
#pragma once

#include "runner/Console.h"
#include "runner/LiveGames.h"
#include "runner/Options.h"
#include "runner/ResultsFile.h"
#include "runner/Stats.h"

namespace kolvane::runner {

// A game the runner's own trouble spoiled is played again this often before it is counted
// as not finished.
constexpr int kReplaysOnRunnerFault = 2;

// Plays game `index` (1-based); engine A moves first in odd-numbered games. With `live`, the
// game can be interrupted, and is not started once the run is stopping.
GameRecord PlayGame(const RunnerOptions& options, int index, Console& console,
                    LiveGames* live = nullptr);

struct TournamentResult {
  EngineNames names;
  Tally tally;  // every game on file, those of an earlier run that is resumed included
  double seconds = 0;
  bool interrupted = false;  // stopped before every game was played
};

// Plays every game not yet finished in `results` (all of them without it), printing a line
// per finished game and, on a terminal, a progress bar; each game is filed in `results` as
// it ends. `live` lets an interrupt stop the run.
TournamentResult RunTournament(const RunnerOptions& options, Console& console,
                               LiveGames* live = nullptr, ResultsFile* results = nullptr);

}  // namespace kolvane::runner
