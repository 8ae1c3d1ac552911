#include "runner/Options.h"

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

#include "confine/ConfinedEngine.h"
#include "confine/ConfinementOptions.h"
#include "engine/EngineLink.h"
#include "engine/Protocol.h"
#include "match/KolvaneView.h"
#include "match/Settings.h"
#include "runner/EngineSpec.h"
#include "runner/OptionHelp.h"
#include "runner/console/Plural.h"
#include "runner/console/Printable.h"
#include "runner/results/ResultsFile.h"

namespace kolvane::runner {

namespace {

constexpr int kMaxGames = 1000000;
constexpr int kMaxConcurrency = 256;
constexpr int kMinReplyTimeoutMs = 100;
constexpr int kMaxReplyTimeoutMs = 3599000;
constexpr int kDefaultReplyTimeoutMs = 10000;

constexpr int kMaxExitGraceMs = 60000;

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

constexpr const char* kSeedVariable = "KOLVANE_SEED";
constexpr uint64_t kMaxSeed = 9223372036854775807ULL;
constexpr int kMaxMoveLimit = 1000000;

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
  return shard >= 1 && shard <= shards && shards <= kMaxGames;
}

// Every long option name of `app`, with its dashes.
std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* opt : app.get_options()) {
    for (const std::string& n : opt->get_lnames()) names.push_back("--" + n);
  }
  return names;
}

// The message of a command line CLI11 refused: an unknown option by name, with the nearest.
std::string ParseErrorText(const CLI::ParseError& e, const CLI::App& app, int argc,
                           const char* const* argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const std::string unknown = UnknownOptionMessage(args, OptionNames(app)); !unknown.empty())
    return unknown;
  return e.what();
}

uint64_t DrawSeed() {
  std::random_device device;
  return (static_cast<uint64_t>(device()) << 16 ^ device()) % 1000000000ULL;
}

// Two paths naming one engine.
bool SameEngine(const std::string& a, const std::string& b) {
  std::error_code ec;
  return a == b || std::filesystem::equivalent(a, b, ec);
}

// A place the logs or the JSON file can go; empty when fine.
std::string DirectoryProblem(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "not a directory";
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return {};
}

// Where a file the run writes can go; empty when fine.
std::string OutputFileProblem(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (const std::string p = DirectoryProblem(parent.empty() ? "." : parent.string()); !p.empty()) {
    return "cannot be written: " + p;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    if (::access(path.c_str(), W_OK) != 0)
      return std::string("cannot be written: ") + std::strerror(errno);
  }
  return {};
}

}  // namespace

namespace {

// How long a sandboxed engine may take to give its name at the start check.
constexpr int kTrialNameMs = 10000;

// Starts `command` as the engine would be started, confined as asked, and stops it at once;
// it gets end of input and is killed. A sandboxed engine is asked for its name first: one
// that cannot run inside the sandbox (an interpreter outside what it shows) is refused here,
// with what it and bwrap said, rather than losing every game.
bool TrialStart(const EngineCommand& command, const Confinement& confine, std::string& problem) {
  ConfinedEngine engine;
  EngineCommand confined;
  if (!engine.Confine(command, confine, confined, problem)) return false;
  EngineLink probe;
  if (probe.Start(confined) != LinkStatus::kOk) return false;
  if (confine.sandbox && probe.Write(BuildInformation()) == LinkStatus::kOk) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTrialNameMs);
    std::string said;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()).count();
      std::string piece;
      const LinkStatus status = left > 0 ? probe.Read(piece, static_cast<int>(left))
                                         : LinkStatus::kTimedOut;
      if (status == LinkStatus::kTimedOut) break;  // slow, but running: the games will tell
      if (status != LinkStatus::kOk) {
        while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
        problem = "it cannot start inside the sandbox" +
                  (said.empty() ? std::string() : ": " + Printable(said));
        probe.Terminate();
        return false;
      }
      if (said.size() < 1000) said += piece;
      if (said.find("NAME") != std::string::npos && said.find('\n') != std::string::npos) break;
    }
  }
  probe.Terminate();
  return true;
}

}  // namespace

std::string EngineProblem(const std::string& path, const Confinement& confine) {
  if (path.empty()) return "empty path";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (::access(path.c_str(), X_OK) != 0) return "not executable";
  // Only starting it shows whether this system can run it (format, interpreter, libraries
  // aside).
  EngineCommand command;
  command.program = path;
  std::string problem;
  if (!TrialStart(command, confine, problem)) {
    return problem.empty() ? "not a program this system can start" : problem;
  }
  return {};
}

std::string EngineProblem(const EngineCommand& command, const Confinement& confine) {
  if (const std::string p = EngineProblem(command.program, confine); !p.empty()) return p;
  if (command.args.empty() && command.dir.empty() && command.env.empty()) return {};
  std::string problem;
  if (!TrialStart(command, confine, problem)) {
    return problem.empty() ? "cannot be started with its arguments, directory and environment"
                           : problem;
  }
  return {};
}

namespace {

// A sandboxed engine writes only to a folder of its own, which a root runner hands to the
// engine user; empty when every writable folder is fine.
std::string WritableFoldersProblem(const RunnerOptions& o) {
  std::vector<std::string> outputs = {o.logDir};
  for (const std::string& file : {o.jsonPath, o.recordsPath}) {
    if (file.empty()) continue;
    const std::string parent = std::filesystem::path(file).parent_path().string();
    outputs.push_back(parent.empty() ? "." : parent);
  }
  for (std::size_t i = 0; i < o.engines.size(); ++i) {
    const EngineDefinition& e = o.engines[i];
    if (!e.confine.writable || !(e.confine.sandbox || o.confine.sandbox)) continue;
    std::vector<std::string> others;
    for (std::size_t j = 0; j < o.engines.size(); ++j) {
      const std::string& folder = o.engines[j].confine.folder;
      if (j != i && !folder.empty() && folder != e.confine.folder) others.push_back(folder);
    }
    if (const std::string p = WritableProblem(e.confine.folder, others, outputs); !p.empty()) {
      return "engine '" + e.name + "': \"writable\" refused: " + p;
    }
    if (o.confine.uid != static_cast<uid_t>(-1)) {
      if (const std::string p = HandOver(e.confine.folder, o.confine.uid, o.confine.gid);
          !p.empty()) {
        return "engine '" + e.name + "': " + p;
      }
    }
  }
  return {};
}

}  // namespace

std::vector<EngineDefinition> EnginesOf(const RunnerOptions& o) {
  if (!o.engines.empty()) return o.engines;
  std::vector<EngineDefinition> engines{EngineFromPath(o.first), EngineFromPath(o.second)};
  std::string ignored;
  AssignNames(engines, ignored);
  for (EngineDefinition& e : engines) e.program = e.cmd;
  return engines;
}

Schedule ScheduleOf(const RunnerOptions& o) {
  return Schedule(static_cast<int>(EnginesOf(o).size()), o.format, o.games, o.seed);
}

EngineCommand CommandOf(const EngineDefinition& e, uint64_t seed) {
  EngineCommand c{e.program.empty() ? e.cmd : e.program, e.args, e.dir, {}};
  for (const auto& [name, value] : e.env) {
    if (name != kSeedVariable) c.env.emplace_back(name, value);
  }
  c.env.emplace_back(kSeedVariable, std::to_string(seed));
  return c;
}

const char* Version() { return KOLVANE_VERSION; }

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

// kolvane-match merge FILE... [--json OUT] [--records OUT]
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
  app.add_option("--json", o.jsonPath, "Write the merged results file here");
  app.add_option("--records", o.recordsPath, "Write the merged game records here");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    err << "kolvane-match merge: " << ParseErrorText(e, app, argc, argv)
        << "\nRun kolvane-match merge --help for the options.\n";
    return kExitUsage;
  }
  for (const auto& [option, path] :
       {std::pair<const char*, std::string>{"--json", o.jsonPath}, {"--records", o.recordsPath}}) {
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
  app.add_option("--records", o.recordsPath,
                 "Its game record file (--records), so that the games can be replayed");
  app.add_option("--html", o.htmlPath, "Write the page here")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    err << "kolvane-match report: " << e.what() << "\nRun with --help for the options.\n";
    return kExitUsage;
  }
  if (const std::string p = OutputFileProblem(o.htmlPath); !p.empty()) {
    err << "kolvane-match report: --html '" << o.htmlPath << "' " << p << "\n";
    return kExitUsage;
  }
  for (const std::string& input : {o.reportResults, o.recordsPath}) {
    if (!input.empty() && SameEngine(o.htmlPath, input)) {
      err << "kolvane-match report: --html '" << o.htmlPath << "' would overwrite '" << input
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
  o.timeSec = kDefaultTimeLimitSec;
  o.noCaptureLimit = kDefaultNoCaptureLimit;
  o.delayMs = kDefaultMoveDelayMs;
  o.replyTimeoutMs = kDefaultReplyTimeoutMs;
  o.handshakeTimeoutMs = CMyView::kHandshakeTimeoutMs;

  CLI::App app{
      "kolvane-match: headless matches and tournaments between engines, judged by the Kolvane "
      "referee, with pair statistics and SPRT, or a step-by-step protocol check of one engine.",
      "kolvane-match"};
  app.get_formatter()->column_width(34);
  app.footer(kHelpFooter);

  auto* first = app.add_option("--first", o.first, "Engine A: first mover in game 1");
  auto* second = app.add_option("--second", o.second, "Engine B: second mover in game 1");
  auto* engine = app.add_option("--engine", o.enginePaths,
                                std::string("An engine: its path (named by its file name), or ") +
                                    kEngineSpecForm + "; repeat for each");
  auto* engines = app.add_option("--engines", o.enginesFile,
                                 "A JSON file of engines: [{\"name\", \"cmd\", \"args\": [...], "
                                 "\"dir\", \"env\": {...}, \"time\"}, ...]; only cmd is needed");
  std::string formatText = FormatName(Format::kRoundRobin);
  auto* format =
      app.add_option("--format", formatText,
                     "round-robin: every engine against every other; gauntlet: the "
                     "first engine against each of the others")
          ->check(CLI::IsMember({FormatName(Format::kRoundRobin), FormatName(Format::kGauntlet)}))
          ->capture_default_str();
  auto* games = app.add_option("--games", o.games,
                               "Games per pairing, in pairs with sides swapped (an even number "
                               "for more than two engines)")
                    ->transform(DecimalIn(1, kMaxGames))
                    ->capture_default_str();
  auto* concurrency = app.add_option("--concurrency", o.concurrency, "Games played at once")
                          ->transform(DecimalIn(1, kMaxConcurrency))
                          ->capture_default_str();
  auto* time = app.add_option("--time", o.timeSec, "Thinking time per side and game, seconds")
                   ->transform(RangeOf(kTimeLimitRange))
                   ->capture_default_str();
  auto* limit =
      app.add_option("--limit", o.noCaptureLimit, "Moves in a row without a fight before a draw")
          ->transform(RangeOf(kNoCaptureRange))
          ->capture_default_str();
  auto* delay = app.add_option("--delay", o.delayMs, "Pause before every turn, milliseconds")
                    ->transform(RangeOf(kMoveDelayRange))
                    ->capture_default_str();
  auto* logDir =
      app.add_option("--log-dir", o.logDir, "Directory for the match logs, made if missing")
          ->capture_default_str();
  auto* noLogs = app.add_flag("--no-logs", o.noLogs, "Write no match logs");
  noLogs->excludes(logDir);
  auto* handshake =
      app.add_option("--handshake-timeout", o.handshakeTimeoutMs,
                     "How long an engine may take for its NAME and for its ARRAY reply, "
                     "milliseconds (an engine that loads a network may need more)")
          ->transform(DecimalIn(kMinReplyTimeoutMs, kMaxReplyTimeoutMs))
          ->capture_default_str();
  auto* wholeReplies = app.add_flag(
      "--whole-replies", o.wholeReplies,
      "Read each reply up to its line feed within the turn's time, for engines that write a "
      "reply in pieces (off: one read is one reply, as the protocol has it)");
  auto* json =
      app.add_option("--json", o.jsonPath,
                     "Also write the results to this JSON file, kept current while games run");
  auto* anchor = app.add_option("--anchor", o.anchor,
                                "The engine whose rating is 0 (default: the ratings average 0)");
  auto* resume = app.add_option("--resume", o.resume,
                                "Go on with the interrupted tournament of this results file: "
                                "its engines and settings, the games not yet finished");
  auto* exitGrace = app.add_option("--exit-grace", o.exitGraceMs,
                                   "How long an engine may take to exit after END before it is "
                                   "stopped, milliseconds")
                        ->transform(DecimalIn(0, kMaxExitGraceMs))
                        ->capture_default_str();
  auto* reportEvery = app.add_option("--report-every", o.reportEvery,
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
  auto* records = app.add_option("--records", o.recordsPath,
                                 "Write one JSON line per finished game to this file");
  app.add_option("--html", o.htmlPath,
                 "Write the tournament page (one HTML file) here, kept current while games run");
  auto* maxMoves = app.add_option("--max-moves", o.maxMoves,
                                  "A game not decided after this many moves is a draw (0: no "
                                  "limit)")
                       ->transform(DecimalIn(0, kMaxMoveLimit))
                       ->capture_default_str();
  std::string shardText;
  auto* shard = app.add_option("--shard", shardText,
                               "K/N: play only the game pairs p with p mod N = K-1, with the "
                               "numbers, sides and seeds of the whole tournament (see merge)");
  bool versionFlag = false;
  app.add_flag("--version", versionFlag, "Print the version and exit");
  bool quietFlag = false;
  bool verboseFlag = false;
  auto* quiet = app.add_flag("--quiet", quietFlag,
                             "Nothing on standard error but warnings; standard output as ever");
  auto* verbose = app.add_flag("--verbose", verboseFlag, "Also echo every protocol line and event");
  quiet->excludes(verbose);
  auto* resources =
      app.add_option("--resources-after", o.resourcesAfter,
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
  CLI::Option* affinity = AddConfinementOptions(app, o.confine, DecimalIn);
  for (CLI::Option* opt :
       {first,   second,    games,  concurrency, delay,     logDir,      json, resources,
        resume,  exitGrace, engine, engines,     format,    reportEvery, sprt, seed,
        records, maxMoves,  shard,  noLogs,      handshake, wholeReplies}) {
    check->excludes(opt);
  }
  check->excludes(affinity);
  for (CLI::Option* opt : {first, second, engines}) engine->excludes(opt);
  for (CLI::Option* opt : {first, second}) engines->excludes(opt);
  opponent->needs(check);
  replyTimeout->needs(check);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    err << "kolvane-match: " << ParseErrorText(e, app, argc, argv)
        << "\nRun with --help for the options.\n";
    return kExitUsage;
  }
  if (versionFlag) {
    out << "kolvane-match " << Version() << "\n";
    return kExitOk;
  }
  if (quietFlag) o.verbosity = Verbosity::kQuiet;
  if (verboseFlag) o.verbosity = Verbosity::kVerbose;

  auto usage = [&err](const std::string& text) {
    err << "kolvane-match: " << text << "\nRun with --help for the options.\n";
    return kExitUsage;
  };
  // A value that names nothing is a slip, never "the current directory" or "none".
  for (CLI::Option* opt : {first, second, engines, json, resume, records, logDir, opponent}) {
    if (opt->count() > 0 && opt->as<std::string>().empty()) {
      return usage(opt->get_name() + " '' is empty; give a path");
    }
  }
  o.engineSpecs = WordsOf(argc, argv, "--engine");
  const std::vector<std::vector<std::string>> checkGroups = WordsOf(argc, argv, "--check");

  if (check->count() > 0) {
    if (checkGroups.size() != 1) return usage("--check takes one engine");
    EngineDefinition checked;
    if (std::string problem; !ParseEngineSpec(checkGroups[0], checked, problem)) {
      return usage("--check: " + problem);
    }
    o.check = checked.cmd;
    // Its own sandbox and memory limit are those of the check.
    o.confine.sandbox = o.confine.sandbox || checked.confine.sandbox;
    if (checked.confine.memoryMb > 0) o.confine.memoryMb = checked.confine.memoryMb;
    if (checked.timeSec > 0) o.timeSec = checked.timeSec;
    // Refused before the engine runs: never a check without the confinement asked for.
    if (const std::string p = SettleConfinement(o.confine, o.confine.sandbox); !p.empty()) {
      return usage(p);
    }
    const Confinement confine = Combine(o.confine, {});
    if (const std::string p = ConfinementProblem({confine}); !p.empty()) {
      err << "kolvane-match: " << p << "\n";
      return kExitFailed;
    }
    if (const std::string p = ResolveEngine(checked, confine); !p.empty()) {
      return usage("engine to check '" + o.check + "' cannot be run: " + p);
    }
    o.checkCommand = EngineCommand{checked.program, checked.args, checked.dir, checked.env};
    if (o.opponent.empty()) {
      o.opponent = DefaultOpponent();
      if (const std::string p = EngineProblem(o.opponent); !p.empty()) {
        return usage("the sample engine was not found beside this program ('" + o.opponent +
                     "': " + p + "); pass --opponent PATH");
      }
    } else if (const std::string p = EngineProblem(o.opponent); !p.empty()) {
      return usage("opponent '" + o.opponent + "' cannot be run: " + p);
    }
    return -1;
  }

  if (resume->count() > 0) {
    for (CLI::Option* opt : {engine, engines, format, sprt, seed, maxMoves, shard}) {
      if (opt->count() > 0) {
        return usage(opt->get_name() + " cannot be given with --resume: the tournament in '" +
                     o.resume + "' keeps its own");
      }
    }
    // The tournament is the file's; an option given again must say the same.
    RunnerOptions file = o;
    std::string problem;
    if (!ReadResults(
            o.resume, file, [](const GameRecord&) {}, problem)) {
      return usage("--resume '" + o.resume + "' cannot be read: " + problem);
    }
    struct Setting {
      CLI::Option* option;
      int given, inFile;
    };
    for (const Setting& s :
         {Setting{games, o.games, file.games}, Setting{time, o.timeSec, file.timeSec},
          Setting{limit, o.noCaptureLimit, file.noCaptureLimit},
          Setting{delay, o.delayMs, file.delayMs}}) {
      if (s.option->count() > 0 && s.given != s.inFile) {
        return usage(s.option->get_name() + " " + std::to_string(s.given) +
                     " conflicts with the tournament in '" + o.resume + "', which has " +
                     std::to_string(s.inFile));
      }
    }
    if (first->count() > 0 && !SameEngine(o.first, file.first)) {
      return usage("--first '" + o.first + "' conflicts with the tournament in '" + o.resume +
                   "', whose first engine is '" + file.first + "'");
    }
    if (second->count() > 0 && !SameEngine(o.second, file.second)) {
      return usage("--second '" + o.second + "' conflicts with the tournament in '" + o.resume +
                   "', whose second engine is '" + file.second + "'");
    }
    if (json->count() > 0 && !SameEngine(o.jsonPath, o.resume)) {
      return usage("--json '" + o.jsonPath + "' conflicts with --resume '" + o.resume +
                   "': the results go on in the same file");
    }
    o.first = file.first;
    o.second = file.second;
    o.engines = file.engines;
    o.format = file.format;
    o.seed = file.seed;
    o.seedGiven = true;
    o.sprtOn = file.sprtOn;
    o.sprt = file.sprt;
    o.maxMoves = file.maxMoves;
    o.shard = file.shard;
    o.shards = file.shards;
    o.games = file.games;
    o.timeSec = file.timeSec;
    o.noCaptureLimit = file.noCaptureLimit;
    o.delayMs = file.delayMs;
    if (concurrency->count() == 0) o.concurrency = file.concurrency;
    if (anchor->count() == 0) o.anchor = file.anchor;
    if (logDir->count() == 0) o.logDir = file.logDir;
    if (exitGrace->count() == 0) o.exitGraceMs = file.exitGraceMs;
    // The confinement of the first run stays; the command line may only add to it.
    o.confine.sandbox = o.confine.sandbox || file.confine.sandbox;
    o.confine.affinity = o.confine.affinity || file.confine.affinity;
    if (o.confine.memoryMb == 0) o.confine.memoryMb = file.confine.memoryMb;
    if (o.confine.files == 0) o.confine.files = file.confine.files;
    if (o.confine.diskMb == 0) o.confine.diskMb = file.confine.diskMb;
    if (o.confine.processes == 0) o.confine.processes = file.confine.processes;
    o.confine.readOnly.insert(o.confine.readOnly.begin(), file.confine.readOnly.begin(),
                              file.confine.readOnly.end());
    o.jsonPath = o.resume;
  } else {
    if (engines->count() > 0) {
      std::string problem;
      if (!LoadEnginesFile(o.enginesFile, o.engines, problem)) {
        return usage("--engines '" + o.enginesFile + "': " + problem);
      }
    } else if (engine->count() > 0) {
      if (o.engineSpecs.size() < 2)
        return usage("--engine is needed once for every engine, at least twice");
      for (const std::vector<std::string>& words : o.engineSpecs) {
        EngineDefinition e;
        if (std::string problem; !ParseEngineSpec(words, e, problem)) {
          return usage("--engine '" + (words.empty() ? std::string() : words[0]) + "': " + problem);
        }
        o.engines.push_back(std::move(e));
      }
    } else if (first->count() == 0 || second->count() == 0) {
      return usage(
          "both --first and --second are needed (or --engine PATH for each engine, "
          "--engines FILE, or --check ENGINE)");
    } else {
      o.engines = {EngineFromPath(o.first), EngineFromPath(o.second)};
    }
    if (o.engines.size() < 2) return usage("a tournament needs at least two engines");
    if (std::string problem; !AssignNames(o.engines, problem)) return usage(problem);
    o.format =
        formatText == FormatName(Format::kGauntlet) ? Format::kGauntlet : Format::kRoundRobin;
    if (seed->count() > 0) {
      if (!ParseSeed(seedText, o.seed)) {
        return usage("--seed '" + seedText + "' is not a whole number from 0 to " +
                     std::to_string(kMaxSeed));
      }
      o.seedGiven = true;
    } else {
      o.seed = DrawSeed();
    }
    if (shard->count() > 0 && !ParseShard(shardText, o.shard, o.shards)) {
      return usage("--shard '" + shardText +
                   "' is not K/N with 1 <= K <= N <= " + std::to_string(kMaxGames));
    }
    if (sprt->count() > 0) {
      std::string sprtText;
      for (const std::string& w : sprtWords) sprtText += (sprtText.empty() ? "" : ",") + w;
      if (std::string problem; !ParseSprt(sprtText, o.sprt, problem)) {
        return usage("--sprt '" + sprtText + "': " + problem);
      }
      o.sprtOn = true;
      if (games->count() == 0 && shard->count() > 0) {
        // A shard plays every game it has: only the merge can judge the test.
        return usage("--sprt with --shard needs --games: a shard plays all its games");
      }
      if (games->count() == 0) {
        o.games = kSprtGameCap;
        if (o.verbosity != Verbosity::kQuiet) {
          err << "kolvane-match: --sprt without --games plays until the test decides, at most "
              << Plural(kSprtGameCap, "game") << "\n";
        }
      }
    }
  }
  if (o.engines.size() > 2 && o.games % 2 != 0) {
    return usage("--games " + std::to_string(o.games) +
                 " is odd: with more than two engines every pairing plays its games in pairs "
                 "with sides swapped; give an even number");
  }
  if (o.sprtOn && o.engines.size() != 2) return usage("--sprt needs exactly two engines");
  if (const std::string p = ScheduleProblem(ScheduleOf(o).GameCount(), PhysicalMemory());
      !p.empty()) {
    return usage(p + "; give fewer --games or engines");
  }
  if (!o.anchor.empty()) {
    std::string known;
    bool found = false;
    for (const EngineDefinition& e : o.engines) {
      found = found || e.name == o.anchor;
      known += (known.empty() ? "" : ", ") + e.name;
    }
    if (!found) return usage("--anchor '" + o.anchor + "' is none of the engines (" + known + ")");
  }
  // Refused before any engine runs: never a run without the confinement asked for.
  bool anySandbox = o.confine.sandbox;
  for (const EngineDefinition& e : o.engines) anySandbox = anySandbox || e.confine.sandbox;
  if (const std::string p = SettleConfinement(o.confine, anySandbox); !p.empty()) {
    return usage(p);
  }
  std::vector<Confinement> specs;
  for (const EngineDefinition& e : o.engines) specs.push_back(Combine(o.confine, e.confine));
  if (const std::string p = ConfinementProblem(specs); !p.empty()) {
    err << "kolvane-match: " << p << "\n";
    return kExitFailed;
  }
  if (o.confine.affinity) {
    std::string problem;
    // Only as many games are in flight as there are to play.
    const int inFlight = std::min(o.concurrency, ScheduleOf(o).TotalGames());
    o.cpuSets = std::make_shared<CpuSets>();
    if (!o.cpuSets->Plan(inFlight, problem)) {
      err << "kolvane-match: " << problem << "\n";
      return kExitFailed;
    }
  }
  for (std::size_t i = 0; i < o.engines.size(); ++i) {
    EngineDefinition& e = o.engines[i];
    if (const std::string p = ResolveEngine(e, specs[i]); !p.empty()) {
      if (first->count() > 0 || (resume->count() > 0 && o.engines.size() == 2 && !e.named)) {
        return usage("engine " + std::string(i == 0 ? "--first" : "--second") + " '" + e.cmd +
                     "' cannot be run: " + p);
      }
      return usage("engine '" + e.name + "' ('" + e.cmd + "') cannot be run: " + p);
    }
  }
  if (const std::string p = WritableFoldersProblem(o); !p.empty()) return usage(p);
  if (!o.recordsPath.empty()) {
    if (const std::string p = OutputFileProblem(o.recordsPath); !p.empty()) {
      return usage("--records '" + o.recordsPath + "' " + p);
    }
  }
  if (!o.noLogs) {
    // A missing folder is made, as the shard recipes do.
    std::error_code ec;
    if (::access(o.logDir.c_str(), F_OK) != 0 &&
        !std::filesystem::create_directories(o.logDir, ec) && ec) {
      return usage("--log-dir '" + o.logDir + "' cannot be made: " + ec.message());
    }
    if (const std::string p = DirectoryProblem(o.logDir); !p.empty()) {
      return usage("--log-dir '" + o.logDir + "' cannot take the logs: " + p);
    }
  }
  if (!o.jsonPath.empty()) {
    if (const std::string p = OutputFileProblem(o.jsonPath); !p.empty()) {
      return usage("--json '" + o.jsonPath + "' " + p);
    }
  }
  if (!o.htmlPath.empty()) {
    if (const std::string p = OutputFileProblem(o.htmlPath); !p.empty()) {
      return usage("--html '" + o.htmlPath + "' " + p);
    }
    for (const std::string& other : {o.jsonPath, o.recordsPath}) {
      if (!other.empty() && SameEngine(o.htmlPath, other)) {
        return usage("--html '" + o.htmlPath + "' would overwrite '" + other + "'");
      }
    }
  }
  return -1;
}

}  // namespace kolvane::runner
