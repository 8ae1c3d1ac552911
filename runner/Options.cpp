/*
 * Turns argv into a filled RunnerOptions, or into an exit status with the reason written out. The
 * first word picks the path: merge and report have small parsers of their own, and anything else
 * is a match, tournament or engine check. That last path runs in a fixed order of parsing,
 * version, checks and then action, so the log folder is made only after every check has passed.
 * Throughout, -1 means go on and a status of 0 or more means leave.
 */
#include "runner/Options.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <ostream>
#include <utility>

#include "runner/CommandLine.h"
#include "runner/EngineDefinition.h"
#include "runner/OptionChecks.h"
#include "runner/OptionHelp.h"
#include "runner/OutputPaths.h"

#include "KolvaneCommit.h"

namespace kolvane::runner {

// The pieces are joined at compile time, so both macros must expand to string literals.
const char* Version() { return KOLVANE_VERSION " (commit " KOLVANE_COMMIT ")"; }

// The path set at build time wins only while EngineProblem finds nothing against it. Otherwise the
// running binary's own link is read, so /opt/k/kolvane-match gives /opt/k/chess; whether that file
// exists is not checked here. Empty when the link cannot be read.
std::string DefaultOpponent() {
#ifdef KOLVANE_DEFAULT_OPPONENT
  if (EngineProblem(KOLVANE_DEFAULT_OPPONENT).empty()) return KOLVANE_DEFAULT_OPPONENT;
#endif
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return (self.parent_path() / "chess").string();
}

namespace {

// kolvane-match merge FILE... [--json OUT] [--records OUT] [--overwrite]
int ParseMerge(int argc, const char* const* argv, RunnerOptions& o, std::ostream& out,
               std::ostream& err) {
  // The options are bound to fields of `o`, so parsing writes into it even when the line is
  // refused afterwards.
  CLI::App app{
      "kolvane-match merge: one tournament from the results files and game record "
      "files of its shards (--shard K/N)",
      "kolvane-match merge"};
  app.get_formatter()->column_width(kHelpColumn);
  app.add_option("files", o.mergeInputs,
                 "Results files (--json) and game record files (--records) of the shards")
      ->required();
  app.add_option("--json", o.run.jsonPath, "Write the merged results file here");
  app.add_option("--records", o.run.recordsPath, "Write the merged game records here");
  app.add_flag("--overwrite", o.overwrite,
               "Replace outputs that hold results, a journal or game records");
  if (const int status = ParseWords(app, "kolvane-match merge", argc, argv, out, err); status >= 0) {
    return status;
  }
  // An output that was not given is skipped, but one given as '' is refused: the path is empty in
  // both cases, and only the option's count tells them apart.
  for (const auto& [option, path] :
       {std::pair<const char*, std::string>{"--json", o.run.jsonPath}, {"--records", o.run.recordsPath}}) {
    if (app.count(option) > 0 && path.empty()) {
      err << "kolvane-match merge: " << option << " '' is empty; give a file name\n";
      return kExitUsage;
    }
    if (path.empty()) continue;
    if (const std::string p = OutputFileProblem(path); !p.empty()) {
      err << "kolvane-match merge: " << option << " '" << path << "' " << p << "\n";
      return kExitUsage;
    }
  }
  // Set last, so a refused line never turns the merge on.
  o.merge = true;
  return -1;
}

// kolvane-match report RESULTS [--records FILE] --html FILE
int ParseReport(int argc, const char* const* argv, RunnerOptions& o, std::ostream& out,
                std::ostream& err) {
  CLI::App app{
      "kolvane-match report: the tournament page of a finished, resumed or merged "
      "tournament",
      "kolvane-match report"};
  app.get_formatter()->column_width(kHelpColumn);
  app.add_option("results", o.reportResults, "The tournament's results file (--json)")->required();
  // Kept so that its count can tell --records '' from no --records at all, which is allowed.
  auto* reportRecords =
      app.add_option("--records", o.run.recordsPath,
                     "Its game record file (--records), so that the games can be replayed");
  app.add_option("--html", o.run.htmlPath, "Write the page here")->required();
  if (const int status = ParseWords(app, "kolvane-match report", argc, argv, out, err); status >= 0) {
    return status;
  }
  if (reportRecords->count() > 0 && o.run.recordsPath.empty()) {
    err << "kolvane-match report: --records '' is empty; give a file name\n";
    return kExitUsage;
  }
  // required() asks that the words be there, not that they hold anything.
  if (o.reportResults.empty() || o.run.htmlPath.empty()) {
    err << "kolvane-match report: " << (o.reportResults.empty() ? "RESULTS" : "--html")
        << " '' is empty; give a file name\n";
    return kExitUsage;
  }
  if (const std::string p = OutputFileProblem(o.run.htmlPath); !p.empty()) {
    err << "kolvane-match report: --html '" << o.run.htmlPath << "' " << p << "\n";
    return kExitUsage;
  }
  // The page must not replace its own inputs. SameFile also sees through different spellings:
  // results "r.json" and --html "./r.json" are refused when the file exists.
  for (const std::string& input : {o.reportResults, o.run.recordsPath}) {
    if (!input.empty() && SameFile(o.run.htmlPath, input)) {
      err << "kolvane-match report: --html '" << o.run.htmlPath << "' would overwrite '" << input
          << "'\n";
      return kExitUsage;
    }
  }
  o.report = true;
  return -1;
}

// The exit status of a refusal, which is written to `err`.
int Refuse(const Refusal& r, std::ostream& err) {
  // Only kFailed leaves with kExitFailed; the other kinds count as usage errors.
  err << "kolvane-match: " << r.text << "\n";
  if (r.kind == Refusal::Kind::kWords) err << "Run with --help for the options.\n";
  return r.kind == Refusal::Kind::kFailed ? kExitFailed : kExitUsage;
}

// What a run that passed every check does before it starts: the notes, the log folder made
// where missing (as the shard recipes have it).
int Act(const RunnerOptions& o, const std::vector<std::string>& notes, std::ostream& err) {
  for (const std::string& note : notes) err << "kolvane-match: " << note << "\n";
  // An engine check and a run without logs need no log folder.
  if (!o.check.empty() || o.run.noLogs) return -1;
  std::error_code ec;
  // create_directories also returns false, with `ec` clear, when the folder is already there, so
  // only a set `ec` counts as failure.
  if (::access(o.run.logDir.c_str(), F_OK) != 0 &&
      !std::filesystem::create_directories(o.run.logDir, ec) && ec) {
    return Refuse({Refusal::Kind::kRefused,
                   "--log-dir '" + o.run.logDir + "' cannot be made: " + ec.message()},
                  err);
  }
  // Asked once the folder exists, whether it was just made or there before.
  if (std::string p = LogFolderProblem(o.run.logDir, true); !p.empty()) {
    return Refuse({Refusal::Kind::kRefused, std::move(p)}, err);
  }
  return -1;
}

}  // namespace

int ParseOptions(int argc, const char* const* argv, RunnerOptions& o, std::ostream& out,
                 std::ostream& err) {
  // Shifting by one puts the subcommand in the program name's place: "kolvane-match merge a b"
  // arrives as 3 words starting with "merge". The word counts as a subcommand only when it comes
  // first.
  if (argc >= 2 && std::string(argv[1]) == "merge")
    return ParseMerge(argc - 1, argv + 1, o, out, err);
  if (argc >= 2 && std::string(argv[1]) == "report")
    return ParseReport(argc - 1, argv + 1, o, out, err);
  if (argc <= 1) {
    err << kShortUsage;
    return kExitUsage;
  }
  CommandWords words;
  if (const int status = ParseCommandLine(argc, argv, o, words, out, err); status >= 0) {
    return status;
  }
  // Answered before the checks, so --version works without any engines.
  if (words.version) {
    out << "kolvane-match " << Version() << "\n";
    return kExitOk;
  }
  std::vector<std::string> notes;
  // A refusal drops the notes; they are printed by Act only.
  if (const Refusal r = CheckOptions(o, words, notes); r) return Refuse(r, err);
  return Act(o, notes, err);
}

}  // namespace kolvane::runner
