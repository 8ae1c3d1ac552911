// The games of a tournament on as many threads as asked, each with its own view.
#pragma once

#include "runner/LiveGames.h"
#include "runner/console/Console.h"
#include "runner/console/Summary.h"
#include "runner/contest/GameResult.h"
#include "runner/contest/Scoreboard.h"
#include "runner/contest/TournamentDefinition.h"
#include "runner/results/RecordsFile.h"
#include "runner/results/ResultsFile.h"
#include "runner/results/RunSettings.h"

namespace kolvane::runner {

// A game the runner's own trouble spoiled is played again this often before it is counted
// as not finished.
constexpr int kReplaysOnRunnerFault = 2;

// Plays one scheduled game, its engines on `cpus` (a CPU list; empty: any). With `live`, the
// game can be interrupted, and is not started once the run is stopping.
GameResult PlayGame(const TournamentDefinition& tournament, const RunSettings& run,
                    const ScheduledGame& game, Console& console, LiveGames* live = nullptr,
                    const std::string& cpus = {});
// Game `index` (1-based) of the tournament's schedule.
GameResult PlayGame(const TournamentDefinition& tournament, const RunSettings& run, int index,
                    Console& console, LiveGames* live = nullptr);

// The game record of a finished game; `timeSec` is each engine's thinking time, so that a
// replay can run the clocks.
RecordedGame RecordOf(const GameResult& result, const EngineNames& names,
                      const std::vector<int>& timeSec);

// Told of every game filed, with its moves when they were recorded (nullptr otherwise).
class GameObserver {
 public:
  virtual ~GameObserver() = default;
  virtual void Game(const GameResult& result, const RecordedGame* moves) = 0;
};

// Where a tournament's results go besides the results file.
struct TournamentOutput {
  Console* out = nullptr;               // standard output: game lines, scores, standings
  RecordsWriter* records = nullptr;  // the game record file
  GameObserver* observer = nullptr;  // called with the results' lock held
};

// Plays every game not yet finished in `results` (all of them without it), until the SPRT
// (if any) accepts a hypothesis, printing a line per finished game on standard error (and a
// progress bar on a terminal) and the lines for users' tools to `output.out`; each game is
// filed in `results` and `output.records` as it ends. `live` lets an interrupt stop the run.
// With run.cpuSets, each game in flight has a set of its own.
RunSummary RunTournament(const TournamentDefinition& tournament, const RunSettings& run,
                         Console& console, LiveGames* live = nullptr,
                         ResultsFile* results = nullptr, TournamentOutput output = {});

}  // namespace kolvane::runner
