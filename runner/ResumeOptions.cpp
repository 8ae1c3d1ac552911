#include "runner/ResumeOptions.h"

#include <unistd.h>

#include <filesystem>
#include <tuple>

#include "runner/OutputPaths.h"
#include "runner/results/ResultsFile.h"

namespace kolvane::runner {

namespace {

// What the command line gives again that the tournament of the file (read from `o.resume`)
// does not say; empty when nothing.
std::string ConflictWith(const RunnerOptions& o, const TournamentDefinition& file,
                         const GivenWithResume& given) {
  const std::string conflicts = " conflicts with the tournament in '" + o.resume + "', which ";
  struct Setting {
    const char* option;
    bool isGiven;
    int given, inFile;
  };
  // Limits are off at 0, which no option takes: a limit is given when it is on.
  const TournamentDefinition& line = o.tournament;
  const Confinement &c = line.confine, &fc = file.confine;
  for (const Setting& s :
       {Setting{"--games", given.games, line.games, file.games},
        Setting{"--time", given.time, line.timeSec, file.timeSec},
        Setting{"--limit", given.limit, line.noCaptureLimit, file.noCaptureLimit},
        Setting{"--delay", given.delay, line.delayMs, file.delayMs},
        Setting{"--handshake-timeout", given.handshakeTimeout, line.handshakeTimeoutMs,
                file.handshakeTimeoutMs},
        Setting{"--engine-memory", c.memoryMb > 0, c.memoryMb, fc.memoryMb},
        Setting{"--engine-files", c.files > 0, c.files, fc.files},
        Setting{"--engine-disk", c.diskMb > 0, c.diskMb, fc.diskMb},
        Setting{"--engine-processes", c.processes != 0, c.processes, fc.processes}}) {
    if (s.isGiven && s.given != s.inFile) {
      // kNoProcessLimit is what "--engine-processes 0" sets.
      const auto shown = [](int v) { return std::to_string(v == kNoProcessLimit ? 0 : v); };
      return std::string(s.option) + " " + shown(s.given) + conflicts +
             (s.inFile == 0 ? std::string("has none") : "has " + shown(s.inFile));
    }
  }
  for (const auto& [option, isGiven, inFile] :
       {std::tuple<const char*, bool, bool>{"--sandbox", c.sandbox, fc.sandbox},
        {"--affinity", c.affinity, fc.affinity},
        {"--whole-replies", line.wholeReplies, file.wholeReplies},
        {"--stderr-logs", line.stderrLogs, file.stderrLogs}}) {
    if (isGiven && !inFile) return std::string(option) + conflicts + "is played without it";
  }
  if (!line.title.empty() && line.title != file.title) {
    return "--title '" + line.title + "'" + conflicts +
           (file.title.empty() ? std::string("has none") : "has '" + file.title + "'");
  }
  if (!c.readOnly.empty() && c.readOnly != fc.readOnly) {
    std::string has;
    for (const std::string& p : fc.readOnly) has += (has.empty() ? "'" : ", '") + p + "'";
    return "--sandbox-ro" + conflicts + "shows " + (has.empty() ? "none" : has) +
           " read-only";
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
  return {};
}

// The tournament of the file taken into `o`, with the settings of its run where the command
// line gives none; the run goes on in the folder it started in.
void TakeOver(RunnerOptions& o, const TournamentDefinition& file, const RunSettings& fileRun,
              const GivenWithResume& given) {
  // Who a root runner runs sandboxed engines as is this machine's, not the tournament's.
  const std::string user = o.tournament.confine.user;
  // Not part of any game's result: the ratings may be anchored anew.
  const std::string anchor = given.anchor ? o.tournament.anchor : file.anchor;
  o.tournament = file;
  o.tournament.confine.user = user;
  o.tournament.anchor = anchor;
  o.seedGiven = true;
  if (!given.concurrency) o.run.concurrency = fileRun.concurrency;
  if (!given.logDir) o.run.logDir = fileRun.logDir;
  if (!given.exitGrace) o.run.exitGraceMs = fileRun.exitGraceMs;
  // No logs stays so unless a log folder is given.
  if (!given.noLogs && !given.logDir) o.run.noLogs = fileRun.noLogs;
  if (!given.verbosity) o.run.verbosity = fileRun.verbosity;
  // The records go on where they went, unless given again.
  if (!given.records) o.run.recordsPath = fileRun.recordsPath;
  o.run.jsonPath = o.resume;
  // Engines given by relative paths (their commands, folders, arguments) mean what they meant
  // where the run started: it goes on there, wherever --resume is given.
  o.run.startDir = fileRun.startDir;
  if (!o.run.startDir.empty() && ::chdir(o.run.startDir.c_str()) != 0) {
    o.run.startDir.clear();  // not on this machine: from here, as the command line says
  }
}

}  // namespace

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
  if (std::string conflict = ConflictWith(o, file, given); !conflict.empty()) return conflict;
  TakeOver(o, file, fileRun, given);
  return {};
}

std::string PlaceChange(const EngineDefinition& e) {
  const EngineDefinition::Kept& k = e.kept;
  if (k.folder.empty()) return {};
  const Confinement& c = e.confine;
  const std::string was = "; the tournament started with ";
  if (c.folder.empty()) return "its folder cannot be found" + was + k.folder;
  if (c.program != k.program) {
    return "its program is now " + c.program + was + k.program +
           " (a link put in its place leads elsewhere)";
  }
  const auto id = [](const FileId& f) {
    return "(device " + std::to_string(f.dev) + ", inode " + std::to_string(f.ino) + ")";
  };
  if (c.folder != k.folder || c.folderId != k.folderId) {
    return "its folder is now " + c.folder + " " + id(c.folderId) + was + k.folder + " " +
           id(k.folderId);
  }
  if (!c.writable && c.programId != k.programId) {
    return "its program " + c.program + " is now another file " + id(c.programId) + was +
           "the file " + id(k.programId);
  }
  return {};
}

}  // namespace kolvane::runner
