// What the runner says about its command line: refusals with their messages and exit codes,
// and the forms it takes (engines with their words, SPRT defaults, logs, handshake time).
#include <gtest/gtest.h>
#include <sched.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "ContestSupport.h"
#include "TestSupport.h"

namespace kolvane::test {
namespace {

// Starts the match runner as a child process with one command line after another and judges it by
// exit code, standard output, standard error and the files left behind. The refusal rows are
// assembled with their placeholders still in them; the parameterized test fills these in, runs the
// line and compares the result. The later tests start runs that are meant to succeed and read back
// the help text, the JSON results, the game lines or a report written by the fixture engine. Tests
// that write files do so under a temporary folder of their own, so no test depends on what another
// one left.
struct Line {
  const char* name;
  std::vector<std::string> args;  // {CHESS}, {SEEDED} and {DIR} are filled in
  int exitCode;
  // A text that ends in a line feed also pins the end of the message: "unknown option
  // --zzzzzzzz\n" would not be found if a suggestion followed the name.
  const char* err;  // part of standard error
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Line.
// Without it a failing row would be printed as raw bytes instead of by its name.
void PrintTo(const Line& l, std::ostream* os) { *os << l.name; }

// Works on its own copy of the argument, so the rows stay unchanged. With the folder /tmp/x,
// "{DIR}/none" becomes "/tmp/x/none"; an argument without a placeholder comes back as it was.
std::string Fill(std::string arg, const std::string& dir) {
  // The keys are replaced in this order, so a value put in for an earlier key is searched again
  // for the later ones.
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{CHESS}", kChess},
                                   {"{SEEDED}", kSeeded},
                                   {"{DIR}", dir}}) {
    // Each search starts again at the front and replaces one occurrence, until none is left. This
    // ends only as long as no value contains its own key.
    for (std::size_t at; (at = arg.find(key)) != std::string::npos;)
      arg.replace(at, key.size(), value);
  }
  return arg;
}

// The instantiation below registers the rows as the suite Refused/CommandLine. That prefix keeps
// them apart from the plain tests of the suite CommandLine, which GoogleTest would otherwise
// reject for mixing two fixture classes under one name.
class CommandLine : public ::testing::TestWithParam<Line> {};

TEST_P(CommandLine, IsRefusedWithItsMessageBeforeAnyGame) {
  const Line& l = GetParam();
  // A new folder for each row: it is what {DIR} stands for, and its emptiness at the end is part
  // of what is tested.
  TempDir dir;
  std::vector<std::string> args;
  // The placeholders can only be filled here, because the rows are built when the tests are
  // registered, before any test body has a folder.
  for (const std::string& a : l.args) args.push_back(Fill(a, dir.str()));
  const ProcessResult r = RunMatch(args, {}, 30);
  EXPECT_EQ(r.exitCode, l.exitCode) << r.out << r.err;
  EXPECT_NE(r.err.find(l.err), std::string::npos) << r.err;
  // The exit code and the message alone would not show that a game had been played before the
  // refusal.
  EXPECT_EQ(r.out.find("Finished game"), std::string::npos) << r.out;
  // No log, no results, no folder made: a refused run leaves nothing behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << dir.str();
}

// The pointer to --help follows only what is about the options' words; an engine that cannot
// be run or a file in the way is not helped by the option list.
TEST(CommandLine, PointsToHelpOnlyForTheOptionsWords) {
  TempDir dir;
  // Only the misspelled --gmaes is wrong here; both engines exist.
  const ProcessResult words = RunMatch({"--engine", kChess, "--engine", kChess, "--gmaes", "2"});
  EXPECT_EQ(words.exitCode, 2);
  // The line feeds on both sides make sure that the pointer stands on a line of its own.
  EXPECT_NE(words.err.find("\nRun with --help for the options.\n"), std::string::npos) << words.err;
  // The opposite case: each option is spelled correctly, but the first engine's path names a file
  // that does not exist in the fresh folder.
  const ProcessResult engine = RunMatch(
      {"--engine", (dir / "none").string(), "--engine", kChess, "--log-dir", dir.str()});
  // Both refusals exit with 2, so only the text tells them apart.
  EXPECT_EQ(engine.exitCode, 2);
  EXPECT_NE(engine.err.find("cannot be run"), std::string::npos) << engine.err;
  EXPECT_EQ(engine.err.find("--help"), std::string::npos) << engine.err;
}

// --concurrency auto plays one game at once for every CPU the runner may use.
TEST(CommandLine, ConcurrencyAutoIsOneGameForEveryCpu) {
  TempDir dir;
  const std::string results = (dir / "r.json").string();
  const ProcessResult r = RunMatch({"--engine", kChess, "--engine", kChess, "--concurrency", "auto",
                                    "--no-logs", "--json", results, "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  // Process id 0 asks for the caller's own CPU mask, which a child process inherits. Counting that
  // mask rather than the machine's CPUs keeps the figure right where the test is confined: held to
  // 2 of 8 CPUs, it expects 2.
  ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
  // With exceptions turned off, a broken file gives a discarded value, which the next line reports
  // as an ordinary failure.
  const nlohmann::json file = nlohmann::json::parse(ReadFile(results), nullptr, false);
  ASSERT_FALSE(file.is_discarded());
  // Searching the dumped text finds the key at whatever depth it is stored. dump() without an
  // indent writes no space after the colon, which the searched text relies on.
  EXPECT_NE(file.dump().find("\"concurrency\":" + std::to_string(CPU_COUNT(&cpus))),
            std::string::npos)
      << file.dump();
}

// The log folder is {DIR} itself, so a log written by a run that should have been refused would
// show up in the emptiness check.
const std::vector<std::string> kTwo = {"--engine", "{CHESS}",   "--engine",
                                       "{CHESS}",  "--log-dir", "{DIR}"};
// Puts two valid engines and a log folder in front of the words under test. Two({"--game", "4"})
// gives --engine {CHESS} --engine {CHESS} --log-dir {DIR} --game 4, so the words under test come
// last and nothing after them can be taken as their value.
std::vector<std::string> Two(std::vector<std::string> more) {
  more.insert(more.begin(), kTwo.begin(), kTwo.end());
  return more;
}
// Gives the words to the first --engine and adds a valid second engine, so the complaint can only
// be about the first. WithEngine({"{CHESS}", "extra"}) gives --engine {CHESS} extra --engine
// {CHESS} --log-dir {DIR}; the second --engine ends the word list of the first.
std::vector<std::string> WithEngine(std::vector<std::string> words) {
  std::vector<std::string> args{"--engine"};
  args.insert(args.end(), words.begin(), words.end());
  args.insert(args.end(), {"--engine", "{CHESS}", "--log-dir", "{DIR}"});
  return args;
}

// The name of a row becomes the end of its test's name, so it must be unique and made of letters,
// digits and underscores only. Some rows rely on the order of the runner's checks:
// log_dir_of_a_refused_run names a log folder that could be made and a page in a folder that does
// not exist, and the emptiness check in the test body fails if {DIR}/logs was made before the page
// was refused. In log_dir_under_a_file the parent is the chess program, a file, hence "Not a
// directory".
INSTANTIATE_TEST_SUITE_P(
    Refused, CommandLine,
    ::testing::Values(
        // Unknown options by name, with the nearest known one where there is one.
        Line{"unknown_near", Two({"--game", "4"}), 2,
             "kolvane-match: unknown option --game; did you mean --games?\n"},
        Line{"unknown_shortened", Two({"--concur", "2"}), 2, "did you mean --concurrency?"},
        Line{"unknown_with_equals", Two({"--gmes=4"}), 2,
             "unknown option --gmes; did you mean --games?"},
        Line{"unknown_far", Two({"--zzzzzzzz"}), 2, "kolvane-match: unknown option --zzzzzzzz\n"},
        Line{"unknown_one_dash", Two({"-games", "4"}), 2,
             "unknown option -games; did you mean --games?"},
        Line{"merge_unknown",
             {"merge", "{DIR}/a.json", "--jsno", "{DIR}/b.json"},
             2,
             "kolvane-match merge: unknown option --jsno; did you mean --json?"},
        // The chess testers' options that have no meaning here say what does.
        Line{"hint_tc", Two({"--tc", "40/60"}), 2,
             "unknown option --tc: a game has one thinking time per side, --time SECONDS\n"},
        Line{"hint_pgnout", Two({"--pgnout", "{DIR}/g.pgn"}), 2,
             "unknown option --pgnout: the games are written as JSON lines with --records FILE"},
        Line{"concurrency_word", Two({"--concurrency", "many"}), 2, ", or auto for one game at once"},
        // CLI11's refusals in the runner's words.
        Line{"subcommand_near", {"merg", "{DIR}/x.json"}, 2,
             "kolvane-match: 'merg' is no option and no subcommand (merge, report); did you mean "
             "merge?\nRun with --help for the options.\n"},
        Line{"given_twice", Two({"--games", "2", "--games", "4"}), 2,
             "kolvane-match: --games is given 2 times; give it once\n"},
        Line{"second_value", Two({"--games", "2", "4"}), 2,
             "'4' follows --games, which takes one value"},
        Line{"first_with_words",
             {"--first", "cmd=python3", "arg=x.py", "--second", "{CHESS}", "--log-dir", "{DIR}"},
             2,
             "'arg=x.py' follows --first, which takes one value; an engine with arguments is "
             "--engine cmd=PATH arg=A"},
        Line{"check_without_value", {"--check"}, 2, "kolvane-match: --check needs a value\n"},
        Line{"check_with_html", {"--check", "{CHESS}", "--html", "{DIR}/p.html"}, 2,
             "--html cannot be given with --check"},
        Line{"engine_stray_word", {"--engine", "{CHESS}", "{CHESS}", "--log-dir", "{DIR}"}, 2,
             "follows the path '"},
        // Every word of every --engine is that engine's: none dropped, none taken for an option.
        Line{"engine_word_like_an_option",
             {"--engine", "{CHESS}", "-5", "--engine", "{CHESS}", "--log-dir", "{DIR}"},
             2,
             "'-5' follows the path '"},
        Line{"engine_followed_by_an_option",
             {"--engine", "--engine", "{CHESS}", "--engine", "{CHESS}", "--log-dir", "{DIR}"},
             2,
             "kolvane-match: --engine needs a value\n"},
        Line{"engine_memory_negative", WithEngine({"cmd={CHESS}", "memory=-5"}), 2,
             "\"memory\" must be a whole number of MiB from 1"},
        Line{"no_words", {}, 2, "usage: kolvane-match --engine PATH --engine PATH [OPTIONS]"},
        // Empty values name nothing.
        Line{"html_empty", Two({"--html", ""}), 2, "--html '' is empty"},
        Line{"title_empty", Two({"--title", ""}), 2, "--title '' is empty"},
        Line{"engine_user_empty", Two({"--engine-user", ""}), 2, "--engine-user '' is empty"},
        Line{"report_records_empty",
             {"report", "{DIR}/r.json", "--records", "", "--html", "{DIR}/p.html"},
             2,
             "kolvane-match report: --records '' is empty"},
        Line{"sandbox_ro_missing", Two({"--sandbox-ro", "{DIR}/none"}), 2,
             "--sandbox-ro '"},
        Line{"json_empty", Two({"--json", ""}), 2, "--json '' is empty"},
        Line{"records_empty", Two({"--records", ""}), 2, "--records '' is empty"},
        Line{"resume_empty", {"--resume", ""}, 2, "--resume '' is empty"},
        Line{"engines_empty", {"--engines", ""}, 2, "--engines '' is empty"},
        Line{"log_dir_empty",
             {"--engine", "{CHESS}", "--engine", "{CHESS}", "--log-dir", ""},
             2,
             "--log-dir '' is empty"},
        Line{"opponent_empty",
             {"--check", "{CHESS}", "--opponent", ""},
             2,
             "--opponent '' is empty"},
        Line{"engine_empty", WithEngine({""}), 2, "--engine '': empty path"},
        Line{"merge_json_empty",
             {"merge", "{DIR}/a.json", "--json", ""},
             2,
             "kolvane-match merge: --json '' is empty"},
        // An engine's words.
        Line{"engine_unknown_key", WithEngine({"cmd={CHESS}", "colour=red"}), 2,
             "unknown key 'colour'"},
        Line{"engine_bare_word", WithEngine({"cmd={CHESS}", "fast"}), 2, "'fast' is not KEY=VALUE"},
        Line{"engine_path_with_more", WithEngine({"{CHESS}", "extra"}), 2,
             "'extra' follows the path '"},
        Line{"engine_no_cmd", WithEngine({"name=x", "sandbox"}), 2, "\"cmd\" is missing"},
        Line{"engine_cmd_twice", WithEngine({"cmd={CHESS}", "cmd={CHESS}"}), 2,
             "cmd= is given twice"},
        Line{"engine_time_range", WithEngine({"cmd={CHESS}", "time=0"}), 2,
             "\"time\" must be a whole number of seconds from 1 to 3599"},
        Line{"engine_time_text", WithEngine({"cmd={CHESS}", "time=ten"}), 2,
             "time must be a whole number"},
        Line{"engine_memory_text", WithEngine({"cmd={CHESS}", "memory=1G"}), 2,
             "memory must be a whole number"},
        Line{"engine_env_form", WithEngine({"cmd={CHESS}", "env=NOVALUE"}), 2,
             "'env=NOVALUE' is not env=NAME=VALUE"},
        Line{"engine_dir_missing", WithEngine({"cmd={CHESS}", "dir={DIR}/none"}), 2,
             "working directory '"},
        Line{"engine_missing_program", WithEngine({"cmd={DIR}/none", "name=n"}), 2,
             "engine 'n' ('"},
        Line{"check_unknown_key",
             {"--check", "cmd={CHESS}", "bogus=1"},
             2,
             "--check: unknown key 'bogus'"},
        // The SPRT needs its two Elo bounds in order; alpha and beta have defaults.
        Line{"sprt_bounds_reversed", Two({"--sprt", "elo0=5", "elo1=0"}), 2,
             "elo0 must be below elo1"},
        Line{"sprt_without_elo1", Two({"--sprt", "elo0=0"}), 2, "elo1 is missing"},
        // Without --games an SPRT runs until it decides; a shard never decides.
        Line{"sprt_shard_without_games", Two({"--sprt", "elo0=0", "elo1=5", "--shard", "1/2"}), 2,
             "--sprt with --shard needs --games"},
        Line{"handshake_too_short", Two({"--handshake-timeout", "50"}), 2,
             "not in range 100 to 3599000"},
        Line{"no_logs_with_log_dir", Two({"--no-logs"}), 2, "--log-dir cannot be given with --no-logs"},
        // A missing log folder is made, but never through a file.
        // Made only once every check has passed.
        Line{"log_dir_of_a_refused_run",
             {"--engine", "{CHESS}", "--engine", "{CHESS}", "--log-dir", "{DIR}/logs", "--html",
              "{DIR}/none/page.html"},
             2,
             "--html '"},
        Line{"log_dir_under_a_file",
             {"--engine", "{CHESS}", "--engine", "{CHESS}", "--log-dir", "{CHESS}/logs"},
             2,
             "cannot be made: Not a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Options, HelpShowsTheSubcommandsExamplesAndOptions) {
  const ProcessResult r = RunMatch({"--help"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The handshake entry pins the type, range and default as the help prints them. A change of the
  // range has to be made here and in the row handshake_too_short, which expects the same two
  // limits.
  for (const char* text :
       {"Subcommands:", "kolvane-match merge FILE... [--json OUT] [--records OUT]", "Examples:",
        "--engine cmd=./new name=new", "--handshake-timeout INT:INT in [100 - 3599000]=10000",
        "--whole-replies", "--no-logs", "cmd=PATH [arg=A]... [name=N] [dir=D] [env=K=V]..."}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
  // A subcommand has a help text of its own, asked for by putting --help after its name.
  const ProcessResult merge = RunMatch({"merge", "--help"});
  ASSERT_EQ(merge.exitCode, 0) << merge.err;
  EXPECT_NE(merge.out.find("Usage: kolvane-match merge [OPTIONS] files..."), std::string::npos)
      << merge.out;
}

// The help of --engine and --engines names every key an engine may have.
TEST(Options, HelpNamesEveryEngineKey) {
  const ProcessResult r = RunMatch({"--help"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Cuts one option's entry out of the help, from its own line up to the next line that starts
  // with two spaces and a dash. The space after the name keeps --engine from matching --engines or
  // --engine-user.
  auto helpOf = [&r](const std::string& option) {
    const std::size_t at = r.out.find("\n  " + option + " ");
    // Starting at + 1 keeps the search from finding the entry itself again. For the last option no
    // further entry is found, and the huge length that results makes substr run to the end. An
    // option that is missing gives an empty text, so each key below is then reported.
    return at == std::string::npos ? std::string() : r.out.substr(at, r.out.find("\n  -", at + 1) - at);
  };
  const std::string words = helpOf("--engine"), file = helpOf("--engines");
  struct Key {
    const char* word;  // as --engine writes it
    const char* key;   // as an engines file does
  };
  // Only the first element has to name the type; the others take it from there. Each key is looked
  // for in both spellings, so an engine key added to the program needs a row here to be covered.
  for (const Key& k : {Key{"cmd=PATH", "\"cmd\""}, {"[arg=A]...", "\"args\": [...]"},
                       {"[name=N]", "\"name\""}, {"[dir=D]", "\"dir\""},
                       {"[env=K=V]...", "\"env\": {...}"}, {"[time=S]", "\"time\""},
                       {"[sandbox]", "\"sandbox\""}, {"[writable]", "\"writable\""},
                       {"[memory=MB]", "\"memory\""}, {"[processes=N]", "\"processes\""},
                       {"[ro=PATH]...", "\"ro\": [...]"}}) {
    EXPECT_NE(words.find(k.word), std::string::npos) << k.word << "\n" << words;
    EXPECT_NE(file.find(k.key), std::string::npos) << k.key << "\n" << file;
  }
}

// Arguments, working directory, environment and time of each engine reach it, for a game
// and for a check alike.
TEST(Options, EngineWordsReachTheEngine) {
  TempDir dir;
  std::filesystem::create_directory(dir / "a");
  // Symbolic links are resolved because the path is compared with the working directory the engine
  // reports. If the temporary folder were reached through a link, the plain path could differ from
  // it.
  const std::string a = std::filesystem::canonical(dir / "a").string();
  // A has its own time=7 against the match's --time 9, so the two cannot be mixed up. The second
  // engine has no words at all and marks where A's words end. The report's file name is relative,
  // so finding it in folder "a" already shows that the working directory was set.
  const ProcessResult r =
      RunMatch({"--engine", "cmd=" + kSeeded, "name=A", "arg=--report", "arg=seen.txt",
                "arg=two words", "dir=" + a, "env=FIXTURE_TAG=alpha", "time=7", "--engine", kSeeded,
                "--games", "2", "--time", "9", "--log-dir", dir.str()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // A comes from name=; the second engine was given no name and is listed as fixture_seeded.
  EXPECT_NE(r.out.find("(A vs fixture_seeded)"), std::string::npos) << r.out;
  // Matches a whole report line. Tag and folder are read up to the next space, so the folder's
  // path must not contain one; the arguments come last because they may.
  static const std::regex kSeen(R"(^side=(\d) seed=\S+ cwd=(\S+) tag=(\S+) start=(.*) args=(.*)$)");
  std::istringstream in(ReadFile(dir / "a" / "seen.txt"));
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kSeen)) << line;
    EXPECT_EQ(m[2], a);
    EXPECT_EQ(m[3], "alpha");
    // The side is taken from the same line, so the check holds whichever side A had: side=1
    // expects "START 1 7 31". The 7 shows that the engine's own time won over --time.
    EXPECT_EQ(m[4], "START " + m[1].str() + " 7 31");
    EXPECT_EQ(m[5], "--report seen.txt two words");
  }
  // One line for each of the two games. Without this count an empty report would pass, since the
  // loop would check nothing.
  EXPECT_EQ(lines, 2);

  // Removes the match's lines, so that what is read next can only have been written by the check.
  std::filesystem::remove(dir / "a" / "seen.txt");
  const ProcessResult check = RunMatch({"--check", "cmd=" + kSeeded, "arg=--report", "arg=seen.txt",
                                        "dir=" + a, "env=FIXTURE_TAG=beta"});
  ASSERT_EQ(check.exitCode, 0) << check.out << check.err;
  const std::string seen = ReadFile(dir / "a" / "seen.txt");
  // Including "start=" after the tag pins where the tag ends.
  EXPECT_EQ(Count(seen, "tag=beta start="), 2u) << seen;
  // The line feed shows that no further argument followed seen.txt.
  EXPECT_EQ(Count(seen, "args=--report seen.txt\n"), 2u) << seen;
}

// Written with spaces and without alpha, beta or --games: the test runs until it decides,
// and says how far it might go. No log is written anywhere.
TEST(Options, SprtWithoutGamesPlaysUntilItDecides) {
  TempDir dir;
  const std::string json = (dir / "r.json").string();
  // The last argument makes the temporary folder the working directory, so a log written to a
  // relative path despite --no-logs would land there and be caught by the file loop below.
  const ProcessResult r = RunProcess({kMatch,
                                      "--engine",
                                      "cmd=" + kSeeded,
                                      "arg=--lose",
                                      "arg=0",
                                      "name=strong",
                                      "--engine",
                                      "cmd=" + kSeeded,
                                      "arg=--lose",
                                      "arg=70",
                                      "arg=--salt",
                                      "arg=2",
                                      "name=weak",
                                      "--sprt",
                                      "elo0=0",
                                      "elo1=50",
                                      "--seed",
                                      "5",
                                      "--limit",
                                      "10",
                                      "--concurrency",
                                      "4",
                                      "--no-logs",
                                      "--json",
                                      json},
                                     {}, 120, dir.str());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("--sprt without --games plays until the test decides, at most 100000 "
                       "games"),
            std::string::npos)
      << r.err;
  const nlohmann::json results = nlohmann::json::parse(ReadFile(json));
  // H1 is the hypothesis of the upper bound, elo1=50, so the test decided in favour of the engine
  // named first.
  EXPECT_EQ(results["sprt"]["result"], "H1") << results["sprt"];
  // Exact comparison works here: 0.05 read from the file and the literal round to the same double.
  EXPECT_EQ(results["sprt"]["alpha"], 0.05);
  EXPECT_EQ(results["sprt"]["beta"], 0.05);
  // With two engines each one plays every game, so the first row's count is that of the whole
  // match.
  const int played = results["standings"][0]["games"].get<int>();
  EXPECT_GT(played, 2);
  // Strictly below the limit named in the message: the match stopped because the test had decided,
  // not because it ran out of games.
  EXPECT_LT(played, 100000);
  // --no-logs: the results file and its journal only, and no game line names a log.
  for (const auto& f : dir.Files()) {
    EXPECT_TRUE(f.filename().string().starts_with("r.json")) << f;
  }
  EXPECT_EQ(r.err.find(", log "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("log missing"), std::string::npos) << r.err;
}

TEST(Options, MissingLogFolderIsMade) {
  TempDir dir;
  // Two levels are missing, so making only the last folder would not be enough.
  const std::string logs = (dir / "logs" / "today").string();
  const ProcessResult r = RunMatch({"--engine", kChess, "--engine", kChess, "--log-dir", logs});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::size_t files = 0;
  // Adds 1 for each regular file and 0 for anything else.
  for (const auto& f : std::filesystem::directory_iterator(logs)) files += f.is_regular_file();
  // Without --games a single game is played, and it leaves one log file, not one per engine.
  EXPECT_EQ(files, 1u);
}

// One plural rule: "1 game", not "1 games".
TEST(Options, OneGameIsOneGame) {
  TempDir dir;
  const ProcessResult r = RunMatch({"--engine", kChess, "--engine", kChess, "--no-logs"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Results after 1 game:"), std::string::npos) << r.out;
  // The same program plays both sides, so the names get #1 and #2 to tell them apart.
  EXPECT_NE(r.out.find("chess#1 vs chess#2: 1 game ("), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("1 games"), std::string::npos) << r.out;
}

// An engine that takes a second to load: lost with a short handshake, played with a longer.
TEST(Options, HandshakeTimeoutGivesASlowStartItsTime) {
  TempDir dir;
  const std::filesystem::path slow = dir / "slow";
  // The unnamed stream is closed at the end of this statement. That matters because Linux refuses
  // to run a file that is still open for writing. The exec replaces the shell, so the process the
  // runner started becomes the engine itself.
  std::ofstream(slow) << "#!/bin/sh\nsleep 1\nexec " << kChess << "\n";
  // A newly written file has no execute permission.
  std::filesystem::permissions(slow, std::filesystem::perms::owner_all);
  struct Case {
    const char* ms;
    const char* reason;  // of the slow engine's game
  };
  // The script sleeps for 1000 ms: 300 ms run out before the engine starts, so it never replies,
  // while 5000 ms leave room for it and the game is played until it ends with "flag".
  for (const Case& c : {Case{"300", "no_reply"}, Case{"5000", "flag"}}) {
    SCOPED_TRACE(c.ms);
    const ProcessResult r = RunMatch(
        {"--engine", slow.string(), "--engine", kChess, "--handshake-timeout", c.ms, "--no-logs", "--verbose"});
    // An engine that loses by not answering is a result of the match, not a failure of the runner,
    // so the exit code is 0 in both cases.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<GameLineInfo> games = ParseGameLines(r.err);
    // Has to stop the test, because games[0] is read next.
    ASSERT_EQ(games.size(), 1u) << r.err;
    EXPECT_EQ(games[0].reason, c.reason) << r.err;
  }
}

// An engine that writes each reply in two pieces: one read is one reply, so it loses at its
// layout; --whole-replies reads each reply up to its line feed, so its handshake passes and
// it loses only at its first move (the fixture always answers A0A0).
TEST(Options, WholeRepliesReadAReplyWrittenInPieces) {
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole);
    // Two games let the split engine move first in one and second in the other; the reason must be
    // the same in both.
    std::vector<std::string> args{"--engine", FIXTURE_SPLIT, "--engine", kChess,
                                  "--games",  "2",           "--no-logs", "--verbose"};
    if (whole) args.push_back("--whole-replies");
    const ProcessResult r = RunMatch(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<GameLineInfo> games = ParseGameLines(r.err);
    // Stops here on a wrong count; with no games parsed, the loop below would pass without
    // checking anything.
    ASSERT_EQ(games.size(), 2u) << r.err;
    for (const GameLineInfo& g : games) {
      EXPECT_EQ(g.reason, whole ? "illegal_move" : "bad_layout") << r.err;
    }
  }
}

}  // namespace
}  // namespace kolvane::test
