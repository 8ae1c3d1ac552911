#include "runner/ResumeOptions.h"

#include <unistd.h>

#include <filesystem>

#include "runner/OutputPaths.h"
#include "runner/results/ResultsFile.h"

namespace kolvane::runner {

std::string TakeResumedTournament(RunnerOptions& o, const GivenWithResume& given) {
  // Paths given here are from here, whatever folder the run goes on in.
  o.resume = WrittenPath(o.resume);
  if (given.logDir) o.run.logDir = WrittenPath(o.run.logDir);
  if (given.records) o.run.recordsPath = WrittenPath(o.run.recordsPath);
  if (given.json) o.run.jsonPath = WrittenPath(o.run.jsonPath);
  // The tournament is the file's; an option given again must say the same.
  TournamentDefinition file;
  RunSettings fileRun;
  std::string problem;
  if (!ReadResults(
          o.resume, file, fileRun, [](const GameResult&) {}, problem)) {
    return "--resume '" + o.resume + "' cannot be read: " + problem;
  }
  struct Setting {
    const char* option;
    bool isGiven;
    int given, inFile;
  };
  for (const Setting& s :
       {Setting{"--games", given.games, o.tournament.games, file.games},
        Setting{"--time", given.time, o.tournament.timeSec, file.timeSec},
        Setting{"--limit", given.limit, o.tournament.noCaptureLimit, file.noCaptureLimit},
        Setting{"--delay", given.delay, o.tournament.delayMs, file.delayMs}}) {
    if (s.isGiven && s.given != s.inFile) {
      return std::string(s.option) + " " + std::to_string(s.given) +
             " conflicts with the tournament in '" + o.resume + "', which has " +
             std::to_string(s.inFile);
    }
  }
  const std::string& fileFirst = file.engines[0].cmd;
  const std::string& fileSecond = file.engines[1].cmd;
  if (given.first && !SameFile(o.first, fileFirst)) {
    return "--first '" + o.first + "' conflicts with the tournament in '" + o.resume +
                 "', whose first engine is '" + fileFirst + "'";
  }
  if (given.second && !SameFile(o.second, fileSecond)) {
    return "--second '" + o.second + "' conflicts with the tournament in '" + o.resume +
                 "', whose second engine is '" + fileSecond + "'";
  }
  if (given.json && !SameFile(o.run.jsonPath, o.resume)) {
    return "--json '" + o.run.jsonPath + "' conflicts with --resume '" + o.resume +
                 "': the results go on in the same file";
  }
  // The confinement of the first run stays; the command line may only add to it.
  Confinement confine = o.tournament.confine;
  confine.sandbox = confine.sandbox || file.confine.sandbox;
  confine.affinity = confine.affinity || file.confine.affinity;
  if (confine.memoryMb == 0) confine.memoryMb = file.confine.memoryMb;
  if (confine.files == 0) confine.files = file.confine.files;
  if (confine.diskMb == 0) confine.diskMb = file.confine.diskMb;
  if (confine.processes == 0) confine.processes = file.confine.processes;
  confine.readOnly.insert(confine.readOnly.begin(), file.confine.readOnly.begin(),
                          file.confine.readOnly.end());
  // Not part of any game's result: the ratings may be anchored anew.
  const std::string anchor = given.anchor ? o.tournament.anchor : file.anchor;
  o.tournament = file;
  o.tournament.confine = confine;
  o.tournament.anchor = anchor;
  o.seedGiven = true;
  if (!given.concurrency) o.run.concurrency = fileRun.concurrency;
  if (!given.logDir) o.run.logDir = fileRun.logDir;
  if (!given.exitGrace) o.run.exitGraceMs = fileRun.exitGraceMs;
  // The records go on where they went, unless given again.
  if (!given.records) o.run.recordsPath = fileRun.recordsPath;
  o.run.jsonPath = o.resume;
  // Engines given by relative paths (their commands, folders, arguments) mean what they meant
  // where the run started: it goes on there, wherever --resume is given.
  o.run.startDir = fileRun.startDir;
  if (!o.run.startDir.empty() && ::chdir(o.run.startDir.c_str()) != 0) {
    o.run.startDir.clear();  // not on this machine: from here, as the command line says
  }
  return {};
}

}  // namespace kolvane::runner
