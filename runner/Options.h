// Command-line options of kolvane-match.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "engine/EngineLink.h"
#include <memory>

#include "confine/Confinement.h"
#include "confine/CpuSets.h"
#include "runner/EngineDefinition.h"
#include "runner/contest/Schedule.h"
#include "runner/contest/Sprt.h"

namespace kolvane::runner {

enum class Verbosity : int { kQuiet = 0, kNormal = 1, kVerbose = 2 };

struct RunnerOptions {
  // Tournament
  std::string first;                     // engine A: first mover in odd-numbered games
  std::string second;                    // engine B
  std::vector<std::string> enginePaths;  // --engine, in order, every word of every one
  // The words of each --engine: a path, or cmd=PATH [arg=A]... (ParseEngineSpec).
  std::vector<std::vector<std::string>> engineSpecs;
  std::string enginesFile;  // --engines
  // The tournament's engines in order, from whichever form was given; empty in callers that
  // set only first and second (EnginesOf fills them in).
  std::vector<EngineDefinition> engines;
  Format format = Format::kRoundRobin;
  int games = 1;         // per pairing
  int reportEvery = 10;  // standings every this many games; 0: only at the end
  bool sprtOn = false;
  SprtSettings sprt;
  std::string anchor;  // the engine whose rating is 0; empty: the ratings average 0
  uint64_t seed = 0;
  bool seedGiven = false;   // false: drawn at the start of the run
  std::string recordsPath;  // empty: no game records
  int maxMoves = 0;         // 0: no move limit
  int shard = 1;            // this run plays the game pairs p with p mod shards = shard - 1
  int shards = 1;
  // merge: the results and record files to combine; jsonPath and recordsPath get the result.
  bool merge = false;
  std::vector<std::string> mergeInputs;
  int concurrency = 1;
  int timeSec = 0;  // set from the match-settings defaults
  int noCaptureLimit = 0;
  int delayMs = 0;
  std::string logDir = ".";
  std::string jsonPath;        // empty: no JSON
  std::string htmlPath;        // empty: no tournament page
  // report: the page of the tournament in reportResults (with recordsPath's moves) to htmlPath.
  bool report = false;
  std::string reportResults;
  std::string resume;          // a results file to go on with; then jsonPath is the same file
  int exitGraceMs = 1000;      // how long an engine may take to exit after its END line
  int handshakeTimeoutMs = 0;  // how long NAME and ARRAY are awaited; set from the match's default
  bool wholeReplies = false;   // a reply is read up to its line feed (EngineLink)
  bool noLogs = false;         // no match logs at all
  Verbosity verbosity = Verbosity::kNormal;
  int resourcesAfter = 0;  // print resource use after this many games and at the end; 0: never
  Confinement confine;  // sandbox, limits and CPU sets for every engine
  std::shared_ptr<CpuSets> cpuSets;  // with --affinity: hands out a game's CPUs

  // Engine check
  std::string check;           // engine to check; empty: play a tournament
  EngineCommand checkCommand;  // how it is started: its program, arguments, directory, env
  std::string opponent;        // empty: the sample engine found by DefaultOpponent()
  int replyTimeoutMs = 0;
};

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// An SPRT without --games plays until it decides, or this many games.
constexpr int kSprtGameCap = 100000;

// Parses the command line. Returns -1 when the program should go on, otherwise the exit status
// to leave with (0 after --help, kExitUsage after an error, which is written to `err`).
int ParseOptions(int argc, const char* const* argv, RunnerOptions& options, std::ostream& out,
                 std::ostream& err);

// Why `path` cannot be started as an engine, or empty when it can. The trial start runs
// confined as `confine` asks, so an engine to be sandboxed never runs outside the sandbox.
std::string EngineProblem(const std::string& path, const Confinement& confine = {});
// The same for a whole command: arguments, working directory and environment.
std::string EngineProblem(const EngineCommand& command, const Confinement& confine = {});

// The engines of `o`: its list, or --first and --second.
std::vector<EngineDefinition> EnginesOf(const RunnerOptions& o);
// The schedule of `o`'s tournament.
Schedule ScheduleOf(const RunnerOptions& o);
// The command that starts `engine` for a game of pair seed `seed`.
EngineCommand CommandOf(const EngineDefinition& engine, uint64_t seed);

// The version this program prints.
const char* Version();

// The sample engine to check against: the one built beside this program, or the one in the
// directory of the running binary.
std::string DefaultOpponent();

}  // namespace kolvane::runner
