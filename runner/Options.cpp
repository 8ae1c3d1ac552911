#include "runner/Options.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <random>

#include "base/Utf8.h"
#include "confine/ConfinedEngine.h"
#include "confine/CgroupPlace.h"
#include "confine/ConfinementOptions.h"
#include "confine/CpuSets.h"
#include "confine/Sandbox.h"
#include "engine/EngineLink.h"
#include "engine/Protocol.h"
#include "match/KolvaneView.h"
#include "match/Settings.h"
#include "runner/EngineDefinition.h"
#include "runner/EngineWords.h"
#include "runner/OptionHelp.h"
#include "runner/OutputPaths.h"
#include "runner/ResumeOptions.h"
#include "runner/console/Plural.h"
#include "runner/console/Printable.h"
#include "runner/results/ResultsFile.h"

#include "KolvaneCommit.h"

namespace kolvane::runner {

namespace {

constexpr int kMaxGames = static_cast<int>(kGamesBounds.hi);
constexpr int kMinReplyTimeoutMs = 100;
constexpr int kMaxReplyTimeoutMs = 3599000;
constexpr int kDefaultReplyTimeoutMs = 10000;


// Whole numbers as people write them: decimal digits only, so "010" is ten and "0x10" or
// "1e3" are refused instead of being read as octal, hex or floating point. The text handed on
// has no leading zeros, so nothing downstream reads it another way.
CLI::Validator DecimalIn(int lo, int hi) {
  return CLI::Validator(
      [lo, hi](std::string& text) -> std::string {
        std::size_t digitsAt = text.size() > 1 && text[0] == '-' ? 1 : 0;
        const bool digits = text.size() > digitsAt &&
                            text.find_first_not_of("0123456789", digitsAt) == std::string::npos;
        if (!digits) {
          return "'" + text + "' is not a plain decimal integer (digits only, such as 10)";
        }
        const std::size_t nonZero = text.find_first_not_of('0', digitsAt);
        const std::string magnitude = nonZero == std::string::npos ? "0" : text.substr(nonZero);
        const bool negative = digitsAt == 1 && magnitude != "0";
        const std::string range =
            " not in range " + std::to_string(lo) + " to " + std::to_string(hi);
        if (magnitude.size() > 9) return "Value " + text + range;
        const long value = (negative ? -1 : 1) * std::stol(magnitude);
        if (value < lo || value > hi) return "Value " + text + range;
        text = std::to_string(value);
        return {};
      },
      "INT in [" + std::to_string(lo) + " - " + std::to_string(hi) + "]");
}

CLI::Validator RangeOf(IntRange r) { return DecimalIn(r.lo, r.hi); }

// A count of games at once, or "auto": one for every CPU this process may run on.
CLI::Validator ConcurrencyIn(Bounds b) {
  const CLI::Validator decimal = DecimalIn(static_cast<int>(b.lo), static_cast<int>(b.hi));
  return CLI::Validator(
      [decimal, b](std::string& text) -> std::string {
        if (text == "auto") {
          cpu_set_t cpus;
          CPU_ZERO(&cpus);
          const long count = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
          text = std::to_string(std::clamp<long>(count, static_cast<long>(b.lo), static_cast<long>(b.hi)));
        }
        std::string problem = decimal(text);
        if (!problem.empty()) problem += ", or auto for one game at once for every CPU";
        return problem;
      },
      "INT in [" + std::to_string(b.lo) + " - " + std::to_string(b.hi) + "] or auto");
}
CLI::Validator DecimalIn(Bounds b) {
  return DecimalIn(static_cast<int>(b.lo), static_cast<int>(b.hi));
}

constexpr uint64_t kMaxSeed = kSeedBounds.hi;

// A seed in decimal digits, 0 to kMaxSeed; false when it is not one.
bool ParseSeed(const std::string& text, uint64_t& seed) {
  if (text.empty() || text.size() > 19 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  seed = std::stoull(text);
  return seed <= kMaxSeed;
}

// "K/N" in decimal digits, 1 <= K <= N <= kMaxGames.
bool ParseShard(const std::string& text, int& shard, int& shards) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  const std::string k = text.substr(0, slash), n = text.substr(slash + 1);
  for (const std::string& part : {k, n}) {
    if (part.empty() || part.size() > 7 ||
        part.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
  }
  shard = std::stoi(k);
  shards = std::stoi(n);
  return shard >= 1 && shard <= shards && shards <= kShardsBounds.hi;
}

// Every long option name of `app`, with its dashes.
std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* opt : app.get_options()) {
    for (const std::string& n : opt->get_lnames()) names.push_back("--" + n);
  }
  return names;
}

// The message of a command line CLI11 refused, in the runner's words: an unknown option by
// name with the nearest, a word that belongs to no option, an option given twice or without
// its value.
std::string ParseErrorText(const CLI::ParseError& e, const CLI::App& app, int argc,
                           const char* const* argv, const std::vector<std::string>& subcommands) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const std::string unknown = UnknownOptionMessage(args, OptionNames(app)); !unknown.empty())
    return unknown;
  // By type: CLI11 may name an ExtrasError after the program.
  const char* kind = dynamic_cast<const CLI::ExtrasError*>(&e)        ? "ExtrasError"
                     : dynamic_cast<const CLI::ArgumentMismatch*>(&e) ? "ArgumentMismatch"
                     : dynamic_cast<const CLI::ExcludesError*>(&e)    ? "ExcludesError"
                                                                      : "";
  return CommandLineProblem(kind, e.what(), args, subcommands);
}

uint64_t DrawSeed() {
  std::random_device device;
  return (static_cast<uint64_t>(device()) << 16 ^ device()) % 1000000000ULL;
}


}  // namespace

namespace {

// Where an engine lives, whether sandboxed (kept when it was resolved) or not.
EnginePlace PlaceOf(const EngineDefinition& e) {
  if (!e.confine.folder.empty()) return {e.confine.program, e.confine.folder};
  const EngineCommand command{e.program, e.args, e.dir, e.env};
  return {ResolveProgram(command), EngineFolder(command)};
}

// What the sandbox shows an engine is its own: its folder holds no other engine and none of
// the run's outputs, and a writable one nothing that is not the entry's. The writable folders
// a root runner hands to the engine user go to `handOver`, to be handed over once every check
// has passed. Empty when every folder is fine.
std::string ShownFoldersProblem(const RunnerOptions& o,
                                std::vector<RunnerOptions::HandOver>& handOver) {
  const TournamentDefinition& t = o.tournament;
  std::vector<std::string> outputs;
  if (!o.run.noLogs) outputs.push_back(o.run.logDir);
  for (const std::string& file : {o.run.jsonPath, o.run.recordsPath, o.run.htmlPath}) {
    if (file.empty()) continue;
    const std::string parent = std::filesystem::path(file).parent_path().string();
    outputs.push_back(parent.empty() ? "." : parent);
  }
  for (std::size_t i = 0; i < t.engines.size(); ++i) {
    const EngineDefinition& e = t.engines[i];
    if (!(e.confine.sandbox || t.confine.sandbox)) continue;
    std::vector<EnginePlace> others;
    for (std::size_t j = 0; j < t.engines.size(); ++j) {
      if (j == i) continue;
      if (EnginePlace place = PlaceOf(t.engines[j]); !place.folder.empty()) {
        others.push_back(std::move(place));
      }
    }
    if (!e.confine.writable) {
      if (const std::string p = ShownFolderProblem(e.confine.folder, e.confine.program, others,
                                                   outputs);
          !p.empty()) {
        return "engine '" + e.name + "': its folder cannot be shown to it: " + p;
      }
      continue;
    }
    // Each engine's own user where it has one.
    const Confinement c = Combine(t.confine, e.confine);
    if (const std::string p = WritableProblem(e.confine.folder, others, outputs, c.uid);
        !p.empty()) {
      return "engine '" + e.name + "': \"writable\" refused: " + p;
    }
    if (c.uid != static_cast<uid_t>(-1)) {
      handOver.push_back({e.confine.folder, e.confine.folderId, c.uid, c.gid});
    }
  }
  return {};
}

// A root runner without --engine-user: each engine a uid of its own, from a block that owns
// no file in the folders the sandboxes show. Empty when settled, else the reason.
std::string SettleEntryUsers(TournamentDefinition& t) {
  if (!t.confine.ownUsers) return {};
  std::vector<std::string> shown = t.confine.readOnly;
  for (const EngineDefinition& e : t.engines) {
    shown.push_back(e.confine.folder);
    shown.insert(shown.end(), e.confine.readOnly.begin(), e.confine.readOnly.end());
  }
  uid_t first = 0;
  if (const std::string p = ChooseEntryUids(shown, t.engines.size(), first); !p.empty()) return p;
  t.confine.uid = t.confine.gid = first;
  for (std::size_t i = 0; i < t.engines.size(); ++i) {
    t.engines[i].confine.uid = t.engines[i].confine.gid = first + static_cast<uid_t>(i);
  }
  return {};
}

}  // namespace

const char* Version() { return KOLVANE_VERSION " (commit " KOLVANE_COMMIT ")"; }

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

// Parses the words of the program (`command` "kolvane-match") or of a subcommand: -1 when
// they are good, else the exit status, with the help or the refusal written.
int ParseWords(CLI::App& app, const std::string& command, int argc, const char* const* argv,
               std::ostream& out, std::ostream& err,
               const std::vector<std::string>& subcommands = {}) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    err << command << ": " << ParseErrorText(e, app, argc, argv, subcommands) << "\nRun "
        << (command == "kolvane-match" ? std::string("with") : command) << " --help for the options.\n";
    return kExitUsage;
  }
  return -1;
}

// kolvane-match merge FILE... [--json OUT] [--records OUT] [--overwrite]
int ParseMerge(int argc, const char* const* argv, RunnerOptions& o, std::ostream& out,
               std::ostream& err) {
  CLI::App app{
      "kolvane-match merge: one tournament from the results files and game record "
      "files of its shards (--shard K/N)",
      "kolvane-match merge"};
  app.get_formatter()->column_width(34);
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
  app.get_formatter()->column_width(34);
  app.add_option("results", o.reportResults, "The tournament's results file (--json)")->required();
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
  if (o.reportResults.empty() || o.run.htmlPath.empty()) {
    err << "kolvane-match report: " << (o.reportResults.empty() ? "RESULTS" : "--html")
        << " '' is empty; give a file name\n";
    return kExitUsage;
  }
  if (const std::string p = OutputFileProblem(o.run.htmlPath); !p.empty()) {
    err << "kolvane-match report: --html '" << o.run.htmlPath << "' " << p << "\n";
    return kExitUsage;
  }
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

}  // namespace

int ParseOptions(int argc, const char* const* argv, RunnerOptions& o, std::ostream& out,
                 std::ostream& err) {
  if (argc >= 2 && std::string(argv[1]) == "merge")
    return ParseMerge(argc - 1, argv + 1, o, out, err);
  if (argc >= 2 && std::string(argv[1]) == "report")
    return ParseReport(argc - 1, argv + 1, o, out, err);
  o.tournament.timeSec = kDefaultTimeLimitSec;
  o.tournament.noCaptureLimit = kDefaultNoCaptureLimit;
  o.tournament.delayMs = kDefaultMoveDelayMs;
  o.replyTimeoutMs = kDefaultReplyTimeoutMs;
  if (argc <= 1) {
    err << kShortUsage;
    return kExitUsage;
  }

  CLI::App app{
      "kolvane-match: headless matches and tournaments between engines, judged by the Kolvane "
      "referee, with pair statistics and SPRT, or a step-by-step protocol check of one engine.",
      "kolvane-match"};
  app.get_formatter()->column_width(34);
  app.footer(kHelpFooter);

  auto* first = app.add_option("--first", o.first, "Engine A: first mover in game 1");
  auto* second = app.add_option("--second", o.second, "Engine B: second mover in game 1");
  auto* engine = app.add_option("--engine", o.enginePaths,
                                "An engine: its path (named by its file name), or " +
                                    EngineWordsForm() + "; repeat for each");
  auto* engines = app.add_option("--engines", o.enginesFile,
                                 "A JSON file of engines: " + EnginesFileForm() +
                                     "; only cmd is needed");
  std::string formatText = FormatName(Format::kRoundRobin);
  auto* format =
      app.add_option("--format", formatText,
                     "round-robin: every engine against every other; gauntlet: the "
                     "first engine against each of the others")
          ->check(CLI::IsMember({FormatName(Format::kRoundRobin), FormatName(Format::kGauntlet)}))
          ->capture_default_str();
  auto* games = app.add_option("--games", o.tournament.games,
                               "Games per pairing, in pairs with sides swapped (an even number "
                               "for more than two engines)")
                    ->transform(DecimalIn(kGamesBounds))
                    ->capture_default_str();
  auto* concurrency = app.add_option("--concurrency", o.run.concurrency,
                                     "Games played at once (auto: one for every CPU)")
                          ->transform(ConcurrencyIn(kConcurrencyBounds))
                          ->capture_default_str();
  auto* time = app.add_option("--time", o.tournament.timeSec, "Thinking time per side and game, seconds")
                   ->transform(RangeOf(kTimeLimitRange))
                   ->capture_default_str();
  auto* limit =
      app.add_option("--limit", o.tournament.noCaptureLimit, "Moves in a row without a fight before a draw")
          ->transform(RangeOf(kNoCaptureRange))
          ->capture_default_str();
  auto* delay = app.add_option("--delay", o.tournament.delayMs, "Pause before every turn, milliseconds")
                    ->transform(RangeOf(kMoveDelayRange))
                    ->capture_default_str();
  auto* logDir =
      app.add_option("--log-dir", o.run.logDir, "Directory for the match logs, made if missing")
          ->capture_default_str();
  auto* noLogs = app.add_flag("--no-logs", o.run.noLogs, "Write no match logs");
  noLogs->excludes(logDir);
  auto* handshake =
      app.add_option("--handshake-timeout", o.tournament.handshakeTimeoutMs,
                     "How long an engine may take for its NAME and for its ARRAY reply, "
                     "milliseconds (an engine that loads a network may need more)")
          ->transform(DecimalIn(kHandshakeTimeoutBounds))
          ->capture_default_str();
  auto* wholeReplies = app.add_flag(
      "--whole-replies", o.tournament.wholeReplies,
      "Read each reply up to its line feed within the turn's time, for engines that write a "
      "reply in pieces (off: one read is one reply, as the protocol has it)");
  auto* stderrLogs = app.add_flag(
      "--stderr-logs", o.tournament.stderrLogs,
      "Write each engine's standard error to a file beside the game's log (LOG.first.stderr, "
      "LOG.second.stderr, at most 1 MiB each) instead of reading it as replies");
  stderrLogs->excludes(noLogs);
  auto* json =
      app.add_option("--json", o.run.jsonPath,
                     "Also write the results to this JSON file, kept current while games run");
  auto* anchor = app.add_option("--anchor", o.tournament.anchor,
                                "The engine whose rating is 0 (default: the ratings average 0)");
  auto* title = app.add_option("--title", o.tournament.title,
                               "A title for the tournament, on the page, in the summary and the "
                               "results");
  auto* resume = app.add_option("--resume", o.resume,
                                "Go on with the interrupted tournament of this results file: "
                                "its engines and settings, the games not yet finished");
  auto* exitGrace = app.add_option("--exit-grace", o.run.exitGraceMs,
                                   "How long an engine may take to exit after END before it is "
                                   "stopped, milliseconds")
                        ->transform(DecimalIn(kExitGraceBounds))
                        ->capture_default_str();
  auto* reportEvery = app.add_option("--report-every", o.run.reportEvery,
                                     "Print the standings every this many games (0: only at "
                                     "the end)")
                          ->transform(DecimalIn(0, kMaxGames))
                          ->capture_default_str();
  std::vector<std::string> sprtWords;
  auto* sprt =
      app.add_option("--sprt", sprtWords,
                     "elo0=E0 elo1=E1 [alpha=0.05] [beta=0.05] [model=normalized|logistic], "
                     "with spaces or commas: stop a two-engine match once the test accepts a "
                     "hypothesis; without --games it plays until then, at most " +
                         std::to_string(kSprtGameCap) +
                         " games (shards play on; merge judges "
                         "them)");
  std::string seedText;
  auto* seed = app.add_option("--seed", seedText,
                              "Seed of game pair p is this plus p, in KOLVANE_SEED for both "
                              "engines (default: drawn and printed)");
  auto* records = app.add_option("--records", o.run.recordsPath,
                                 "Write one JSON line per finished game to this file");
  auto* html = app.add_option("--html", o.run.htmlPath,
                 "Write the tournament page (one HTML file) here, kept current while games run");
  auto* maxMoves = app.add_option("--max-moves", o.tournament.maxMoves,
                                  "A game not decided after this many moves is a draw (0: no "
                                  "limit)")
                       ->transform(DecimalIn(kMaxMovesBounds))
                       ->capture_default_str();
  std::string shardText;
  auto* shard = app.add_option("--shard", shardText,
                               "K/N: play only the game pairs p with p mod N = K-1, with the "
                               "numbers, sides and seeds of the whole tournament (see merge)");
  auto* overwrite =
      app.add_flag("--overwrite", o.overwrite,
                   "Start over where --json or --records hold an earlier run, even an unfinished "
                   "one (without it such files are refused)");
  overwrite->excludes(resume);
  bool versionFlag = false;
  app.add_flag("--version", versionFlag, "Print the version and exit");
  bool quietFlag = false;
  bool verboseFlag = false;
  auto* quiet = app.add_flag("--quiet", quietFlag,
                             "Nothing on standard error but warnings; standard output as ever");
  auto* verbose = app.add_flag("--verbose", verboseFlag, "Also echo every protocol line and event");
  quiet->excludes(verbose);
  auto* resources =
      app.add_option("--resources-after", o.run.resourcesAfter,
                     "Print descriptors, child processes and resident memory after this many "
                     "games and at the end (for soak runs; 0: never)")
          ->transform(DecimalIn(0, kMaxGames))
          ->capture_default_str();

  std::vector<std::string> checkWords;
  auto* check = app.add_option("--check", checkWords,
                               "Walk this engine (a path, or cmd=PATH [arg=A]... as --engine) "
                               "through the protocol as first and as second mover against the "
                               "sample engine, and exit");
  auto* opponent = app.add_option("--opponent", o.opponent,
                                  "Opponent engine for --check (default: the sample engine "
                                  "chess beside this program)");
  auto* replyTimeout = app.add_option("--reply-timeout", o.replyTimeoutMs,
                                      "With --check: how long to wait for each reply, milliseconds")
                           ->transform(DecimalIn(kMinReplyTimeoutMs, kMaxReplyTimeoutMs))
                           ->capture_default_str();
  auto* checkGames =
      app.add_option("--check-games", o.checkGames,
                     "With --check: then play this many whole games against the opponent, sides "
                     "taking turns, and name every game the engine loses by its own fault")
          ->transform(DecimalIn(0, 100))
          ->capture_default_str();
  CLI::Option* affinity = AddConfinementOptions(app, o.tournament.confine, DecimalIn);
  for (CLI::Option* opt :
       {first,   second,    games,  concurrency, delay,     logDir,      json, resources,
        resume,  exitGrace, engine, engines,     format,    reportEvery, sprt, seed,
        records, maxMoves,  shard,  noLogs,      handshake, wholeReplies, html, stderrLogs, title}) {
    check->excludes(opt);
  }
  check->excludes(affinity);
  for (CLI::Option* opt : {first, second, engines}) engine->excludes(opt);
  for (CLI::Option* opt : {first, second}) engines->excludes(opt);
  opponent->needs(check);
  replyTimeout->needs(check);
  checkGames->needs(check);

  if (const int status =
          ParseWords(app, "kolvane-match", argc, argv, out, err, {"merge", "report"});
      status >= 0) {
    return status;
  }
  if (versionFlag) {
    out << "kolvane-match " << Version() << "\n";
    return kExitOk;
  }
  if (quietFlag) o.run.verbosity = Verbosity::kQuiet;
  if (verboseFlag) o.run.verbosity = Verbosity::kVerbose;

  auto usage = [&err](const std::string& text) {
    err << "kolvane-match: " << text << "\nRun with --help for the options.\n";
    return kExitUsage;
  };
  // Problems that are not about the options' words: no pointer to --help.
  auto refuse = [&err](const std::string& text) {
    err << "kolvane-match: " << text << "\n";
    return kExitUsage;
  };
  // A value that names nothing is a slip, never "the current directory" or "none".
  for (CLI::Option* opt : {first, second, engines, json, resume, records, logDir, opponent, html}) {
    if (opt->count() > 0 && opt->as<std::string>().empty()) {
      return usage(opt->get_name() + " '' is empty; give a path");
    }
  }
  if (app.count("--engine-user") > 0 && o.tournament.confine.user.empty()) {
    return usage("--engine-user '' is empty; give a user name");
  }
  for (const std::string& path : o.tournament.confine.readOnly) {
    struct stat st {};
    if (path.empty()) return usage("--sandbox-ro '' is empty; give a path");
    if (::stat(path.c_str(), &st) != 0) {
      return usage("--sandbox-ro '" + Printable(path) + "': " + std::strerror(errno));
    }
  }
  o.engineWords = WordsOf(argc, argv, "--engine");
  const std::vector<std::vector<std::string>> checkGroups = WordsOf(argc, argv, "--check");

  if (check->count() > 0) {
    if (checkGroups.size() != 1) return usage("--check takes one engine");
    EngineDefinition checked;
    if (std::string problem; !ParseEngineWords(checkGroups[0], checked, problem)) {
      return usage("--check: " + problem);
    }
    o.check = checked.cmd;
    // Its own sandbox and memory limit are those of the check.
    o.tournament.confine.sandbox = o.tournament.confine.sandbox || checked.confine.sandbox;
    if (checked.confine.memoryMb > 0) o.tournament.confine.memoryMb = checked.confine.memoryMb;
    if (checked.timeSec > 0) o.tournament.timeSec = checked.timeSec;
    // Refused before the engine runs: never a check without the confinement asked for.
    if (const std::string p = SettleConfinement(o.tournament.confine, o.tournament.confine.sandbox); !p.empty()) {
      return usage(p);
    }
    const Confinement confine = Combine(o.tournament.confine, {});
    if (const std::string p = ConfinementProblem({confine}); !p.empty()) {
      err << "kolvane-match: " << p << "\n";
      return kExitFailed;
    }
    if (const std::string p = ResolveEngine(checked, confine); !p.empty()) {
      return refuse("engine to check '" + o.check + "' cannot be run: " + p);
    }
    if (o.tournament.confine.ownUsers) {
      TournamentDefinition alone;
      alone.confine = o.tournament.confine;
      alone.engines = {checked};
      if (const std::string p = SettleEntryUsers(alone); !p.empty()) {
        err << "kolvane-match: " << p << "\n";
        return kExitFailed;
      }
      o.tournament.confine.uid = alone.confine.uid;
      o.tournament.confine.gid = alone.confine.gid;
    }
    o.checkCommand = EngineCommand{checked.program, checked.args, checked.dir, checked.env};
    if (o.opponent.empty()) {
      o.opponent = DefaultOpponent();
      if (const std::string p = EngineProblem(o.opponent); !p.empty()) {
        return usage("the sample engine was not found beside this program ('" + o.opponent +
                     "': " + p + "); pass --opponent PATH");
      }
    } else if (const std::string p = EngineProblem(o.opponent); !p.empty()) {
      return refuse("opponent '" + o.opponent + "' cannot be run: " + p);
    }
    return -1;
  }

  // An empty name would read as "the ratings average 0", which is what leaving it out says.
  if (title->count() > 0 && o.tournament.title.empty()) {
    return usage("--title '' is empty");
  }
  if (anchor->count() > 0 && o.tournament.anchor.empty()) {
    return usage("--anchor '' names no engine; leave it out for ratings that average 0");
  }
  if (resume->count() > 0) {
    for (CLI::Option* opt : {engine, engines, format, sprt, seed, maxMoves, shard}) {
      if (opt->count() > 0) {
        return usage(opt->get_name() + " cannot be given with --resume: the tournament in '" +
                     o.resume + "' keeps its own");
      }
    }
    const GivenWithResume given{games->count() > 0,  time->count() > 0,
                                limit->count() > 0,  delay->count() > 0,
                                first->count() > 0,  second->count() > 0,
                                json->count() > 0,   concurrency->count() > 0,
                                logDir->count() > 0, exitGrace->count() > 0,
                                records->count() > 0, anchor->count() > 0,
                                handshake->count() > 0, noLogs->count() > 0,
                                quiet->count() + verbose->count() > 0};
    if (const std::string p = TakeResumedTournament(o, given); !p.empty()) return refuse(p);
  } else {
    if (engines->count() > 0) {
      std::string problem;
      if (!LoadEnginesFile(o.enginesFile, o.tournament.engines, problem)) {
        return refuse("--engines '" + o.enginesFile + "': " + problem);
      }
    } else if (engine->count() > 0) {
      // Each group's words first: "--engine ./a ./b" is one engine with a stray word.
      for (const std::vector<std::string>& words : o.engineWords) {
        EngineDefinition e;
        if (std::string problem; !ParseEngineWords(words, e, problem)) {
          return usage("--engine '" + (words.empty() ? std::string() : words[0]) + "': " + problem);
        }
        o.tournament.engines.push_back(std::move(e));
      }
      if (o.engineWords.size() < 2)
        return usage("--engine is needed once for every engine, at least twice");
    } else if (first->count() == 0 || second->count() == 0) {
      return usage(
          "both --first and --second are needed (or --engine PATH for each engine, "
          "--engines FILE, or --check ENGINE)");
    } else {
      o.tournament.engines = {EngineFromPath(o.first), EngineFromPath(o.second)};
    }
    if (o.tournament.engines.size() < 2) return usage("a tournament needs at least two engines");
    std::error_code ec;
    o.run.startDir = std::filesystem::current_path(ec).string();
    if (ec || !utf8::IsValid(o.run.startDir)) o.run.startDir.clear();
    if (std::string problem; !AssignNames(o.tournament.engines, problem)) return usage(problem);
    o.tournament.format =
        formatText == FormatName(Format::kGauntlet) ? Format::kGauntlet : Format::kRoundRobin;
    if (seed->count() > 0) {
      if (!ParseSeed(seedText, o.tournament.seed)) {
        return usage("--seed '" + seedText + "' is not a whole number from 0 to " +
                     std::to_string(kMaxSeed));
      }
      o.seedGiven = true;
    } else {
      o.tournament.seed = DrawSeed();
    }
    if (shard->count() > 0 && !ParseShard(shardText, o.tournament.shard, o.tournament.shards)) {
      return usage("--shard '" + shardText +
                   "' is not K/N with 1 <= K <= N <= " + std::to_string(kShardsBounds.hi));
    }
    if (sprt->count() > 0) {
      std::string sprtText;
      for (const std::string& w : sprtWords) sprtText += (sprtText.empty() ? "" : ",") + w;
      if (std::string problem; !ParseSprt(sprtText, o.tournament.sprt, problem)) {
        return usage("--sprt '" + sprtText + "': " + problem);
      }
      o.tournament.sprtOn = true;
      if (games->count() == 0 && shard->count() > 0) {
        // A shard plays every game it has: only the merge can judge the test.
        return usage("--sprt with --shard needs --games: a shard plays all its games");
      }
      if (games->count() == 0) {
        o.tournament.games = kSprtGameCap;
        if (o.run.verbosity != Verbosity::kQuiet) {
          err << "kolvane-match: --sprt without --games plays until the test decides, at most "
              << Plural(kSprtGameCap, "game") << "\n";
        }
      }
    }
  }
  if (o.tournament.engines.size() > 2 && o.tournament.games % 2 != 0) {
    return usage("--games " + std::to_string(o.tournament.games) +
                 " is odd: with more than two engines every pairing plays its games in pairs "
                 "with sides swapped; give an even number");
  }
  if (o.tournament.sprtOn && o.tournament.engines.size() != 2) return usage("--sprt needs exactly two engines");
  if (const long long total = TotalGamesOf(o.tournament); total > kMaxTotalGames) {
    return usage(std::to_string(total) + " games in all is more than the " +
                 std::to_string(kMaxTotalGames) + " one tournament can hold; give fewer --games");
  }
  if (const std::string p = ScheduleProblem(TotalGamesOf(o.tournament), PhysicalMemory());
      !p.empty()) {
    return usage(p + "; give fewer --games or engines");
  }
  if (!o.tournament.anchor.empty()) {
    std::string known;
    bool found = false;
    for (const EngineDefinition& e : o.tournament.engines) {
      found = found || e.name == o.tournament.anchor;
      known += (known.empty() ? "" : ", ") + e.name;
    }
    if (!found) {
      return usage("--anchor '" + o.tournament.anchor + "' is none of the engines (" + known +
                   ")");
    }
  }
  // Refused before any engine runs: never a run without the confinement asked for.
  bool anySandbox = o.tournament.confine.sandbox;
  for (const EngineDefinition& e : o.tournament.engines) {
    anySandbox = anySandbox || e.confine.sandbox;
  }
  if (const std::string p = SettleConfinement(o.tournament.confine, anySandbox); !p.empty()) {
    return usage(p);
  }
  std::vector<Confinement> confinements;
  for (const EngineDefinition& e : o.tournament.engines) {
    confinements.push_back(Combine(o.tournament.confine, e.confine));
  }
  if (const std::string p = ConfinementProblem(confinements); !p.empty()) {
    err << "kolvane-match: " << p << "\n";
    return kExitFailed;
  }
  if (const std::string note = HoldNote(); !note.empty()) err << "kolvane-match: " << note << "\n";
  if (o.tournament.confine.affinity) {
    std::string problem;
    // Only as many games are in flight as there are to play.
    const int inFlight = static_cast<int>(
        std::min<long long>(o.run.concurrency, TotalGamesOf(o.tournament)));
    if (!PlanCpuSets(inFlight, o.run.cpuSets, problem)) {
      err << "kolvane-match: " << problem << "\n";
      return kExitFailed;
    }
    if (const std::string note = CpuSetNote(); !note.empty()) err << "kolvane-match: " << note << "\n";
  }
  for (std::size_t i = 0; i < o.tournament.engines.size(); ++i) {
    EngineDefinition& e = o.tournament.engines[i];
    if (const std::string p = ResolveEngine(e, confinements[i]); !p.empty()) {
      if (first->count() > 0 || (resume->count() > 0 && o.tournament.engines.size() == 2 && !e.named)) {
        return refuse("engine " + std::string(i == 0 ? "--first" : "--second") + " '" + e.cmd +
                     "' cannot be run: " + p);
      }
      return refuse("engine '" + e.name + "' ('" + e.cmd + "') cannot be run: " + p);
    }
    if (const std::string p = PlaceChange(e); !p.empty()) {
      return refuse("engine '" + e.name + "': " + p);
    }
  }
  for (const auto& [option, path] : {std::pair<const char*, std::string*>{"--json", &o.run.jsonPath},
                                     {"--records", &o.run.recordsPath},
                                     {"--log-dir", &o.run.logDir}}) {
    if (path->empty()) continue;
    // The results file keeps them, as text: a path that is not UTF-8 could not be resumed.
    if (!utf8::IsValid(*path)) {
      return usage(std::string(option) + " '" + Printable(*path) +
                   "' is not valid UTF-8; give a path the results file can keep");
    }
    *path = WrittenPath(*path);
  }
  if (!o.run.recordsPath.empty() && !o.run.jsonPath.empty() &&
      (o.run.recordsPath == o.run.jsonPath || o.run.recordsPath == JournalPath(o.run.jsonPath))) {
    return usage("--records '" + o.run.recordsPath + "' is the results file of --json or its "
                 "journal; give each a file of its own");
  }
  if (resume->count() == 0 && !o.overwrite) {
    const StartOver over = o.run.jsonPath.empty() ? StartOver::kYes : CanStartOver(o.run.jsonPath);
    if (over == StartOver::kUnfinished) {
      return refuse("--json '" + o.run.jsonPath + "' holds an unfinished tournament; go on with "
                   "--resume " + o.run.jsonPath + ", or give --overwrite to start over");
    }
    if (over == StartOver::kUnproven) {
      return refuse("--json '" + o.run.jsonPath + "' is not a results file that says it is "
                   "complete (damaged, cut short, or another file); give --overwrite to replace it");
    }
    if (!o.run.recordsPath.empty() && NonEmptyFile(o.run.recordsPath)) {
      return refuse("--records '" + o.run.recordsPath + "' already holds game records; give "
                   "another file, or --overwrite to replace them");
    }
  }
  if (!o.run.recordsPath.empty()) {
    if (const std::string p = OutputFileProblem(o.run.recordsPath); !p.empty()) {
      return refuse("--records '" + o.run.recordsPath + "' " + p);
    }
  }
  if (const std::string p = SettleEntryUsers(o.tournament); !p.empty()) {
    err << "kolvane-match: " << p << "\n";
    return kExitFailed;
  }
  if (const std::string p = ShownFoldersProblem(o, o.handOver); !p.empty()) return refuse(p);
  if (!o.run.noLogs) {
    // A missing folder is made, as the shard recipes do.
    std::error_code ec;
    if (::access(o.run.logDir.c_str(), F_OK) != 0 &&
        !std::filesystem::create_directories(o.run.logDir, ec) && ec) {
      return refuse("--log-dir '" + o.run.logDir + "' cannot be made: " + ec.message());
    }
    if (const std::string p = DirectoryProblem(o.run.logDir); !p.empty()) {
      return refuse("--log-dir '" + o.run.logDir + "' cannot take the logs: " + p);
    }
  }
  if (!o.run.jsonPath.empty()) {
    if (const std::string p = OutputFileProblem(o.run.jsonPath); !p.empty()) {
      return refuse("--json '" + o.run.jsonPath + "' " + p);
    }
  }
  if (!o.run.htmlPath.empty()) {
    if (const std::string p = OutputFileProblem(o.run.htmlPath); !p.empty()) {
      return refuse("--html '" + o.run.htmlPath + "' " + p);
    }
    for (const std::string& other : {o.run.jsonPath, o.run.recordsPath}) {
      if (!other.empty() && SameFile(o.run.htmlPath, other)) {
        return refuse("--html '" + o.run.htmlPath + "' would overwrite '" + other + "'");
      }
    }
  }
  return -1;
}

}  // namespace kolvane::runner
