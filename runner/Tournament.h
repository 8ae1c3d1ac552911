// The games of a tournament on as many threads as asked, each with its own view.
#pragma once

#include "runner/console/Console.h"
#include "runner/contest/Contest.h"
#include "runner/results/GameRecords.h"
#include "runner/LiveGames.h"
#include "runner/Options.h"
#include "runner/results/ResultsFile.h"
#include "runner/contest/Stats.h"

namespace kolvane::runner {

// A game the runner's own trouble spoiled is played again this often before it is counted
// as not finished.
constexpr int kReplaysOnRunnerFault = 2;

// Plays one scheduled game. With `live`, the game can be interrupted, and is not started
// once the run is stopping.
GameRecord PlayGame(const RunnerOptions& options, const ScheduledGame& game, Console& console,
                    LiveGames* live = nullptr);
// Game `index` (1-based) of the options' schedule.
GameRecord PlayGame(const RunnerOptions& options, int index, Console& console,
                    LiveGames* live = nullptr);

// Told of every game filed, with its moves when they were recorded (nullptr otherwise).
class GameObserver {
 public:
  virtual ~GameObserver() = default;
  virtual void Game(const GameRecord& record, const RecordedGame* moves) = 0;
};

// Where a tournament's results go besides the results file.
struct TournamentOutput {
  Console* out = nullptr;               // standard output: game lines, scores, standings
  GameRecordWriter* records = nullptr;  // the game record file
  GameObserver* observer = nullptr;     // called with the results' lock held
};

struct TournamentResult {
  EngineNames names;
  Tally tally;  // every game on file, those of an earlier run that is resumed included
  std::vector<Standing> standings;
  std::vector<PairingTally> pairings;
  FieldSummary field;  // endings by engine, repeated games, the ratings' anchor
  bool sprtOn = false;
  SprtReport sprt;
  int totalGames = 0;
  uint64_t seed = 0;
  double seconds = 0;
  bool interrupted = false;    // stopped before every game was played
  bool recordsFailed = false;  // a game record could not be written
};

// Plays every game not yet finished in `results` (all of them without it), until the SPRT
// (if any) accepts a hypothesis, printing a line per finished game on standard error (and a
// progress bar on a terminal) and the lines for users' tools to `output.out`; each game is
// filed in `results` and `output.records` as it ends. `live` lets an interrupt stop the run.
TournamentResult RunTournament(const RunnerOptions& options, Console& console,
                               LiveGames* live = nullptr, ResultsFile* results = nullptr,
                               TournamentOutput output = {});

// The standings text of a result, as printed at the end.
std::string FinalText(const TournamentResult& result);

}  // namespace kolvane::runner
