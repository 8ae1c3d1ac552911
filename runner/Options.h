// Command-line options of kolvane-match.
#pragma once

#include <iosfwd>
#include <string>

#include "runner/ConfineOptions.h"

namespace kolvane::runner {

enum class Verbosity : int { kQuiet = 0, kNormal = 1, kVerbose = 2 };

struct RunnerOptions {
  // Tournament
  std::string first;   // engine A: first mover in odd-numbered games
  std::string second;  // engine B
  int games = 1;
  int concurrency = 1;
  int timeSec = 0;  // set from the match-settings defaults
  int noCaptureLimit = 0;
  int delayMs = 0;
  std::string logDir = ".";
  std::string jsonPath;    // empty: no JSON
  std::string resume;      // a results file to go on with; then jsonPath is the same file
  int exitGraceMs = 1000;  // how long an engine may take to exit after its END line
  Verbosity verbosity = Verbosity::kNormal;
  int resourcesAfter = 0;  // print resource use after this many games and at the end; 0: never
  ConfineOptions confine;  // sandbox, limits and CPU sets for the engines

  // Engine check
  std::string check;     // engine to check; empty: play a tournament
  std::string opponent;  // empty: the sample engine found by DefaultOpponent()
  int replyTimeoutMs = 0;
};

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Parses the command line. Returns -1 when the program should go on, otherwise the exit status
// to leave with (0 after --help, kExitUsage after an error, which is written to `err`).
int ParseOptions(int argc, const char* const* argv, RunnerOptions& options, std::ostream& out,
                 std::ostream& err);

// Why `path` cannot be started as an engine, or empty when it can. The trial start runs
// confined as `confine` asks, so an engine to be sandboxed never runs outside the sandbox.
std::string EngineProblem(const std::string& path, const ConfineSpec& confine = {});

// The sample engine to check against: the one built beside this program, or the one in the
// directory of the running binary.
std::string DefaultOpponent();

}  // namespace kolvane::runner
