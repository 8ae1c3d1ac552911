// What a run of kolvane-match is to do, as its command line (and a resumed results file)
// settle it: the tournament, how this run plays it, and what only the command line says.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "confine/Confinement.h"
#include "engine/EngineLink.h"
#include "runner/contest/TournamentDefinition.h"
#include "runner/results/RunSettings.h"

namespace kolvane::runner {

struct RunnerOptions {
  TournamentDefinition tournament;
  RunSettings run;

  std::string first;   // engine A: first mover in odd-numbered games
  std::string second;  // engine B
  // The words of each --engine: a path, or cmd=PATH [arg=A]... (ParseEngineWords).
  std::vector<std::vector<std::string>> engineWords;
  std::string enginesFile;  // --engines
  bool seedGiven = false;   // false: drawn at the start of the run
  std::string resume;       // a results file to go on with; then run.jsonPath
  bool overwrite = false;   // a fresh run may replace unfinished results
  // Writable folders that a root runner gives the engine's user before the first game.
  struct HandOver {
    std::string folder;
    FileId id;  // as found when resolved
    uid_t uid;  // the engine's user and group
    gid_t gid;
  };
  std::vector<HandOver> handOver;

  // merge: the results and record files to combine; run.jsonPath and run.recordsPath get
  // the result.
  bool merge = false;
  std::vector<std::string> mergeInputs;
  // report: the page of the tournament in reportResults (with run.recordsPath's moves) to
  // run.htmlPath.
  bool report = false;
  std::string reportResults;

  // Engine check
  std::string check;           // engine to check; empty: play a tournament
  EngineCommand checkCommand;  // how it is started: its program, arguments, directory, env
  std::string opponent;        // empty: the sample engine found by DefaultOpponent()
  int replyTimeoutMs = 0;
  int checkGames = 0;  // whole games against the opponent after the steps; 0: none
};

// An SPRT without --games plays until it decides, or this many games.
constexpr int kSprtGameCap = 100000;

}  // namespace kolvane::runner
