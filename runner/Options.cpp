#include "runner/Options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "engine/EngineLink.h"
#include "match/Settings.h"

namespace kolvane::runner {

namespace {

constexpr int kMaxGames = 1000000;
constexpr int kMaxConcurrency = 256;
constexpr int kMinReplyTimeoutMs = 100;
constexpr int kMaxReplyTimeoutMs = 3599000;
constexpr int kDefaultReplyTimeoutMs = 10000;

CLI::Range RangeOf(IntRange r) { return CLI::Range(r.lo, r.hi); }

// A place the logs or the JSON file can go; empty when fine.
std::string DirectoryProblem(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "not a directory";
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return {};
}

}  // namespace

std::string EngineProblem(const std::string& path) {
  if (path.empty()) return "empty path";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (::access(path.c_str(), X_OK) != 0) return "not executable";
  // Only starting it shows whether this system can run it (format, interpreter, libraries
  // aside); it gets end of input at once and is stopped.
  EngineLink probe;
  const LinkStatus started = probe.Start(path);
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
                    ->check(CLI::Range(1, kMaxGames))
                    ->capture_default_str();
  auto* concurrency = app.add_option("--concurrency", o.concurrency, "Games played at once")
                          ->check(CLI::Range(1, kMaxConcurrency))
                          ->capture_default_str();
  app.add_option("--time", o.timeSec, "Thinking time per side and game, seconds")
      ->check(RangeOf(kTimeLimitRange))
      ->capture_default_str();
  app.add_option("--limit", o.noCaptureLimit, "Moves in a row without a fight before a draw")
      ->check(RangeOf(kNoCaptureRange))
      ->capture_default_str();
  auto* delay = app.add_option("--delay", o.delayMs, "Pause before every turn, milliseconds")
                    ->check(RangeOf(kMoveDelayRange))
                    ->capture_default_str();
  auto* logDir =
      app.add_option("--log-dir", o.logDir, "Directory for the match logs")->capture_default_str();
  auto* json = app.add_option("--json", o.jsonPath, "Also write the results to this JSON file");
  bool quietFlag = false;
  bool verboseFlag = false;
  auto* quiet = app.add_flag("--quiet", quietFlag, "Print only the summary");
  auto* verbose = app.add_flag("--verbose", verboseFlag, "Also echo every protocol line and event");
  quiet->excludes(verbose);
  auto* resources =
      app.add_option("--resources-after", o.resourcesAfter,
                     "Print descriptors, child processes and resident memory after this many "
                     "games and at the end (for soak runs; 0: never)")
          ->check(CLI::NonNegativeNumber)
          ->capture_default_str();

  auto* check = app.add_option("--check", o.check,
                               "Walk this engine through the protocol as first and as second "
                               "mover against the sample engine, and exit");
  auto* opponent = app.add_option("--opponent", o.opponent,
                                  "Opponent engine for --check (default: the sample engine "
                                  "chess beside this program)");
  auto* replyTimeout = app.add_option("--reply-timeout", o.replyTimeoutMs,
                                      "With --check: how long to wait for each reply, milliseconds")
                           ->check(CLI::Range(kMinReplyTimeoutMs, kMaxReplyTimeoutMs))
                           ->capture_default_str();
  for (CLI::Option* opt : {first, second, games, concurrency, delay, logDir, json, resources}) {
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

  if (!o.check.empty() || check->count() > 0) {
    if (const std::string p = EngineProblem(o.check); !p.empty()) {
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

  if (first->count() == 0 || second->count() == 0) {
    return usage("both --first and --second are needed (or --check ENGINE)");
  }
  if (const std::string p = EngineProblem(o.first); !p.empty()) {
    return usage("engine --first '" + o.first + "' cannot be run: " + p);
  }
  if (const std::string p = EngineProblem(o.second); !p.empty()) {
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
    if (::stat(o.jsonPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return usage("--json '" + o.jsonPath + "' is a directory");
    }
  }
  return -1;
}

}  // namespace kolvane::runner
