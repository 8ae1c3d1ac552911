#include "runner/Options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "engine/EngineLink.h"
#include "match/Settings.h"
#include "runner/Confinement.h"
#include "runner/ResultsFile.h"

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

}  // namespace

std::string EngineProblem(const std::string& path, const ConfineSpec& confine) {
  if (path.empty()) return "empty path";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (::access(path.c_str(), X_OK) != 0) return "not executable";
  // Only starting it shows whether this system can run it (format, interpreter, libraries
  // aside); it gets end of input at once and is stopped.
  EngineCommand command;
  command.program = path;
  GameConfinement confinement;
  std::string problem;
  if (!confinement.Confine(0, command, confine, command, problem)) return problem;
  EngineLink probe;
  const LinkStatus started = probe.Start(command);
  probe.Terminate();
  if (started != LinkStatus::kOk) return "not a program this system can start";
  return {};
}

std::string DefaultOpponent() {
#ifdef KOLVANE_DEFAULT_OPPONENT
  if (EngineProblem(KOLVANE_DEFAULT_OPPONENT).empty()) return KOLVANE_DEFAULT_OPPONENT;
#endif
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return (self.parent_path() / "chess").string();
}

int ParseOptions(int argc, const char* const* argv, RunnerOptions& o, std::ostream& out,
                 std::ostream& err) {
  o.timeSec = kDefaultTimeLimitSec;
  o.noCaptureLimit = kDefaultNoCaptureLimit;
  o.delayMs = kDefaultMoveDelayMs;
  o.replyTimeoutMs = kDefaultReplyTimeoutMs;

  CLI::App app{
      "kolvane-match: headless matches and tournaments between two engines, judged by the "
      "Kolvane referee, or a step-by-step protocol check of one engine.",
      "kolvane-match"};
  app.get_formatter()->column_width(34);

  auto* first = app.add_option("--first", o.first, "Engine A: first mover in game 1");
  auto* second = app.add_option("--second", o.second, "Engine B: second mover in game 1");
  auto* games = app.add_option("--games", o.games, "Games to play; sides swap after every game")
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
      app.add_option("--log-dir", o.logDir, "Directory for the match logs")->capture_default_str();
  auto* json = app.add_option("--json", o.jsonPath,
                              "Also write the results to this JSON file, after every game");
  auto* resume = app.add_option("--resume", o.resume,
                                "Go on with the interrupted tournament of this results file: "
                                "its engines and settings, the games not yet finished");
  auto* exitGrace = app.add_option("--exit-grace", o.exitGraceMs,
                                   "How long an engine may take to exit after END before it is "
                                   "stopped, milliseconds")
                        ->transform(DecimalIn(0, kMaxExitGraceMs))
                        ->capture_default_str();
  bool quietFlag = false;
  bool verboseFlag = false;
  auto* quiet = app.add_flag("--quiet", quietFlag, "Print only the summary");
  auto* verbose = app.add_flag("--verbose", verboseFlag, "Also echo every protocol line and event");
  quiet->excludes(verbose);
  auto* resources =
      app.add_option("--resources-after", o.resourcesAfter,
                     "Print descriptors, child processes and resident memory after this many "
                     "games and at the end (for soak runs; 0: never)")
          ->transform(DecimalIn(0, kMaxGames))
          ->capture_default_str();

  auto* check = app.add_option("--check", o.check,
                               "Walk this engine through the protocol as first and as second "
                               "mover against the sample engine, and exit");
  auto* opponent = app.add_option("--opponent", o.opponent,
                                  "Opponent engine for --check (default: the sample engine "
                                  "chess beside this program)");
  auto* replyTimeout = app.add_option("--reply-timeout", o.replyTimeoutMs,
                                      "With --check: how long to wait for each reply, milliseconds")
                           ->transform(DecimalIn(kMinReplyTimeoutMs, kMaxReplyTimeoutMs))
                           ->capture_default_str();
  CLI::Option* affinity = AddConfineOptions(app, o.confine, DecimalIn);
  for (CLI::Option* opt : {first, second, games, concurrency, delay, logDir, json, resources,
                           resume, exitGrace, affinity}) {
    check->excludes(opt);
  }
  opponent->needs(check);
  replyTimeout->needs(check);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    err << "kolvane-match: " << e.what() << "\nRun with --help for the options.\n";
    return kExitUsage;
  }
  if (quietFlag) o.verbosity = Verbosity::kQuiet;
  if (verboseFlag) o.verbosity = Verbosity::kVerbose;

  auto usage = [&err](const std::string& text) {
    err << "kolvane-match: " << text << "\nRun with --help for the options.\n";
    return kExitUsage;
  };

  // Refused before any engine runs: never a run without the confinement asked for.
  const ConfineSpec confine = SpecFor(o.confine);
  if (const std::string p = ConfinementProblem({confine}); !p.empty()) {
    err << "kolvane-match: " << p << "\n";
    return kExitFailed;
  }

  if (!o.check.empty() || check->count() > 0) {
    if (const std::string p = EngineProblem(o.check, confine); !p.empty()) {
      return usage("engine to check '" + o.check + "' cannot be run: " + p);
    }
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
    o.games = file.games;
    o.timeSec = file.timeSec;
    o.noCaptureLimit = file.noCaptureLimit;
    o.delayMs = file.delayMs;
    if (concurrency->count() == 0) o.concurrency = file.concurrency;
    if (logDir->count() == 0) o.logDir = file.logDir;
    if (exitGrace->count() == 0) o.exitGraceMs = file.exitGraceMs;
    o.jsonPath = o.resume;
  } else if (first->count() == 0 || second->count() == 0) {
    return usage("both --first and --second are needed (or --check ENGINE)");
  }
  if (o.confine.affinity) {
    std::string problem;
    if (!PlanCpuSets(std::min(o.concurrency, o.games), o.confine.cpuSets, problem)) {
      err << "kolvane-match: " << problem << "\n";
      return kExitFailed;
    }
  }
  if (const std::string p = EngineProblem(o.first, confine); !p.empty()) {
    return usage("engine --first '" + o.first + "' cannot be run: " + p);
  }
  if (const std::string p = EngineProblem(o.second, confine); !p.empty()) {
    return usage("engine --second '" + o.second + "' cannot be run: " + p);
  }
  if (const std::string p = DirectoryProblem(o.logDir); !p.empty()) {
    return usage("--log-dir '" + o.logDir + "' cannot take the logs: " + p);
  }
  if (!o.jsonPath.empty()) {
    const std::filesystem::path parent = std::filesystem::path(o.jsonPath).parent_path();
    if (const std::string p = DirectoryProblem(parent.empty() ? "." : parent.string());
        !p.empty()) {
      return usage("--json '" + o.jsonPath + "' cannot be written: " + p);
    }
    struct stat st {};
    if (::stat(o.jsonPath.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return usage("--json '" + o.jsonPath + "' is a directory");
      if (!S_ISREG(st.st_mode)) return usage("--json '" + o.jsonPath + "' is not a regular file");
      if (::access(o.jsonPath.c_str(), W_OK) != 0) {
        return usage("--json '" + o.jsonPath + "' cannot be written: " + std::strerror(errno));
      }
    }
  }
  return -1;
}

}  // namespace kolvane::runner
