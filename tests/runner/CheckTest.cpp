// kolvane-match --check against the real sample engine and the fixture engines.
#include <gtest/gtest.h>

#include "LiveProcess.h"
#include "TestSupport.h"

namespace kolvane::test {
namespace {

// An engine whose name, layout, moves and misbehaviour are set through FIXTURE_ environment
// variables, so one program serves most of the cases below.
const std::string kScripted = FIXTURE_SCRIPTED;

// Keeps the reply timeout at 500 ms because the expected texts of the silent engines quote that
// figure. The 60 seconds limit the whole run, so a check that hangs still ends the test.
ProcessResult Check(const std::string& engine, const std::vector<std::string>& env = {}) {
  return RunMatch({"--check", engine, "--reply-timeout", "500"}, env, 60);
}

TEST(EngineCheck, SampleEnginePassesEveryStepOnBothSides) {
  const ProcessResult r = RunMatch({"--check", kChess}, {}, 60);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("As first mover"), std::string::npos);
  EXPECT_NE(r.out.find("As second mover"), std::string::npos);
  EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
  // Its first moves, decoded: G0F0 in its own view on both sides.
  EXPECT_NE(r.out.find("BESTMOVE: ok, G0F0 (G0F0 on the board) is legal"), std::string::npos)
      << r.out;
  // The second mover sees the board turned by half a turn: row r becomes 11 - r and column c
  // becomes 4 - c. G0 is row 6, column 0, so it lies on F4, and F0 lies on G4.
  EXPECT_NE(r.out.find("BESTMOVE: ok, G0F0 (F4G4 on the board) is legal"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("check passed"), std::string::npos);
}

// Column 2 is the middle one and stays in place under the half turn, so G2F2 becomes F2G2 and only
// the rows change.
TEST(EngineCheck, AnotherGoodEnginePassesAgainstAnExplicitOpponent) {
  const ProcessResult r =
      RunMatch({"--check", kScripted, "--opponent", kChess}, {"FIXTURE_MOVES=G2F2"}, 60);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("G2F2 (G2F2 on the board) is legal"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("G2F2 (F2G2 on the board) is legal"), std::string::npos) << r.out;
}

// The steps pass an engine that goes wrong later; the whole games catch it, side by side.
TEST(EngineCheck, WholeGamesNameTheFaultsTheStepsDoNotReach) {
  const ProcessResult good = RunMatch({"--check", kChess, "--check-games", "2"}, {}, 60);
  // A good engine has to get through the same two games, otherwise the failures expected below
  // could come from the games themselves.
  EXPECT_EQ(good.exitCode, 0) << good.out << good.err;
  EXPECT_NE(good.out.find("game 2 as second mover: "), std::string::npos) << good.out;
  EXPECT_EQ(good.out.find("FAILED"), std::string::npos) << good.out;
  // One scripted move, then "BESTMOVE A0A0".
  const ProcessResult bad =
      RunMatch({"--check", kScripted, "--check-games", "2"}, {"FIXTURE_MOVES=G2F2"}, 60);
  EXPECT_EQ(bad.exitCode, 1) << bad.out << bad.err;
  // The single step gets the one scripted move and passes. The fault shows only when a whole game
  // asks for a second move.
  EXPECT_NE(bad.out.find("BESTMOVE: ok"), std::string::npos) << bad.out;
  for (const char* side : {"game 1 as first mover: FAILED, lost, illegal move by the engine",
                           "game 2 as second mover: FAILED, lost, illegal move by the engine"}) {
    EXPECT_NE(bad.out.find(side), std::string::npos) << bad.out;
  }
  // Each of the two games counts as one problem, which also shows that the steps before them added
  // none.
  EXPECT_NE(bad.out.find("check failed: 2 problems found"), std::string::npos) << bad.out;
}

// One broken engine with the words its report must hold. The name becomes part of the test's name,
// so it may hold only letters, digits and underscores and must be unique in the table.
struct Fault {
  const char* name;
  std::string engine;
  std::vector<std::string> env;
  std::vector<std::string> expected;  // every one appears in the report
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class FaultyEngine : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultyEngine, FailsWithThePreciseReason) {
  const Fault& f = GetParam();
  const ProcessResult r = Check(f.engine, f.env);
  // A run cut off by the 60 second limit has no exit code worth comparing, so the test stops here.
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("check failed"), std::string::npos) << r.out;
  for (const std::string& text : f.expected) {
    EXPECT_NE(r.out.find(text), std::string::npos) << "missing: " << text << "\n" << r.out;
  }
}

// Scripts a good first move along with the layout, so the layout is the only fault in the case.
// The text must carry its own keyword, which lets a case misspell "ARRAY" too.
std::vector<std::string> Layout(const char* letters) {
  return {std::string("FIXTURE_LAYOUT=") + letters, "FIXTURE_MOVES=G2F2"};
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FaultyEngine,
    ::testing::Values(
        Fault{"silent",
              FIXTURE_SILENT,
              {},
              {"NAME: FAILED, no reply within 500 ms: is the reply flushed?"}},
        Fault{"never_reads", FIXTURE_NOREAD, {}, {"NAME: FAILED, no reply within 500 ms"}},
        Fault{"exits_at_once", FIXTURE_EXIT, {}, {"NAME: FAILED", "exited with status 0"}},
        // "NAME " passes alone; the rest is what the referee reads as the layout, and refuses.
        Fault{"split_reply",
              FIXTURE_SPLIT,
              {},
              {"NAME: FAILED, the reply came in pieces",
               "Python's print() under PYTHONUNBUFFERED=1 or -u writes the text and the line feed "
               "apart",
               "received \"Split\\n\" (left over from the NAME reply)",
               "ARRAY: FAILED, form: the referee wants two words"}},
        // The line feed written right after the text: the pipes of a game often join the
        // two, the check never does.
        Fault{"split_at_line_feed",
              FIXTURE_SPLIT,
              {"FIXTURE_SPLIT=linefeed"},
              {"NAME: FAILED, the reply came in pieces", "--whole-replies",
               "received \"\\n\" (left over from the NAME reply)"}},
        Fault{"no_line_feed",
              FIXTURE_SPLIT,
              {"FIXTURE_SPLIT=none"},
              {"NAME: FAILED, the reply has no line feed", "ARRAY: FAILED, the reply has no line feed"}},
        // How much of the flood one read takes depends on timing; the verdicts do not.
        Fault{"flood",
              FIXTURE_FLOOD,
              {},
              {"NAME: FAILED, the first word \"FLOOD\"", "ARRAY: FAILED"}},
        Fault{"stderr_chatter", FIXTURE_STDERR, {}, {"NAME: FAILED", "\"info: thinking\\n"}},
        Fault{"bad_name",
              kScripted,
              {"FIXTURE_NAME=NAMES x", "FIXTURE_MOVES=G2F2"},
              {"NAME: FAILED, the first word \"NAMES\" has 5 characters", "ARRAY: ok",
               "BESTMOVE: ok"}},
        Fault{"flag_off_headquarters",
              kScripted,
              Layout("ARRAY abccddeeffggghhhiiijjklkj"),
              {"ARRAY: FAILED, the flag (l) must stand on L1 or L3, a headquarters; it stands "
               "on L2"}},
        Fault{"bomb_in_front_row",
              kScripted,
              Layout("ARRAY kbccddeeffggghhhiiijjaklj"),
              {"ARRAY: FAILED, a bomb (k) stands in the front row G, on G0"}},
        Fault{"landmine_in_row_j",
              kScripted,
              Layout("ARRAY abccddeeffggjhhhiiigjkklj"),
              {"ARRAY: FAILED, a landmine (j) stands on J0; landmines may stand in rows K and L"}},
        Fault{"wrong_counts",
              kScripted,
              Layout("ARRAY aaccddeeffggghhhiiijjkklj"),
              {"ARRAY: FAILED, wrong piece counts: 司令 (a) 2 instead of 1, 军长 (b) 0 instead "
               "of 1"}},
        Fault{"short_layout",
              kScripted,
              Layout("ARRAY abccddeeffggghhhiiijjkkl"),
              {"ARRAY: FAILED, form: the layout word has 24 letters, not 25"}},
        Fault{"capital_letter",
              kScripted,
              Layout("ARRAY Abccddeeffggghhhiiijjkklj"),
              {"ARRAY: FAILED, form: letter 1, \"A\", is outside a..l"}},
        Fault{"bad_keyword",
              kScripted,
              Layout("ARRY abccddeeffggghhhiiijjkklj"),
              {"ARRAY: FAILED, form: the first word \"ARRY\" has 4 characters"}},
        // What the sample engine sends when it finds no move.
        Fault{"no_move",
              kScripted,
              {},
              {"BESTMOVE: FAILED, A0A0 (A0A0 on the board) is illegal: the move starts and ends on "
               "A0",
               "A0A0 (L4L4 on the board)"}},
        Fault{"backward_into_own_piece",
              kScripted,
              {"FIXTURE_MOVES=G0H0"},
              {"BESTMOVE: FAILED, G0H0 (G0H0 on the board) is illegal: H0 holds one of your own "
               "pieces"}},
        Fault{"mountain_border",
              kScripted,
              {"FIXTURE_MOVES=G1F1"},
              {"G1F1 (G1F1 on the board) is illegal: G1-F1 crosses a mountain border"}},
        Fault{"lower_case_move",
              kScripted,
              {"FIXTURE_MOVES=g0f0"},
              {"BESTMOVE: FAILED, off the board (\"下标越界\"): \"g0f0\""}},
        Fault{"garbage_move",
              kScripted,
              {"FIXTURE_MODE=garbage:1"},
              {"BESTMOVE: FAILED, form (\"字符串长度不足\"): the first word \"%s%n%x\" has 6 "
               "characters"}},
        Fault{"crash_at_move",
              kScripted,
              {"FIXTURE_MODE=crash:1"},
              {"BESTMOVE: FAILED, no reply: the engine closed its output and exited with "
               "status 3"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A helper the engine starts and leaves running fails the check, in its process group or out
// of it, and is not left running by the check either.
TEST(EngineCheck, ProcessesTheEngineLeavesBehindFailTheCheck) {
  // Both places a helper can stay in are tried, because ending the engine's process group alone
  // would not reach a helper that has moved to a session of its own.
  for (const char* helper : {"group", "session"}) {
    SCOPED_TRACE(helper);
    TempDir dir;
    // The copy in a fresh directory has a path no other process shares, so the search by path at
    // the end cannot pick up an engine of another test running at the same time.
    const std::string engine = CopyProgram(dir, FIXTURE_LEAVER, "leaver");
    const ProcessResult r = RunMatch({"--check", engine, "--reply-timeout", "2000"},
                                     {std::string("FIXTURE_HELPER=") + helper}, 60);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    // The move step passes, so the failure comes from what is left after END and not from the
    // engine's play.
    EXPECT_NE(r.out.find("BESTMOVE: ok"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("END: FAILED, 1 process the engine started still ran after END 2"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"leaver\""), std::string::npos) << r.out;
    // Looks for processes by the path of the copy and allows them a short while to go, since a
    // killed process does not vanish at once. TempDir must still exist here, so this stays inside
    // the loop.
    EXPECT_TRUE(WaitUntilGone(engine, 5).empty()) << "the helper outlived the check";
  }
}

}  // namespace
}  // namespace kolvane::test
