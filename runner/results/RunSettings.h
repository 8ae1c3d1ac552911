// How one run plays a tournament: apart from what the tournament is, so that a resumed run
// may play it with other threads or grace. The results file keeps them for --resume. Plain
// values only: what acts on them (the console, the CPU sets handed out) belongs to the run.
#pragma once

#include <string>
#include <vector>

#include "runner/console/Verbosity.h"

namespace kolvane::runner {

struct RunSettings {
  int concurrency = 1;
  std::string logDir = ".";
  int exitGraceMs = 1000;  // how long an engine may take to exit after its END line
  Verbosity verbosity = Verbosity::kNormal;
  int reportEvery = 10;    // standings every this many games; 0: only at the end
  int resourcesAfter = 0;  // print resource use after this many games and at the end; 0: never
  std::string jsonPath;    // empty: no results file
  std::string recordsPath;  // empty: no game records
  std::string htmlPath;     // empty: no tournament page
  bool noLogs = false;         // no match logs at all
  std::vector<std::string> cpuSets;  // with --affinity: a CPU list for each game in flight
  std::string startDir;     // the folder the run started in: relative engine paths are from it
};

}  // namespace kolvane::runner
