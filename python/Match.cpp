/*
 * Plays one game by building a two-engine tournament definition in memory and passing it to the
 * runner's PlayGame. Names are assigned first, then the engines are resolved, and after the game
 * its result becomes a record line. A step that fails returns false before recordLine is written.
 */
#include "python/Match.h"

#include "match/GameRecordFile.h"
#include "runner/EngineDefinition.h"
#include "runner/Tournament.h"
#include "runner/results/TournamentRecords.h"

namespace kolvane::python {

bool PlayMatch(const std::array<MatchSide, 2>& sides, const MatchSettings& s,
               std::string& recordLine, std::string& error, runner::LiveGames* live) {
  using namespace runner;
  TournamentDefinition t;
  for (const MatchSide& side : sides) {
    EngineDefinition e;
    e.cmd = side.cmd;
    e.name = side.name;
    e.named = !side.name.empty();
    e.args = side.args;
    e.dir = side.dir;
    e.env = side.env;
    e.timeSec = side.timeSec;
    t.engines.push_back(std::move(e));
  }
  // Runs before the loop below because its error message identifies the engine by name.
  if (!AssignNames(t.engines, error)) return false;
  for (std::size_t i = 0; i < 2; ++i) {
    EngineDefinition& e = t.engines[i];
    // A relay skips ResolveEngine and takes its cmd as the program unchanged; for other engines an
    // empty string from ResolveEngine means success.
    if (sides[i].relay) {
      e.program = e.cmd;
    } else if (const std::string problem = ResolveEngine(e); !problem.empty()) {
      error = "engine '" + e.name + "' (" + e.cmd + "): " + problem;
      return false;
    }
  }
  t.games = 1;
  t.timeSec = s.timeSec;
  t.noCaptureLimit = s.noCaptureLimit;
  t.maxMoves = s.maxMoves;
  t.seed = s.seed;
  // Zero or a negative value leaves the definition's own default in place.
  if (s.handshakeTimeoutMs > 0) t.handshakeTimeoutMs = s.handshakeTimeoutMs;
  t.wholeReplies = s.wholeReplies;

  RunSettings run;
  run.logDir = s.logDir;
  run.noLogs = s.logDir.empty();
  run.exitGraceMs = s.exitGraceMs;
  run.verbosity = Verbosity::kQuiet;

  ScheduledGame game;
  game.index = 1;
  game.pair = 1;
  game.gameInPairing = 1;
  // These index t.engines, which was filled in the order of sides, so sides[0] is the first
  // engine.
  game.firstEngine = 0;
  game.secondEngine = 1;
  game.seed = s.seed;

  GameResult result;
  {
    Console console(false);
    result = PlayGame(t, run, game, console, live);
  }
  // Only kFailed is an error here; a game with another ending goes on to be recorded.
  if (result.ending == Ending::kFailed) {
    error = "the game could not be finished: " + result.failure;
    return false;
  }
  EngineNames names = NamesOf(t);
  for (std::size_t i = 0; i < 2; ++i) {
    // The relay and its socket are how the function plays, not what plays.
    if (sides[i].relay) {
      names.path[i].clear();
      names.args[i].clear();
    }
  }
  // Clocks and confinement as the runner's records carry them.
  const TournamentRecords records(t);
  RecordedGame recorded = RecordOf(result, names, records.TimeSec());
  records.Stamp(recorded, result.firstEngine, result.secondEngine);
  recordLine = FormatRecordLine(recorded);
  return true;
}

}  // namespace kolvane::python
