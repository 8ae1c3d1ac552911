/*
 * Turns the words of a kolvane-match command line into RunnerOptions and CommandWords, or into
 * help or an error message with an exit status. ParseCommandLine sets defaults, lets the Add
 * functions bind options to fields of the two structures, links the options that conflict, and
 * then has ParseWords run CLI11. Numbers pass through validators that rewrite their text before it
 * is stored, while words such as the format, seed, SPRT and shard stay text in CommandWords. A
 * result of -1 means the run goes on; any other is the exit status.
 */
#include "runner/CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <ostream>

#include "confine/CpuSets.h"
#include "match/Settings.h"
#include "runner/ConfinementOptions.h"
#include "runner/EngineWords.h"
#include "runner/OptionHelp.h"
#include "runner/console/ExitStatus.h"

namespace kolvane::runner {

namespace {

// Also the upper limit of --report-every and --resources-after, which count games too.
constexpr int kMaxGames = static_cast<int>(kGamesBounds.hi);
constexpr int kMinReplyTimeoutMs = 100;
constexpr int kMaxReplyTimeoutMs = 3599000;
constexpr int kDefaultReplyTimeoutMs = 10000;

// Whole numbers as people write them: decimal digits only, so "010" is ten and "0x10" or
// "1e3" are refused instead of being read as octal, hex or floating point. The text handed on
// has no leading zeros, so nothing downstream reads it another way.
CLI::Validator DecimalIn(int lo, int hi) {
  // The bounds must have at most nine digits, because longer numbers are refused before they are
  // compared.
  return CLI::Validator(
      [lo, hi](std::string& text) -> std::string {
        // A lone "-" is not taken as a sign, so it fails the digit test below.
        std::size_t digitsAt = text.size() > 1 && text[0] == '-' ? 1 : 0;
        const bool digits = text.size() > digitsAt &&
                            text.find_first_not_of("0123456789", digitsAt) == std::string::npos;
        if (!digits) {
          return "'" + text + "' is not a plain decimal integer (digits only, such as 10)";
        }
        // For "-007" this finds index 3 and the magnitude becomes "7"; for "000" or "-0" it finds
        // nothing and the magnitude is "0", without a sign.
        const std::size_t nonZero = text.find_first_not_of('0', digitsAt);
        const std::string magnitude = nonZero == std::string::npos ? "0" : text.substr(nonZero);
        const bool negative = digitsAt == 1 && magnitude != "0";
        const std::string range =
            " not in range " + std::to_string(lo) + " to " + std::to_string(hi);
        // Nine digits are at most 999999999, which fits even a 32-bit long, so std::stol cannot
        // throw for overflow. Leading zeros are already gone and do not count towards the nine.
        if (magnitude.size() > 9) return "Value " + text + range;
        const long value = (negative ? -1 : 1) * std::stol(magnitude);
        if (value < lo || value > hi) return "Value " + text + range;
        // Changes the caller's string, which is how the cleaned number reaches CLI11: "010"
        // becomes "10".
        text = std::to_string(value);
        return {};
      },
      "INT in [" + std::to_string(lo) + " - " + std::to_string(hi) + "]");
}

// Separate from DecimalIn because the ranges of the game settings come as IntRange, those of the
// runner's own settings as Bounds.
CLI::Validator RangeOf(IntRange r) { return DecimalIn(r.lo, r.hi); }

// A count of games at once, or "auto": one for every CPU this process may run on.
CLI::Validator ConcurrencyIn(Bounds b) {
  // Built once and copied into the lambda below, so the returned validator does not depend on this
  // function's locals.
  const CLI::Validator decimal = DecimalIn(static_cast<int>(b.lo), static_cast<int>(b.hi));
  return CLI::Validator(
      [decimal, b](std::string& text) -> std::string {
        if (text == "auto") {
          const long allowed = static_cast<long>(AllowedCpus().size());
          // An empty CPU set counts as one CPU, so auto still yields a number.
          const long count = allowed > 0 ? allowed : 1;
          // Clamped before the decimal check, so auto is not refused on a machine with more CPUs
          // than the upper bound.
          text = std::to_string(
              std::clamp<long>(count, static_cast<long>(b.lo), static_cast<long>(b.hi)));
        }
        // Runs for auto as well, by now replaced with digits, so both spellings leave by the same
        // path.
        std::string problem = decimal(text);
        if (!problem.empty()) problem += ", or auto for one game at once for every CPU";
        return problem;
      },
      "INT in [" + std::to_string(b.lo) + " - " + std::to_string(b.hi) + "] or auto");
}
CLI::Validator DecimalIn(Bounds b) {
  return DecimalIn(static_cast<int>(b.lo), static_cast<int>(b.hi));
}

// Every long option name of `app`, with its dashes.
std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* opt : app.get_options()) {
    // CLI11 keeps long names without their dashes, while the words typed by the user have them;
    // the prefix makes the two comparable. Short names are left out.
    for (const std::string& n : opt->get_lnames()) names.push_back("--" + n);
  }
  return names;
}

// The message of a command line CLI11 refused, in the runner's words: an unknown option by
// name with the nearest, a word that belongs to no option, an option given twice or without
// its value.
std::string ParseErrorText(const CLI::ParseError& e, const CLI::App& app, int argc,
                           const char* const* argv, const std::vector<std::string>& subcommands) {
  // Skips the program name, so argc must be at least 1.
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Tried before the kind of error is looked at, so a misspelt option is named even when CLI11
  // stopped at some other complaint.
  if (const std::string unknown = UnknownOptionMessage(args, OptionNames(app)); !unknown.empty())
    return unknown;
  // By type: CLI11 may name an ExtrasError after the program.
  const char* kind = dynamic_cast<const CLI::ExtrasError*>(&e)        ? "ExtrasError"
                     : dynamic_cast<const CLI::ArgumentMismatch*>(&e) ? "ArgumentMismatch"
                     : dynamic_cast<const CLI::ExcludesError*>(&e)    ? "ExcludesError"
                                                                      : "";
  // Error types not told apart above arrive with an empty kind, and CLI11's own text goes along in
  // each case.
  return CommandLineProblem(kind, e.what(), args, subcommands);
}

// An option whose every occurrence takes words of its own, kept apart: the words of each
// occurrence are handed over as it is parsed. (CLI11's vector of vectors would part them by
// empty words, and so refuse an empty one.)
CLI::Option* AddGroups(CLI::App& app, const std::string& name,
                       std::vector<std::vector<std::string>>& groups, const std::string& help) {
  // The callback keeps a reference to `groups`, which must therefore outlive the parse. "--engine
  // a x=1 --engine b" leaves two groups, {a, x=1} and {b}; without trigger_on_parse the callback
  // would run once, after the whole line was read.
  return app
      .add_option_function<std::vector<std::string>>(
          name, [&groups](const std::vector<std::string>& words) { groups.push_back(words); }, help)
      ->trigger_on_parse();
}

// The engines and the rules of their games.
void AddTournamentOptions(CLI::App& app, RunnerOptions& o, CommandWords& words) {
  // add_option binds to the field itself, so parsing writes straight into `o`, and `o` must live
  // as long as `app` is parsed.
  app.add_option("--first", o.first, "Engine A: first mover in game 1");
  app.add_option("--second", o.second, "Engine B: second mover in game 1");
  AddGroups(app, "--engine", o.engineWords,
            "An engine: its path (named by its file name), or " + EngineWordsForm() +
                "; repeat for each");
  app.add_option("--engines", o.enginesFile,
                 "A JSON file of engines: " + EnginesFileForm() + "; only cmd is needed");
  // Must precede add_option below: capture_default_str copies the value the variable holds at that
  // moment into the help text.
  words.format = FormatName(Format::kRoundRobin);

  app.add_option("--format", words.format,
                 "round-robin: every engine against every other; gauntlet: the "
                 "first engine against each of the others")
      ->check(CLI::IsMember({FormatName(Format::kRoundRobin), FormatName(Format::kGauntlet)}))
      ->capture_default_str();
  // transform and not check, here and for the other numbers: check would drop the validator's
  // rewritten text, and "010" would go on with its leading zero.
  app.add_option("--games", o.tournament.games,
                 "Games per pairing, in pairs with sides swapped (an even number "
                 "for more than two engines)")
      ->transform(DecimalIn(kGamesBounds))
      ->capture_default_str();
  // The transform has turned auto into digits before CLI11 converts the text for the field.
  app.add_option("--concurrency", o.run.concurrency,
                 "Games played at once (auto: one for every CPU)")
      ->transform(ConcurrencyIn(kConcurrencyBounds))
      ->capture_default_str();
  app.add_option("--time", o.tournament.timeSec, "Thinking time per side and game, seconds")
      ->transform(RangeOf(kTimeLimitRange))
      ->capture_default_str();
  app.add_option("--limit", o.tournament.noCaptureLimit,
                 "Moves in a row without a fight before a draw")
      ->transform(RangeOf(kNoCaptureRange))
      ->capture_default_str();
  app.add_option("--delay", o.tournament.delayMs, "Pause before every turn, milliseconds")
      ->transform(RangeOf(kMoveDelayRange))
      ->capture_default_str();
}

// How the games are logged and their engines heard.
void AddGameOptions(CLI::App& app, RunnerOptions& o) {
  auto* logDir =
      app.add_option("--log-dir", o.run.logDir, "Directory for the match logs, made if missing")
          ->capture_default_str();
  auto* noLogs = app.add_flag("--no-logs", o.run.noLogs, "Write no match logs");
  // Only options actually typed count for an exclusion, so the default log directory does not
  // clash with --no-logs. CLI11 records an exclusion on both options, so stating it once is
  // enough.
  noLogs->excludes(logDir);

  app.add_option("--handshake-timeout", o.tournament.handshakeTimeoutMs,
                 "How long an engine may take for its NAME and for its ARRAY reply, "
                 "milliseconds (an engine that loads a network may need more)")
      ->transform(DecimalIn(kHandshakeTimeoutBounds))
      ->capture_default_str();
  app.add_flag(
      "--whole-replies", o.tournament.wholeReplies,
      "Read each reply up to its line feed within the turn's time, for engines that write a "
      "reply in pieces (off: one read is one reply, as the protocol has it)");
  auto* stderrLogs = app.add_flag(
      "--stderr-logs", o.tournament.stderrLogs,
      "Write each engine's standard error to a file beside the game's log (LOG.first.stderr, "
      "LOG.second.stderr, at most 1 MiB each) instead of reading it as replies");
  // These files are placed beside the game's log, which --no-logs does away with.
  stderrLogs->excludes(noLogs);
}

// What the run writes and says, and how it goes on.
void AddRunOptions(CLI::App& app, RunnerOptions& o, CommandWords& words) {
  app.add_option("--json", o.run.jsonPath,
                 "Also write the results to this JSON file, kept current while games run");
  app.add_option("--anchor", o.tournament.anchor,
                 "The engine whose rating is 0 (default: the ratings average 0)");
  app.add_option("--title", o.tournament.title,
                 "A title for the tournament, on the page, in the summary and the "
                 "results");
  // The pointer is kept for the exclusion with --overwrite further down.
  auto* resume = app.add_option("--resume", o.resume,
                                "Go on with the interrupted tournament of this results file: "
                                "its engines and settings, the games not yet finished");
  app.add_option("--exit-grace", o.run.exitGraceMs,
                 "How long an engine may take to exit after END before it is "
                 "stopped, milliseconds")
      ->transform(DecimalIn(kExitGraceBounds))
      ->capture_default_str();
  // The lower bound is 0, not 1, because 0 is the way to switch the interim standings off.
  app.add_option("--report-every", o.run.reportEvery,
                 "Print the standings every this many games (0: only at "
                 "the end)")
      ->transform(DecimalIn(0, kMaxGames))
      ->capture_default_str();

  // Stored as typed: CLI11 checks neither the names nor the numbers in it, so a malformed test
  // passes this parse.
  app.add_option("--sprt", words.sprt,
                 "elo0=E0 elo1=E1 [alpha=0.05] [beta=0.05] [model=normalized|logistic], "
                 "with spaces or commas: stop a two-engine match once the test accepts a "
                 "hypothesis; without --games it plays until then, at most " +
                     std::to_string(kSprtGameCap) +
                     " games (shards play on; merge judges "
                     "them)");
  // Kept as text like --sprt, so DecimalIn's rules do not apply to it.
  app.add_option("--seed", words.seed,
                 "Seed of game pair p is this plus p, in KOLVANE_SEED for both "
                 "engines (default: drawn and printed)");
  app.add_option("--records", o.run.recordsPath,
                 "Write one JSON line per finished game to this file");
  app.add_option("--html", o.run.htmlPath,
                 "Write the tournament page (one HTML file) here, kept current while games run");
  app.add_option("--max-moves", o.tournament.maxMoves,
                 "A game not decided after this many moves is a draw (0: no "
                 "limit)")
      ->transform(DecimalIn(kMaxMovesBounds))
      ->capture_default_str();
  // With 2/4 the shard plays the pairs p with p mod 4 = 1, that is 1, 5, 9 and so on.
  app.add_option("--shard", words.shard,
                 "K/N: play only the game pairs p with p mod N = K-1, with the "
                 "numbers, sides and seeds of the whole tournament (see merge)");
  auto* overwrite =
      app.add_flag("--overwrite", o.overwrite,
                   "Start over where --json or --records hold an earlier run, even an unfinished "
                   "one (without it such files are refused)");
  // One option continues an earlier run and the other discards it, so they cannot be combined.
  overwrite->excludes(resume);
  // An ordinary flag, which does not stop the parse: a faulty option beside it is still reported,
  // and printing the version is left to the caller.
  app.add_flag("--version", words.version, "Print the version and exit");
  auto* quiet = app.add_flag("--quiet", words.quiet,
                             "Nothing on standard error but warnings; standard output as ever");
  auto* verbose =
      app.add_flag("--verbose", words.verbose, "Also echo every protocol line and event");
  // Ensures that at most one of the two verbosity assignments in ParseCommandLine takes effect.
  quiet->excludes(verbose);

  app.add_option("--resources-after", o.run.resourcesAfter,
                 "Print descriptors, child processes and resident memory after this many "
                 "games and at the end (for soak runs; 0: never)")
      ->transform(DecimalIn(0, kMaxGames))
      ->capture_default_str();
}

// The engine check.
void AddCheckOptions(CLI::App& app, RunnerOptions& o, CommandWords& words) {
  // Grouped like --engine, so repeated checks each keep their own words.
  AddGroups(app, "--check", words.check,
            "Walk this engine (a path, or cmd=PATH [arg=A]... as --engine) "
            "through the protocol as first and as second mover against the "
            "sample engine, and exit");
  app.add_option("--opponent", o.opponent,
                 "Opponent engine for --check (default: the sample engine "
                 "chess beside this program)");
  app.add_option("--reply-timeout", o.replyTimeoutMs,
                 "With --check: how long to wait for each reply, milliseconds")
      ->transform(DecimalIn(kMinReplyTimeoutMs, kMaxReplyTimeoutMs))
      ->capture_default_str();

  // 0 is accepted and asks for no whole games after the protocol walk.
  app.add_option("--check-games", o.checkGames,
                 "With --check: then play this many whole games against the opponent, sides "
                 "taking turns, and name every game the engine loses by its own fault")
      ->transform(DecimalIn(0, 100))
      ->capture_default_str();
}

// The options that exclude one another, and those only a check takes.
void Exclude(CLI::App& app) {
  // get_option throws for a name that is not registered, so Exclude has to run after all options
  // are added, --affinity included.
  const auto option = [&app](const char* name) { return app.get_option(name); };
  CLI::Option* check = option("--check");
  // An option missing from this list, such as --time or --limit, may be combined with --check. A
  // new option that makes no sense for a check has to be added here.
  for (const char* name : {"--first",
                           "--second",
                           "--games",
                           "--concurrency",
                           "--delay",
                           "--log-dir",
                           "--json",
                           "--resources-after",
                           "--resume",
                           "--exit-grace",
                           "--engine",
                           "--engines",
                           "--format",
                           "--report-every",
                           "--sprt",
                           "--seed",
                           "--records",
                           "--max-moves",
                           "--shard",
                           "--no-logs",
                           "--handshake-timeout",
                           "--whole-replies",
                           "--html",
                           "--stderr-logs",
                           "--title",
                           "--anchor",
                           "--overwrite",
                           "--affinity"}) {
    check->excludes(option(name));
  }
  // Engines are named in one of three ways: --first and --second, repeated --engine, or an
  // --engines file. This loop and the line after it exclude each mixture, while --first and
  // --second may stand together.
  for (const char* name : {"--first", "--second", "--engines"}) {
    option("--engine")->excludes(option(name));
  }
  for (const char* name : {"--first", "--second"}) option("--engines")->excludes(option(name));
  for (const char* name : {"--opponent", "--reply-timeout", "--check-games"}) {
    // Without --check, giving one of these is a usage error instead of being silently ignored.
    option(name)->needs(check);
  }
}

}  // namespace

// Runs the parse and reports its outcome: help goes to `out`, errors go to `err`, and -1 tells the
// caller to continue. `subcommands` serves only the wording of error messages.
int ParseWords(CLI::App& app, const std::string& command, int argc, const char* const* argv,
               std::ostream& out, std::ostream& err, const std::vector<std::string>& subcommands) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // CallForHelp derives from ParseError, so its handler must stand first; otherwise --help would
    // be reported as a usage error.
    out << app.help();
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    // The closing hint reads "Run with --help" for kolvane-match itself and "Run X --help" for
    // another command X.
    err << command << ": " << ParseErrorText(e, app, argc, argv, subcommands) << "\nRun "
        << (command == "kolvane-match" ? std::string("with") : command)
        << " --help for the options.\n";
    return kExitUsage;
  }
  return -1;
}

int ParseCommandLine(int argc, const char* const* argv, RunnerOptions& o, CommandWords& words,
                     std::ostream& out, std::ostream& err) {
  // These defaults must be set before the Add functions run, since those capture the current
  // values for the help text. Values already in these four fields are overwritten.
  o.tournament.timeSec = kDefaultTimeLimitSec;
  o.tournament.noCaptureLimit = kDefaultNoCaptureLimit;
  o.tournament.delayMs = kDefaultMoveDelayMs;
  o.replyTimeoutMs = kDefaultReplyTimeoutMs;
  CLI::App app{
      "kolvane-match: headless matches and tournaments between engines, judged by the Kolvane "
      "referee, with pair statistics and SPRT, or a step-by-step protocol check of one engine.",
      "kolvane-match"};
  app.get_formatter()->column_width(kHelpColumn);
  app.footer(kHelpFooter);

  AddTournamentOptions(app, o, words);
  AddGameOptions(app, o);
  AddRunOptions(app, o, words);
  AddCheckOptions(app, o, words);
  // DecimalIn is overloaded; the parameter type of AddConfinementOptions selects the one passed.
  AddConfinementOptions(app, o.tournament.confine, DecimalIn);
  // Comes last of the set-up steps because it looks up options by name.
  Exclude(app);

  // 0 or more ends the program with that status, help included, so nothing below runs for a
  // refused line.
  if (const int status =
          ParseWords(app, "kolvane-match", argc, argv, out, err, {"merge", "report"});
      status >= 0) {
    return status;
  }
  // With neither flag, the verbosity already in `o` stays.
  if (words.quiet) o.run.verbosity = Verbosity::kQuiet;
  if (words.verbose) o.run.verbosity = Verbosity::kVerbose;
  // Records which options were typed, which the stored values cannot show: --games given with its
  // default value still appears in `given`. An option with several long names is entered under
  // each of them.
  for (const CLI::Option* opt : app.get_options()) {
    if (opt->count() == 0) continue;
    for (const std::string& name : opt->get_lnames()) words.given.insert("--" + name);
  }
  return -1;
}

}  // namespace kolvane::runner
