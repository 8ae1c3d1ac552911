// kolvane-match: headless matches and tournaments between engines, and an engine check.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>

#include "confine/Confinement.h"
#include "engine/EngineLink.h"
#include "runner/DescriptorLimit.h"
#include "runner/EngineCheck.h"
#include "runner/LiveGames.h"
#include "runner/LivePage.h"
#include "runner/Options.h"
#include "runner/ReportCommand.h"
#include "runner/results/RecordsFile.h"
#include "runner/StopSignals.h"
#include "runner/Tournament.h"
#include "runner/console/Console.h"
#include "runner/console/Plural.h"
#include "runner/console/Printable.h"
#include "runner/console/StandardStreams.h"
#include "runner/results/Merge.h"
#include "runner/results/RecordsRepair.h"
#include "runner/results/ResultsFile.h"
#include "runner/results/RunFiles.h"

namespace {

using namespace kolvane::runner;

const char* SignalName(int signo) {
  switch (signo) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

// Whether both descriptors are one terminal.
bool SameTerminal(int a, int b) {
  struct stat sa{}, sb{};
  return ::isatty(a) == 1 && ::isatty(b) == 1 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 &&
         sa.st_rdev == sb.st_rdev;
}

int Check(const RunnerOptions& options) {
  // Nothing to finish in order: a signal ends the check at once, engines killed.
  StopSignals signals(
      [](int signo) {
        KillChildGroups();
        ::_exit(128 + signo);
      },
      {});
  int status = RunEngineCheck(options, std::cout);
  if (!(std::cout << std::flush)) status = kExitFailed;
  return status;
}

// What a run writes besides the terminal, in the order it is opened and let go of.
struct RunOutputs {
  RunFiles files;
  std::unique_ptr<ResultsFile> results;
  RecordsWriter records;
  std::unique_ptr<LivePage> page;
};

// A resumed run's records file brought up to date from the results' journal before it grows;
// false when it cannot be, said on `console`.
bool RepairRecords(const RunnerOptions& options, ResultsFile& results, Console& console) {
  ResultsFile::RecordsRepair repair;
  if (std::string error; !results.BringRecordsUpToDate(options.run.recordsPath, repair, error)) {
    console.Line("kolvane-match: --records '" + Printable(options.run.recordsPath) + "' " +
                 Printable(error));
    return false;
  }
  if (options.run.verbosity != Verbosity::kQuiet && repair.dropped + repair.added > 0) {
    console.Line("kolvane-match: " + Printable(options.run.recordsPath) +
                 " brought up to date from the results: " + std::to_string(repair.dropped) +
                 " lines left out (cut short, twice, superseded, or of games to be played "
                 "again), " +
                 std::to_string(repair.added) + " taken from the journal");
  }
  if (repair.missing > 0) {
    console.Line("kolvane-match: " + Plural(repair.missing, "finished game") +
                 (repair.missing == 1 ? " has" : " have") +
                 " no game record (played before --records was given, or its record was lost)");
  }
  return true;
}

// Every output opened and checked against the others before any game; false once one is
// refused, said on `console`.
bool OpenOutputs(const RunnerOptions& options, Console& console, RunOutputs& out) {
  // Every file of the run known by what it is before any of them is touched.
  if (std::string error; !out.files.Open(options.run, error)) {
    console.Line("kolvane-match: " + error);
    return false;
  }
  const bool resuming = !options.resume.empty();
  if (resuming && !options.run.recordsPath.empty()) {
    // Before the results are written again: a records file that is not this tournament's
    // refuses the run and is left as it is.
    if (std::string error; !CheckRecordsFile(options.resume, options.run.recordsPath, error)) {
      console.Line("kolvane-match: --records '" + Printable(options.run.recordsPath) + "' " +
                   Printable(error));
      return false;
    }
  }
  if (!options.run.jsonPath.empty()) {
    out.results = std::make_unique<ResultsFile>(options.tournament, options.run);
    if (std::string error; !out.results->Open(resuming, error)) {
      console.Line("kolvane-match: --json '" + Printable(options.run.jsonPath) +
                   "' cannot be written: " + Printable(error));
      return false;
    }
  }
  if (!options.run.recordsPath.empty()) {
    // The records file is a view of the journal: brought up to date before it grows.
    if (out.results != nullptr && resuming && !RepairRecords(options, *out.results, console)) {
      return false;
    }
    // Emptied only on a fresh run: resuming, the games already played keep their lines.
    std::string error;
    const int fd = out.files.OpenRecords(!resuming, error);
    if (fd < 0) {
      console.Line("kolvane-match: " + error);
      return false;
    }
    out.records.Adopt(fd);
  }
  if (!options.run.htmlPath.empty()) {
    out.page = std::make_unique<LivePage>(options, options.run.htmlPath,
                                          [&console](const std::string& line) { console.Line(line); });
    std::string error;
    if (!out.page->LoadEarlier(error) || !out.page->Start(error)) {
      console.Line("kolvane-match: --html '" + Printable(options.run.htmlPath) +
                   "' cannot be written: " + Printable(error));
      return false;
    }
  }
  return true;
}

// The folders the engine user is to write, handed to it: the last step before the first game,
// so that a refused run has changed no owner. `takeBack` gets a line for each folder whose
// owner changed, saying how to give it back; false when one cannot be handed over.
bool HandOverFolders(const RunnerOptions& options, Console& console,
                     std::vector<std::string>& takeBack) {
  for (const auto& [folder, id, uid, gid] : options.handOver) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) st = {};
    if (std::string error = kolvane::HandOver(folder, uid, gid, id); !error.empty()) {
      console.Line("kolvane-match: " + Printable(error));
      return false;
    }
    if (st.st_uid != uid || st.st_gid != gid) {
      takeBack.push_back(Printable(folder) + " is the engine user's now; " +
                         Printable(kolvane::TakeBackCommand(folder, st.st_uid, st.st_gid)) +
                         " gives it back");
    }
  }
  return true;
}

// The games, then their summary on standard output. False when the summary could not be
// written there.
bool PlayGames(const RunnerOptions& options, Console& console, LiveGames& live,
               const StopSignals& signals, RunOutputs& outputs, RunSummary& result) {
  // Standard output gets its lines through a writer of its own, so a slow reader never holds
  // up a game; on the terminal of standard error, through that one's, below the bar.
  std::optional<Console> out;
  if (SameTerminal(STDOUT_FILENO, STDERR_FILENO)) {
    out.emplace(console, STDOUT_FILENO);
  } else {
    out.emplace(false, STDOUT_FILENO);
  }
  result = RunTournament(options.tournament, options.run, console, &live, outputs.results.get(),
                         {&*out, outputs.records.IsOpen() ? &outputs.records : nullptr,
                          outputs.page.get()});
  // Every link has ended its engine: what is left are helpers that left their engine's group.
  EndLeftovers();
  std::string text = FinalText(result);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  out->Line(text);
  // A slow reader of standard output (a pager, a paused pipe) is waited for; only a signal
  // that comes meanwhile ends the wait.
  const int signalBefore = signals.First();
  if (!out->FlushUntil([&] { return signals.First() != signalBefore; }) || out->Broken()) {
    console.Line("kolvane-match: the summary could not be written to standard output");
    return false;
  }
  return true;
}

// The results file closed and the page finished, as the run ended (interrupted, or stopped by
// a signal by then); false when either could not be written, said on `console` with what is on
// disk.
bool CloseOutputs(const RunnerOptions& options, const RunSummary& result,
                  const StopSignals& signals, Console& console, RunOutputs& outputs) {
  bool ok = true;
  if (outputs.results != nullptr) {
    // The journal holds the records the file lost: kept, so that --resume gives them back.
    const bool keepJournal = result.recordsFailed;
    if (std::string error; !outputs.results->Close(error, keepJournal)) {
      // What is on disk, truthfully: the journal may hold fewer games than were played.
      const int held = outputs.results->GamesInJournal(), filed = outputs.results->GamesFiled();
      std::string saved = Printable(JournalPath(options.run.jsonPath)) + " holds " +
                          (held == filed ? "every game filed (" + std::to_string(held) + ")"
                                         : std::to_string(held) + " of the " +
                                               std::to_string(filed) + " games filed");
      console.Line("kolvane-match: the results could not be written to " +
                   Printable(options.run.jsonPath) + ": " + Printable(error) + "; " + saved +
                   ", and " + Printable(options.run.jsonPath) + " its last whole version");
      ok = false;
    } else if (keepJournal) {
      console.Line("kolvane-match: " + Printable(JournalPath(options.run.jsonPath)) +
                   " is kept: it holds the game records " + Printable(options.run.recordsPath) +
                   " lacks; --resume " + Printable(options.run.jsonPath) + " puts them back");
    }
  }
  if (outputs.page != nullptr) {
    if (std::string error; !outputs.page->Finish(result.interrupted || signals.First() != 0, error)) {
      console.Line("kolvane-match: the page could not be written to " +
                   Printable(options.run.htmlPath) + ": " + Printable(error));
      ok = false;
    }
  }
  return ok;
}

int Play(RunnerOptions& options) {
  std::string warning;
  options.run.concurrency = FitConcurrencyToDescriptors(options.run.concurrency, warning);
  Console console(options.run.verbosity != Verbosity::kQuiet && ::isatty(STDERR_FILENO) == 1);
  if (!warning.empty()) console.Line(warning);
  LiveGames live;
  StopSignals signals([&live](int) { live.StopAll(); },
                      std::string(console.ClearBarBytes()) +
                          "kolvane-match: stopped at once; the games in flight are lost\n");

  if (!options.seedGiven && options.run.verbosity != Verbosity::kQuiet) {
    console.Line("kolvane-match: seed " + std::to_string(options.tournament.seed) +
                 " (repeat this run with --seed " + std::to_string(options.tournament.seed) + ")");
  }
  RunOutputs outputs;
  if (!OpenOutputs(options, console, outputs)) return kExitUsage;
  std::vector<std::string> takeBack;
  if (!HandOverFolders(options, console, takeBack)) return kExitFailed;

  int status = kExitOk;
  RunSummary result;
  if (!PlayGames(options, console, live, signals, outputs, result)) status = kExitFailed;
  for (const std::string& line : takeBack) console.Line("kolvane-match: " + line);
  if (result.tally.failed > 0) status = kExitFailed;
  if (result.recordsFailed) {
    console.Line("kolvane-match: some game records could not be written to " +
                 Printable(options.run.recordsPath));
    status = kExitFailed;
  }
  if (!CloseOutputs(options, result, signals, console, outputs)) status = kExitFailed;
  if (const int signo = signals.First(); signo != 0) {
    std::string text = std::string("kolvane-match: stopped by ") + SignalName(signo) + "; " +
                       std::to_string(result.tally.games - result.tally.failed) + " of " +
                       Plural(result.totalGames, "game") + " finished";
    if (!options.run.jsonPath.empty()) {
      text += "; go on with --resume " + Printable(options.run.jsonPath);
    }
    console.Line(text);
    return 128 + signo;
  }
  if (result.tally.failed > 0) {
    console.Line("kolvane-match: " + Plural(result.tally.failed, "game") +
                 " could not be finished by the runner");
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file, and before any thread: every thread inherits the mask.
  OpenStandardStreams();
  // Processes of the same user without CAP_SYS_PTRACE (an unsandboxed engine of a runner that
  // is not root) can then neither trace the runner nor open its descriptors through /proc
  // (its terminal, its results). A root engine still can: it has the runner's rights.
  ::prctl(PR_SET_DUMPABLE, 0);
  StopSignals::Block();
  // Writes to engines that have gone must fail, not end the runner.
  kolvane::IgnoreSigPipe();

  // What a runner killed with -9 left where no cgroup held it, before this one marks its own.
  EndHelpersOfGoneRuns();
  MarkRun();
  // Even the probe starts of the option checks may leave helpers that leave their group.
  CollectOrphans();
  // Those helpers are reaped as they end, not at the end of the run.
  const kolvane::OrphanReaper reaper;

  RunnerOptions options;
  int status = -1;
  {
    // Reading options and files may take a while (a slow disk, an engine probed at start):
    // a stop signal meanwhile ends the runner at once, probes killed. One that comes after
    // stays pending for the stop handler of the run.
    const StopSignals early(
        [](int signo) {
          KillChildGroups();
          ::_exit(128 + signo);
        },
        {});
    status = ParseOptions(argc, argv, options, std::cout, std::cerr);
  }
  if (status < 0 && options.merge) {
    // A merge starts no engine: a stop signal may end it as it ends any program.
    StopSignals::Unblock();
    status = RunMerge({options.mergeInputs, options.run.jsonPath, options.run.recordsPath,
                       options.overwrite},
                      std::cout, std::cerr);
    std::cout.flush();
  } else if (status < 0 && options.report) {
    StopSignals::Unblock();
    status = RunReport(options, std::cerr);
  } else if (status < 0) {
    status = options.check.empty() ? Play(options) : Check(options);
  }
  EndLeftovers();
  return status;
}
