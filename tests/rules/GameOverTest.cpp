// End of the match by flag or clock, and the disclosure of a fallen commander's flag.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "TestBoards.h"
#include "rules/Fight.h"
#include "rules/GameOver.h"

namespace kolvane {
namespace {

using test::MakeBoard;
using test::Placed;

// One position with both clocks and the expected verdict. A timedOut of -1 means that no clock
// decided the game, otherwise it is the side whose time ran out.
struct GameOverCase {
  const char* name;
  std::vector<Placed> pieces;
  int32_t firstTime, secondTime;
  int answer;
  Side timedOut;
};

// GoogleTest finds this overload by argument type and prints the case's name; without it a failure
// would show the struct as raw bytes.
void PrintTo(const GameOverCase& c, std::ostream* os) { *os << c.name; }

// Must stay above the case table, which copies it while the file's globals are initialised in
// order.
const std::vector<Placed> kBothFlags = {{"A1", -kFlag}, {"L1", kFlag}};

// clang-format off
const std::vector<GameOverCase> kGameOverCases = {
  {"BothFlagsPlayOn",        kBothFlags,                      1000, 1000, kPlayOn, -1},
  {"FlagsOnA3AndL3",         {{"A3", -kFlag}, {"L3", kFlag}}, 1, 1, kPlayOn, -1},
  {"FlagTakenOnA1",          {{"L1", kFlag}},                 1000, 1000, kFirstMoverWins, -1},
  {"BombOnA1AfterTaking",    {{"A1", kBomb}, {"L1", kFlag}},  1000, 1000, kFirstMoverWins, -1},
  {"FlagTakenOnA3",          {{"A3", 7}, {"L3", kFlag}},      1000, 1000, kFirstMoverWins, -1},
  {"FlagTakenOnL1",          {{"A1", -kFlag}, {"L1", -9}},    1000, 1000, kSecondMoverWins, -1},
  {"FlagTakenOnL3",          {{"A3", -kFlag}},                1000, 1000, kSecondMoverWins, -1},
  {"FlagOfEitherSignCounts", {{"A1", kFlag}, {"L3", -kFlag}}, 1000, 1000, kPlayOn, -1},
  {"FlagNotOnHeadquarters",  {{"A2", -kFlag}, {"L1", kFlag}}, 1000, 1000, kFirstMoverWins, -1},
  {"BothFlagsGone",          {},                              1000, 1000, kFirstMoverWins, -1},
  {"FlagBeforeFirstClock",   {{"L1", kFlag}},                 0, 1000, kFirstMoverWins, -1},
  {"FlagBeforeSecondClock",  {{"A1", -kFlag}},                1000, -5, kSecondMoverWins, -1},
  {"FlagBeforeBothClocks",   {{"L3", kFlag}},                 0, 0, kFirstMoverWins, -1},
  {"FirstClockExactlyZero",  kBothFlags,                      0, 1000, kSecondMoverWins, 0},
  {"FirstClockNegative",     kBothFlags,                      -31, 1000, kSecondMoverWins, 0},
  {"SecondClockExactlyZero", kBothFlags,                      1000, 0, kFirstMoverWins, 1},
  {"SecondClockNegative",    kBothFlags,                      1, -1, kFirstMoverWins, 1},
  {"BothClocksZero",         kBothFlags,                      0, 0, kSecondMoverWins, 0},
  {"BothClocksNegative",     kBothFlags,                      -7, -900, kSecondMoverWins, 0},
  {"OneMillisecondLeft",     kBothFlags,                      1, 1, kPlayOn, -1},
};
// clang-format on

class GameOver : public ::testing::TestWithParam<GameOverCase> {};

// The table fixes the order of the checks: flags first, then the first mover's clock, then the
// second's. With A1 and A3 both without a flag the first mover wins, even at 0 ms on its own clock
// and even if its own flag is gone too. With both flags standing and both clocks at 0, the first
// mover has timed out and the second mover wins. A clock has run out at 0, not only below it.
TEST_P(GameOver, Answer) {
  const GameOverCase& c = GetParam();
  const Board board = MakeBoard(c.pieces);
  // No case expects 42, so the check below also proves that CheckGameOver writes -1 itself when no
  // clock decided, instead of leaving the caller's value.
  Side timedOut = 42;
  EXPECT_EQ(CheckGameOver(board, {c.firstTime, c.secondTime}, &timedOut), c.answer) << c.name;
  EXPECT_EQ(timedOut, c.timedOut) << c.name;
  // The timed-out side is optional; leaving the pointer out must not change the answer.
  EXPECT_EQ(CheckGameOver(board, {c.firstTime, c.secondTime}), c.answer) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, GameOver, ::testing::ValuesIn(kGameOverCases),
                         [](const ::testing::TestParamInfo<GameOverCase>& info) {
                           // The name becomes part of the test's name, so it must be unique in the
                           // table and made of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// The opponent of the first mover sees the board turned by half, so a flag on L1, row 11 column 1,
// is told as row 0 column 3, A3. The opponent of the second mover sees the board as it is, so A1
// stays A1.
TEST(DiscloseFlag, TextIsTheSquareInTheOpponentsView) {
  struct Case {
    Side side;
    std::vector<Placed> pieces;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {kFirstMover, {{"L1", kFlag}}, "A3"},
           {kFirstMover, {{"L3", kFlag}}, "A1"},
           {kSecondMover, {{"A1", -kFlag}}, "A1"},
           {kSecondMover, {{"A3", -kFlag}}, "A3"},
           // The flag must be the side's own and on its own headquarters.
           {kFirstMover, {{"L1", -kFlag}, {"A1", kFlag}}, "00"},
           {kSecondMover, {{"A3", kFlag}, {"L3", -kFlag}}, "00"},
           {kFirstMover, {{"L2", kFlag}}, "00"},
           {kSecondMover, {}, "00"},
       }) {
    // Both entries start undisclosed, so the "00" cases check that nothing was written. The array
    // is indexed by the side that owns the flag, not by the side that is told.
    FlagPositions flags = {kUndisclosedFlag, kUndisclosedFlag};
    DiscloseFlag(MakeBoard(c.pieces), c.side, flags);
    EXPECT_EQ(flags[c.side], c.text) << "side " << c.side;
    EXPECT_EQ(flags[1 - c.side], kUndisclosedFlag) << "side " << c.side;
  }
}

// With no flag found, the call keeps the entry as it was. An earlier disclosure is not reset to
// the undisclosed text.
TEST(DiscloseFlag, AFlagLeftOffTheHeadquartersKeepsTheOldText) {
  FlagPositions flags = {"A1", "A3"};
  DiscloseFlag(MakeBoard({}), kFirstMover, flags);
  DiscloseFlag(MakeBoard({}), kSecondMover, flags);
  EXPECT_EQ(flags[kFirstMover], "A1");
  EXPECT_EQ(flags[kSecondMover], "A3");
}

// A side's flag is disclosed when its commander, kind 1, is removed, whether it attacked or was
// attacked. A commander that wins or only moves discloses nothing, and neither does the loss of
// another kind: 2 attacking 1 is removed, yet both flags stay hidden.
struct FightDisclosure {
  const char* name;
  Side mover;
  PieceCode attacker;  // of the mover's sign
  PieceCode defender;  // of the opponent's sign; 0 for an empty target
  MoveResult result;
  bool moverDisclosed;
  bool opponentDisclosed;
};

// clang-format off
const std::vector<FightDisclosure> kFightDisclosures = {
  {"CommanderMeetsCommander", 0, 1, -1,          kBothRemoved,     true,  true},
  {"CommanderOntoLandmine",   0, 1, -kLandmine,  kAttackerRemoved, true,  false},
  {"CommanderOntoBomb",       0, 1, -kBomb,      kBothRemoved,     true,  false},
  {"BombTakesCommander",      0, kBomb, -1,      kBothRemoved,     false, true},
  {"ArmyCommanderLoses",      0, 2, -1,          kAttackerRemoved, false, false},
  {"CommanderWins",           0, 1, -2,          kDefenderRemoved, false, false},
  {"LandmineTakesCommander",  0, kLandmine, -1,  kDefenderRemoved, false, true},
  {"CommanderPlainMove",      0, 1, 0,           kPlainMove,       false, false},
  {"Side1CommanderMeetsOne",  1, -1, 1,          kBothRemoved,     true,  true},
  {"Side1CommanderOntoMine",  1, -1, kLandmine,  kAttackerRemoved, true,  false},
  {"Side1CommanderOntoBomb",  1, -1, kBomb,      kBothRemoved,     true,  false},
  {"Side1BombTakesCommander", 1, -kBomb, 1,      kBothRemoved,     false, true},
  {"Side1CommanderTakesFlag", 1, -1, kFlag,      kDefenderRemoved, false, false},
};
// clang-format on

void PrintTo(const FightDisclosure& c, std::ostream* os) { *os << c.name; }

class Disclosure : public ::testing::TestWithParam<FightDisclosure> {};

// Every fight is tried with each side's flag on each of its two headquarters.
TEST_P(Disclosure, AfterFight) {
  const FightDisclosure& c = GetParam();
  // Sides are 0 and 1, so 1 - side is the other one.
  const Side opponent = 1 - c.mover;
  for (const char* firstFlag : {"L1", "L3"}) {
    for (const char* secondFlag : {"A1", "A3"}) {
      // The mover stands on G2 (first mover) or F2 (second mover) and attacks the next square.
      const char* from = c.mover == kFirstMover ? "G2" : "F2";
      // G2 and F2 are rows 6 and 5 of the same column, clear of the back rows where the flags are
      // placed.
      const char* to = c.mover == kFirstMover ? "F2" : "G2";
      const Board board = MakeBoard(
          {{firstFlag, kFlag}, {secondFlag, -kFlag}, {from, c.attacker}, {to, c.defender}});
      const Square f = test::ParseSquare(from);
      const Square t = test::ParseSquare(to);
      // The result comes from the real fight and is checked against the table first, so a wrong
      // fight stops the case here and is not reported as a wrong disclosure.
      const MoveResult r = Fight(board, f.row, f.col, t.row, t.col);
      ASSERT_EQ(r, c.result) << c.name;

      FlagPositions flags = {kUndisclosedFlag, kUndisclosedFlag};
      // The board still holds both pieces, because the move has not been applied. The call needs
      // that: the result says which side lost a piece, but only the board says whether that piece
      // was a commander.
      DiscloseAfterFight(board, c.mover, f.row, f.col, t.row, t.col, r, flags);

      // L1 is A3 in the second mover's view, L3 is A1; A1 and A3 are seen as they are.
      const std::string firstText = std::string(firstFlag) == "L1" ? "A3" : "A1";
      // A1 and A3 need no turning, since the first mover's view is the board's own.
      const std::string secondText = secondFlag;
      const std::string expected[2] = {firstText, secondText};
      EXPECT_EQ(flags[c.mover], c.moverDisclosed ? expected[c.mover] : kUndisclosedFlag)
          << c.name << ", flags " << firstFlag << " " << secondFlag;
      // Checked apart from the mover's entry, so a disclosure stored under the wrong side fails
      // even when exactly one flag was due.
      EXPECT_EQ(flags[opponent], c.opponentDisclosed ? expected[opponent] : kUndisclosedFlag)
          << c.name << ", flags " << firstFlag << " " << secondFlag;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Disclosure, ::testing::ValuesIn(kFightDisclosures),
                         [](const ::testing::TestParamInfo<FightDisclosure>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kolvane
