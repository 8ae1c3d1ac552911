// Command lines the runner refuses before any game starts, and the ones it takes.
#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport.h"

namespace kolvane::test {
namespace {

// Runs the real runner with bad and good command lines and judges it from outside, by exit code,
// output and the files left behind. Refusals are table driven: a row holds arguments and a piece
// of the expected error, and one parameterized test wants exit code 2 and no sign of a game. The
// tests after the table stand alone because they need a file made first, a look at the help or
// results, or runs that succeed. Scratch directories belong to one test each, so the tests can run
// in any order.
struct Usage {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  // Without the program itself; the test may append a --log-dir pair.
  std::vector<std::string> args;
  const char* message;  // part of the error on standard error
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Usage.
// Without it a failing case would be described by the raw bytes of the struct.
void PrintTo(const Usage& u, std::ostream* os) { *os << u.name; }

class UsageError : public ::testing::TestWithParam<Usage> {};

TEST_P(UsageError, ExitsWithTwoBeforeAnyGame) {
  const Usage& u = GetParam();
  TempDir logs;
  std::vector<std::string> args = u.args;
  // A --log-dir of the test's own, unless the case is about it, so a game that starts anyway
  // leaves a log to see.
  const bool aboutLogDir = std::find(args.begin(), args.end(), "--log-dir") != args.end();
  // Check cases are passed on exactly as listed, so the refusal comes from their own arguments
  // alone.
  const bool check = std::find(args.begin(), args.end(), "--check") != args.end();
  // The pair goes last, after any stray argument or bad value. The case "nothing" therefore runs
  // with --log-dir and its path, not with an empty command line.
  if (!aboutLogDir && !check) args.insert(args.end(), {"--log-dir", logs.str()});
  // No game should be played, so 30 seconds replace the default 120.
  const ProcessResult r = RunMatch(args, {}, 30);
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_NE(r.err.find(u.message), std::string::npos) << r.err;
  // The sign of a game that also works where the scratch directory was not handed over and stays
  // empty whatever happens.
  EXPECT_EQ(r.out.find("Finished game"), std::string::npos) << r.out;
  EXPECT_TRUE(logs.Files().empty());
}

// 67 engines with --games 1000000: more games than a run can number.
std::vector<std::string> ManyEnginesMillionGames() {
  // Every pair of engines meets: 67 * 66 / 2 = 2211 pairs, times 1000000 games is the 2211000000
  // of the expected message. That is above 2147483647, the largest signed 32-bit number; 66
  // engines would give 2145000000, still below it.
  std::vector<std::string> args;
  for (int i = 0; i < 67; ++i) args.insert(args.end(), {"--engine", kChess});
  args.insert(args.end(), {"--games", "1000000"});
  return args;
}

// Cases using this path rely on no file being there.
const std::string kNotExecutable = std::string(CHESS_BIN) + ".missing";

// Range cases sit one step outside a bound where they can, such as 3600 against 3599. The 20-digit
// --games value does not fit in 64 bits, yet must be reported as out of range like any other large
// number.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageError,
    ::testing::Values(
        Usage{"nothing", {}, "both --first and --second are needed"},
        Usage{"only_first", {"--first", kChess}, "both --first and --second are needed"},
        Usage{"time_zero", {"--first", kChess, "--second", kChess, "--time", "0"}, "--time"},
        Usage{"time_3600",
              {"--first", kChess, "--second", kChess, "--time", "3600"},
              "not in range 1 to 3599"},
        Usage{"time_not_a_number",
              {"--first", kChess, "--second", kChess, "--time", "ten"},
              "--time"},
        Usage{"limit_9",
              {"--first", kChess, "--second", kChess, "--limit", "9"},
              "not in range 10 to 10000"},
        Usage{"limit_10001",
              {"--first", kChess, "--second", kChess, "--limit", "10001"},
              "not in range 10 to 10000"},
        Usage{"delay_negative",
              {"--first", kChess, "--second", kChess, "--delay", "-1"},
              "not in range 0 to 10000"},
        Usage{"delay_10001",
              {"--first", kChess, "--second", kChess, "--delay", "10001"},
              "not in range 0 to 10000"},
        Usage{"games_zero", {"--first", kChess, "--second", kChess, "--games", "0"}, "--games"},
        // Plain decimal integers only: no hex, no exponent, no sign but a minus, no spaces.
        Usage{"games_hex",
              {"--first", kChess, "--second", kChess, "--games", "0x10"},
              "'0x10' is not a plain decimal integer"},
        Usage{"games_exponent",
              {"--first", kChess, "--second", kChess, "--games", "1e3"},
              "'1e3' is not a plain decimal integer"},
        Usage{"time_plus", {"--first", kChess, "--second", kChess, "--time", "+5"}, "'+5'"},
        Usage{
            "limit_fraction", {"--first", kChess, "--second", kChess, "--limit", "12.0"}, "'12.0'"},
        Usage{"games_huge",
              {"--first", kChess, "--second", kChess, "--games", "99999999999999999999"},
              "not in range 1 to 1000000"},
        Usage{"exit_grace_negative",
              {"--first", kChess, "--second", kChess, "--exit-grace", "-1"},
              "not in range 0 to 60000"},
        Usage{"concurrency_zero",
              {"--first", kChess, "--second", kChess, "--concurrency", "0"},
              "--concurrency"},
        Usage{"missing_engine", {"--first", kChess, "--second", kNotExecutable}, "engine --second"},
        Usage{"engine_not_executable",
              {"--first", std::string(SOURCE_DIR) + "/CMakeLists.txt", "--second", kChess},
              "not executable"},
        Usage{"engine_is_directory", {"--first", SOURCE_DIR, "--second", kChess}, "is a directory"},
        Usage{"quiet_and_verbose",
              {"--first", kChess, "--second", kChess, "--quiet", "--verbose"},
              "--quiet"},
        Usage{
            "unknown_option", {"--first", kChess, "--second", kChess, "--rounds", "3"}, "--rounds"},
        Usage{"stray_argument", {"--first", kChess, "--second", kChess, "extra"}, "extra"},
        // A missing folder is made; one that cannot be made is refused.
        Usage{"log_dir_cannot_be_made",
              {"--first", kChess, "--second", kChess, "--log-dir", "/proc/nonexistent/logs"},
              "--log-dir"},
        Usage{"json_dir_missing",
              {"--first", kChess, "--second", kChess, "--json", "/nonexistent/r.json"},
              "--json"},
        // The file is replaced by a rename; /dev/null must never be.
        Usage{"json_not_a_regular_file",
              {"--first", kChess, "--second", kChess, "--json", "/dev/null"},
              "--json '/dev/null' is not a regular file"},
        Usage{"json_is_directory",
              {"--first", kChess, "--second", kChess, "--json", SOURCE_DIR},
              "is a directory"},
        Usage{"check_with_first", {"--check", kChess, "--first", kChess}, "--first"},
        Usage{"check_missing_engine", {"--check", kNotExecutable}, "cannot be run"},
        Usage{"opponent_missing", {"--check", kChess, "--opponent", kNotExecutable}, "opponent"},
        Usage{"anchor_unknown",
              {"--first", kChess, "--second", kChess, "--anchor", "nobody"},
              "--anchor 'nobody' is none of the engines (chess#1, chess#2)"},
        // Empty would mean "average 0", what leaving it out says.
        Usage{"anchor_empty",
              {"--first", kChess, "--second", kChess, "--anchor", ""},
              "--anchor '' names no engine"},
        // The help's form: one argument, items split by a comma and a space.
        Usage{"sprt_logistic_too_far",
              {"--first", kChess, "--second", kChess, "--sprt", "elo0=0, elo1=7000, model=logistic"},
              "elo1 is too far out for the logistic model"},
        Usage{"schedule_too_large", ManyEnginesMillionGames(),
              "2211000000 games in all is more than the"},
        Usage{"opponent_without_check",
              {"--first", kChess, "--second", kChess, "--opponent", kChess},
              "--check"}),
    [](const auto& info) { return std::string(info.param.name); });

// Execute permission alone must not be enough: the file passes that test and fails only when the
// system is asked to start it.
TEST(Usage, AnExecutableFileThatIsNoProgramIsRefused) {
  TempDir dir;
  const std::filesystem::path fake = dir / "engine";
  // The temporary stream closes at the end of this statement, so the text is on file before the
  // runner looks. It has neither a binary header nor a "#!" line.
  std::ofstream(fake) << "this is no program\n";
  // Replaces the permissions with read, write and execute for the owner. Without the execute bit
  // the refusal would be the "not executable" one of the table.
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  const ProcessResult r =
      RunMatch({"--first", fake.string(), "--second", kChess, "--log-dir", dir.str()});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("not a program this system can start"), std::string::npos) << r.err;
  // The directory is also the log directory, so a game's log would make the count 2.
  EXPECT_EQ(dir.Files().size(), 1u);  // the fake engine only, no log
}

// Where a range is given, the text after "=" is the default, so changing a bound or a default in
// the runner fails here until this list follows.
TEST(Usage, HelpListsEveryOptionWithItsDefaultAndRange) {
  const ProcessResult r = RunMatch({"--help"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* text :
       {"--first", "--second", "--games INT:INT in [1 - 1000000]=1", "--concurrency",
        "--time INT:INT in [1 - 3599]=1800", "--limit INT:INT in [10 - 10000]=31",
        "--delay INT:INT in [0 - 10000]=0", "--log-dir TEXT=.", "--json", "--quiet", "--verbose",
        "--check", "--opponent", "--reply-timeout"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
}

// Read as octal, "010" would be 8 and "0012" would be 10, both inside their ranges, so the run
// would succeed with wrong settings. Only the values in the results file tell the two readings
// apart; "02" is 2 either way.
TEST(Usage, LeadingZerosAreDecimalNotOctal) {
  TempDir dir;
  const std::string jsonPath = (dir / "r.json").string();
  const ProcessResult r =
      RunMatch({"--first", kChess, "--second", kChess, "--games", "02", "--time", "010", "--limit",
                "0012", "--log-dir", dir.str(), "--json", jsonPath, "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string json = ReadFile(jsonPath);
  // The comma ends the number, so 20 would not pass for 2. The search also depends on the space
  // after the colon.
  EXPECT_NE(json.find("\"games\": 2,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"time\": 10,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"limit\": 12,"), std::string::npos) << json;
}

// Counterpart of the range cases in the table: the first run takes the upper bounds of --time and
// --limit and the lower one of --delay, the second the lower bounds of the first two. How the
// games end does not matter, only that they are played.
TEST(Usage, TheRangeBoundsThemselvesAreTaken) {
  TempDir logs;
  const ProcessResult r =
      RunMatch({"--first", kChess, "--second", kChess, "--time", "3599", "--limit", "10000",
                "--delay", "0", "--log-dir", logs.str(), "--quiet"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const ProcessResult low = RunMatch({"--first", kChess, "--second", kChess, "--time", "1",
                                      "--limit", "10", "--log-dir", logs.str(), "--quiet"});
  EXPECT_EQ(low.exitCode, 0) << low.err;
  // One game per run, the default of --games. Both runs write to the same directory, so the second
  // log must not replace the first.
  EXPECT_EQ(logs.Files().size(), 2u);
}

}  // namespace
}  // namespace kolvane::test
