// The sample engine's line handling, in-process, where the mirror can be read.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ChessEngine.h"

namespace {

using chess::Action;
using chess::ChessEngine;

// Feeds protocol lines straight into ChessEngine::HandleLine and checks the step it returns and
// the mirror, the engine's 60-character picture of the board. START fills the mirror, GO enters
// the opponent's move and answers with one of the engine's own, and RESULT enters the outcome of
// that answer. The engine thus carries state from line to line, so most cases take a fresh one and
// send START first. Tests about choosing a move then put their own board in place with SetMirror.
constexpr std::string_view kFirstLayout = "ARRAY abccddeeffggghhhiiijjkklj";
// Only the first three letters differ from the other layout. The 25 letters fill rows G to L from
// left to right, skipping the five camps, which stay '0' in the mirror.
constexpr std::string_view kSecondLayout = "ARRAY cbacddeeffggghhhiiijjkklj";

// Rows A..L as the engine sees them after "START 0".
const std::string kFirstMirror =
    "XXXXX"
    "XXXXX"
    "X0X0X"
    "XX0XX"
    "X0X0X"
    "XXXXX"
    "abccd"
    "d0e0e"
    "ff0gg"
    "g0h0h"
    "hiiij"
    "jkklj";

// For lines that must be answered; RESULT gives kNone and so goes to HandleLine directly. The
// reply is copied into a string of its own, so it stays valid whatever the engine does next.
std::string Reply(ChessEngine& engine, std::string_view line) {
  const chess::Step step = engine.HandleLine(line);
  EXPECT_EQ(step.action, Action::kReply) << line;
  return std::string(step.reply);
}

// The mirror with `changes` ("G0" -> '0', ...) applied to `base`.
std::string With(std::string base, const std::vector<std::pair<std::string, char>>& changes) {
  for (const auto& [square, c] : changes) {
    // Row times five plus column: G0 is 6 * 5 + 0 = 30. Nothing checks the square, so it must lie
    // within A0 to L4.
    base[(square[0] - 'A') * 5 + (square[1] - '0')] = c;
  }
  return base;
}

TEST(ChessEngineDispatch, FirstCharacterDecidesTheAction) {
  struct Case {
    // A std::string and not a C string, because one case starts with a NUL byte and needs its
    // length given.
    std::string line;
    Action action;
    int status;
    std::string reply;
  };
  // A first byte below 'A' ends the engine with status 0, and an unknown one from 'A' up ends it
  // with status 1. The comparison is signed: 0x80 counts as -128 and falls below, while 0x7f is
  // 127 and does not.
  const Case cases[] = {
      {"", Action::kExit, 0, ""},
      {"END 0", Action::kExit, 0, ""},
      {"END 1", Action::kExit, 0, ""},
      {"END 2", Action::kExit, 0, ""},
      {"@", Action::kExit, 0, ""},  // just below 'A'
      {" INFORMATION 1.0", Action::kExit, 0, ""},
      {"\x80INFORMATION 1.0", Action::kExit, 0, ""},  // a signed byte below 'A'
      {"\xff", Action::kExit, 0, ""},
      {std::string("\0INFO", 5), Action::kExit, 0, ""},
      {"A", Action::kExit, 1, ""},  // 'A' itself is not below
      {"Q", Action::kExit, 1, ""},
      {"information 1.0", Action::kExit, 1, ""},
      {"\x7f", Action::kExit, 1, ""},
      {"INFORMATION 1.0", Action::kReply, 0, "NAME Orlenfeld"},
      {"I", Action::kReply, 0, "NAME Orlenfeld"},
      {"INFORMATION 1.0\r", Action::kReply, 0, "NAME Orlenfeld"},
      {"START 0 1800 31", Action::kReply, 0, std::string(kFirstLayout)},
      {"START 0", Action::kReply, 0, std::string(kFirstLayout)},
      {"START 1 1800 31", Action::kReply, 0, std::string(kSecondLayout)},
      {"START 7 1800 31", Action::kReply, 0, std::string(kSecondLayout)},
      {"START", Action::kReply, 0, std::string(kSecondLayout)},  // no side: not side 0
      {"S", Action::kReply, 0, std::string(kSecondLayout)},
      {"RESULT 1 00", Action::kNone, 0, ""},
      {"GO 0000 0 00", Action::kReply, 0, "BESTMOVE A0A0"},  // nothing to move before START
  };
  for (const Case& c : cases) {
    ChessEngine engine;
    const chess::Step step = engine.HandleLine(c.line);
    EXPECT_EQ(step.action, c.action) << '"' << c.line << '"';
    // The exit status is compared for exit steps alone; in the other rows the 0 is a filler.
    if (step.action == Action::kExit) {
      EXPECT_EQ(step.exitStatus, c.status) << c.line;
    }
    EXPECT_EQ(step.reply, c.reply) << c.line;
  }
}

TEST(ChessEngineMirror, StartBuildsTheMirrorFromTheLayout) {
  ChessEngine first;
  Reply(first, "START 0 1800 31");
  EXPECT_EQ(first.Mirror(), kFirstMirror);

  ChessEngine second;
  Reply(second, "START 1 1800 31");
  // Just G0 and G2 really change; the whole row is written out to be read against the layout.
  EXPECT_EQ(second.Mirror(),
            With(kFirstMirror, {{"G0", 'c'}, {"G1", 'b'}, {"G2", 'a'}, {"G3", 'c'}, {"G4", 'd'}}));

  // A second START starts over.
  Reply(second, "GO F4G4 1 A1");
  // By now the GO line has changed F4, G4 and A1, so anything left over from the old game would
  // show in the comparison.
  Reply(second, "START 0 1800 31");
  EXPECT_EQ(second.Mirror(), kFirstMirror);
}

// The move is G0F0 with piece 'a'. Code 0 empties G0, codes 1 and 3 also put the piece on F0, code
// 2 empties both squares, and another code changes nothing. The last field names the square of a
// disclosed flag, which becomes 'L'.
TEST(ChessEngineMirror, ResultAppliesTheEnginesOwnLastMove) {
  struct Case {
    std::string line;
    std::vector<std::pair<std::string, char>> changes;
  };
  // The odd squares would land somewhere if they were not refused: A5 works out to index 5, which
  // is B0, and M1 to 61, past the 60 squares.
  const Case cases[] = {
      {"RESULT 0 00", {{"G0", '0'}}},
      {"RESULT 1 00", {{"G0", '0'}, {"F0", 'a'}}},
      {"RESULT 2 00", {{"G0", '0'}, {"F0", '0'}}},
      {"RESULT 3 00", {{"G0", '0'}, {"F0", 'a'}}},
      {"RESULT 7 00", {}},
      {"RESULT 1 A1", {{"G0", '0'}, {"F0", 'a'}, {"A1", 'L'}}},
      {"RESULT 0 A3", {{"G0", '0'}, {"A3", 'L'}}},
      // Short and odd lines: what is there is used, what is missing matches nothing.
      {"RESULT", {}},
      {"RESULT ", {}},
      {"RESULT 1", {{"G0", '0'}, {"F0", 'a'}}},
      {"RESULT 1 A", {{"G0", '0'}, {"F0", 'a'}}},
      {"RESULT 1 A5", {{"G0", '0'}, {"F0", 'a'}}},
      {"RESULT 1 M1", {{"G0", '0'}, {"F0", 'a'}}},
      {"RESULT 1xA1", {{"G0", '0'}, {"F0", 'a'}}},
      {"R", {}},
  };
  for (const Case& c : cases) {
    ChessEngine engine;
    Reply(engine, "START 0 1800 31");
    // The expected changes below hold for this move only, so a different one stops the test.
    ASSERT_EQ(Reply(engine, "GO 0000 0 00"), "BESTMOVE G0F0");
    EXPECT_EQ(engine.HandleLine(c.line).action, Action::kNone);
    EXPECT_EQ(engine.Mirror(), With(kFirstMirror, c.changes)) << '"' << c.line << '"';
  }
}

// The engine takes its last move from the reply buffer, so after an ARRAY or NAME line there is
// none to apply. The flag field does not depend on a move and is still entered.
TEST(ChessEngineMirror, ResultWithoutAMoveInTheReplyChangesNoPiece) {
  ChessEngine engine;
  Reply(engine, "START 0 1800 31");  // the reply buffer holds the ARRAY line
  engine.HandleLine("RESULT 1 00");
  EXPECT_EQ(engine.Mirror(), kFirstMirror);
  Reply(engine, "INFORMATION 1.0");
  engine.HandleLine("RESULT 3 A1");
  EXPECT_EQ(engine.Mirror(), With(kFirstMirror, {{"A1", 'L'}}));
}

TEST(ChessEngineMirror, GoAppliesTheOpponentsMove) {
  struct Case {
    std::string line;
    std::vector<std::pair<std::string, char>> changes;
  };
  // The codes are seen from the moving side: with 0 the opponent's piece is lost and G4 keeps
  // ours. F5 has to be refused, since 5 * 5 + 5 = 30 would empty G0.
  const Case cases[] = {
      {"GO F4G4 1 00", {{"G4", 'X'}, {"F4", '0'}}},
      {"GO F4G4 3 00", {{"G4", 'X'}, {"F4", '0'}}},
      {"GO F4G4 0 00", {{"F4", '0'}}},
      {"GO F4G4 2 00", {{"F4", '0'}, {"G4", '0'}}},
      {"GO F4G4 5 00", {}},
      {"GO B0C0 3 A3", {{"B0", '0'}, {"C0", 'X'}, {"A3", 'L'}}},
      {"GO 0000 0 00", {}},
      {"GO 0000 0 A1", {}},  // no move: the flag field is not read either
      // Short and odd lines.
      {"GO F5G4 1 00", {}},
      {"GO F4g4 1 00", {}},
      {"GO F4G4 1 A", {{"G4", 'X'}, {"F4", '0'}}},
      {"GO F4G4 1 A9", {{"G4", 'X'}, {"F4", '0'}}},
      {"GO F4G4 1", {{"G4", 'X'}, {"F4", '0'}}},
      {"GO F4G4", {}},
      {"GO F4G", {}},
      {"GO F", {}},
      {"GO", {}},
      {"G", {}},
  };
  for (const Case& c : cases) {
    ChessEngine engine;
    Reply(engine, "START 0 1800 31");
    const std::string reply = Reply(engine, c.line);
    // The engine's own answer is not in the mirror yet; it waits for RESULT, so only the
    // opponent's move may show.
    EXPECT_EQ(engine.Mirror(), With(kFirstMirror, c.changes)) << '"' << c.line << '"';
    // "BESTMOVE " is 9 characters and the two squares are 4, also when the GO line was cut short.
    EXPECT_EQ(reply.size(), 13u) << reply;
  }
}

TEST(ChessEngineMove, WorkedExampleOfTheSecondMover) {
  ChessEngine engine;
  Reply(engine, "INFORMATION 1.0");
  Reply(engine, "START 1 1800 31");
  EXPECT_EQ(Reply(engine, "GO F4G4 1 00"), "BESTMOVE G0F0");
  EXPECT_EQ(engine.At("G4"), 'X');
  EXPECT_EQ(engine.At("F4"), '0');
  engine.HandleLine("RESULT 2 00");
  EXPECT_EQ(engine.At("G0"), '0');
  EXPECT_EQ(engine.At("F0"), '0');
  // G0 is empty now; G1 may not step forward over the mountains, so it steps left.
  EXPECT_EQ(Reply(engine, "GO A0B0 3 00"), "BESTMOVE G1G0");
}

TEST(ChessEngineMove, DisclosedFlagCanBeStormed) {
  ChessEngine engine;
  Reply(engine, "START 0 1800 31");
  // Only one piece of ours, in the camp C1, facing B1.
  engine.SetMirror(
      "0X0XX"
      "0X000"
      "0a000"
      "00000"
      "00000"
      "00000"
      "00000"
      "00000"
      "00000"
      "00000"
      "00000"
      "00000");
  ASSERT_EQ(Reply(engine, "GO A4A4 3 00"), "BESTMOVE C1B1");
  // This one line moves the piece from C1 to B1 and turns the 'X' on A1 into 'L'. The move that
  // follows shows that 'L' is attacked like an enemy piece and does not block.
  engine.HandleLine("RESULT 1 A1");
  EXPECT_EQ(engine.At("A1"), 'L');
  EXPECT_EQ(engine.At("B1"), 'a');
  EXPECT_EQ(Reply(engine, "GO A3A4 3 00"), "BESTMOVE B1A1");
}

// Rows A..L, each five characters; rows left out or given as "" are empty.
std::string Board(std::vector<std::string> rows) {
  std::string mirror;
  // Missing rows are added as empty strings, which the loop turns into five empty squares each.
  rows.resize(12);
  // A row that is given must have exactly five characters, or every square after it shifts.
  for (const std::string& row : rows) mirror += row.empty() ? "00000" : row;
  return mirror;
}

TEST(ChessEngineMove, ChoosesTheFirstAllowedStep) {
  struct Case {
    const char* name;
    std::string mirror;
    std::string move;
  };
  // Pieces are tried from row A down and from left to right, each one forward, then left, then
  // right, and never backward. A0A0 means no piece can move. In the wrap case, B4 is index 9 and
  // the next index, 10, is C0 with an 'X', so a missing column check would yield a move there.
  const Case cases[] = {
      {"empty board", Board({}), "A0A0"},
      {"landmines and flag do not move", Board({"X0000", "jl000"}), "A0A0"},
      {"headquarters pieces stay",
       Board({"0a0a0", "", "", "", "", "", "", "", "", "", "", "0a0a0"}), "A0A0"},
      {"no step over the mountains from G1 and G3", Board({"", "", "", "", "", "00000", "jajaj"}),
       "A0A0"},
      {"an occupied camp blocks", Board({"", "", "", "", "", "", "j0000", "aX000"}), "A0A0"},
      {"an empty camp is entered", Board({"", "", "", "", "", "", "j0000", "a0000"}), "H0H1"},
      {"no wrap past column 4", Board({"0000j", "000ja", "X0000"}), "A0A0"},
      {"nearest row A first", Board({"", "0000a", "", "", "", "00a00"}), "B4A4"},
      {"leftmost first", Board({"", "0a0a0"}), "B1A1"},
      {"forward onto the enemy", Board({"", "", "", "a0000"}), "D0C0"},
      {"left before right", Board({"00j00", "00a00"}), "B2B1"},
      {"right when left is off the board", Board({"j0000", "a0000"}), "B0B1"},
      {"row A only sideways", Board({"aX000"}), "A0A1"},
      {"bombs move", Board({"", "k0000"}), "B0A0"},
      {"a disclosed flag is a target", Board({"0L000", "0i000"}), "B1A1"},
  };
  for (const Case& c : cases) {
    ChessEngine engine;
    Reply(engine, "START 0 1800 31");
    // This has to follow START, which would otherwise replace the board with the opening one.
    engine.SetMirror(c.mirror);
    ASSERT_EQ(engine.Mirror(), c.mirror) << c.name;
    EXPECT_EQ(Reply(engine, "GO 0000 0 00"), "BESTMOVE " + c.move) << c.name;
  }
}

// Every prefix of real lines and random bytes: the mirror keeps its alphabet and every GO gets a
// well-formed BESTMOVE. Each line lives in a heap block of exactly its size, so a read past its
// end shows in the sanitizer build.
TEST(ChessEngineRobustness, ArbitraryLinesStayInBounds) {
  // A failed ASSERT leaves only this lambda, so the loops below carry on with the next line.
  const auto check = [](ChessEngine& engine, const std::string& text) {
    auto bytes = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), bytes.get());
    // The view has a length and no terminating NUL, so the engine must go by the length alone.
    const chess::Step step = engine.HandleLine(std::string_view(bytes.get(), text.size()));
    for (const char c : engine.Mirror()) {
      ASSERT_TRUE(c == '0' || c == 'X' || c == 'L' || (c >= 'a' && c <= 'l')) << text;
    }
    if (!text.empty() && text[0] == 'G') {
      ASSERT_EQ(step.reply.size(), 13u) << text;
      ASSERT_EQ(step.reply.substr(0, 9), "BESTMOVE ");
    }
  };

  // One engine takes all the lines, so each damaged line meets whatever mirror the earlier ones
  // left behind. An exit step is only a return value, and the engine can be fed further.
  ChessEngine engine;
  Reply(engine, "START 0 1800 31");
  const std::string lines[] = {"GO F4G4 1 A1", "RESULT 1 A3", "START 1 1800 31", "GO L3L4 3 L1",
                               "RESULT 3 L1"};
  for (const std::string& line : lines) {
    // Both ends count: n = 0 is the empty line and n = line.size() the whole one.
    for (std::size_t n = 0; n <= line.size(); ++n) check(engine, line.substr(0, n));
  }

  // A fixed seed gives the same lines on every run, so a failure can be repeated.
  std::mt19937 random(12345);
  const std::string starts = "GRSIGRGR";
  for (int i = 0; i < 5000; ++i) {
    std::string line(random() % 20, '\0');
    // About a quarter of the bytes are drawn from 'A' to 'N', the twelve row letters and two just
    // past them; the rest can be any byte.
    for (char& c : line) c = static_cast<char>(random() % 4 == 0 ? 'A' + random() % 14 : random());
    // A known first letter gets the line past the dispatch and into the code that reads its
    // fields.
    if (!line.empty()) line[0] = starts[random() % starts.size()];
    check(engine, line);
  }
}

}  // namespace
