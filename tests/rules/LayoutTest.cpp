// Layout rules: engine layouts, their placement, and a human's swaps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "TestBoards.h"
#include "rules/Layout.h"

namespace kolvane {
namespace {

using test::ParseSquare;

// Takes own-view coordinates, where row 0 is the side's front row and row 5 its back row. In the
// first mover's letters the camps are H1, H3, I2, J1 and J3.
bool IsOwnCamp(int r, int c) {
  return (r == 1 || r == 3) ? (c == 1 || c == 3) : (r == 2 && c == 2);
}

// Fills the 25 squares that are not camps, row by row, from 25 letters.
OwnLayout FromLetters(const std::string& letters) {
  // Starts as zeros, so the five camps that the loop skips stay empty.
  OwnLayout layout{};
  size_t next = 0;
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < kCols; ++c) {
      // 'a' becomes kind 1 and 'l' kind 12. A string that is too short makes at() throw, and one
      // that is too long is caught by the count after the loop.
      if (!IsOwnCamp(r, c)) layout[r][c] = letters.at(next++) - 'a' + 1;
    }
  }
  EXPECT_EQ(next, letters.size());
  return layout;
}

// The side's half of a board in its own view, kinds only.
OwnLayout OwnHalf(const Board& board, Side side) {
  // The way back from a board to a layout, written out here so that PlaceLayout can be checked
  // against it. For the second mover, own L3 is r = 5, c = 3 and is read from board row 0, column
  // 1, which is A1. The sign is dropped because a layout holds kinds only.
  OwnLayout layout{};
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const int br = side == kFirstMover ? 6 + r : 5 - r;
      const int bc = side == kFirstMover ? c : 4 - c;
      layout[r][c] = std::abs(board(br, bc));
    }
  }
  return layout;
}

// Read row by row without the camps, the first five letters are G0 to G4 and the next three H0, H2
// and H4. The second sample only exchanges the pieces of G0 and G2, which keeps it valid but makes
// the two layouts distinguishable on one board.
const std::string kSampleFirst = "abccddeeffggghhhiiijjkklj";
const std::string kSampleSecond = "cbacddeeffggghhhiiijjkklj";

// The second argument of JudgeLayout turns on the check of piece counts; the strictest form is
// used here.
TEST(JudgeLayout, StartingPositionAndSampleLayoutsAreValid) {
  for (Side side : {kFirstMover, kSecondMover}) {
    EXPECT_EQ(JudgeLayout(OwnHalf(kStartingPosition, side), true), kLayoutOk) << "side " << side;
  }
  EXPECT_EQ(JudgeLayout(FromLetters(kSampleFirst), true), kLayoutOk);
  EXPECT_EQ(JudgeLayout(FromLetters(kSampleSecond), true), kLayoutOk);
}

// Each case takes the first sample layout and changes some of its squares.
struct LayoutCase {
  const char* name;
  // Each pair overwrites one square and moves nothing, so a swap needs both squares. {"L1", 12}
  // alone leaves a second flag on L3, and the bomb that stood on L1 is gone.
  std::vector<std::pair<const char*, int>> changes;  // own-view square, kind
  LayoutFault withCounts;
  LayoutFault withoutCounts;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// The sample has: G0 a, G1 b, K4 j, L0 j, L1 k, L2 k, L3 l, L4 j, H0 d, J0 g.
// clang-format off
const std::vector<LayoutCase> kLayoutCases = {
  {"FlagSwappedToL1",        {{"L1", 12}, {"L3", 11}}, kLayoutOk, kLayoutOk},
  {"FlagOnL2",               {{"L2", 12}, {"L3", 11}}, kFlagNotInHeadquarters, kFlagNotInHeadquarters},
  {"NoFlagAtAll",            {{"L3", 11}},             kFlagNotInHeadquarters, kFlagNotInHeadquarters},
  {"TwoFlags",               {{"L1", 12}},             kWrongPieceCounts, kLayoutOk},
  {"BombOnG0",               {{"G0", 11}, {"L1", 1}},  kBombInFrontRow, kBombInFrontRow},
  {"BombOnG4",               {{"G4", 11}, {"L2", 4}},  kBombInFrontRow, kBombInFrontRow},
  {"BombOnH0",               {{"H0", 11}, {"L1", 4}},  kLayoutOk, kLayoutOk},
  {"LandmineOnG0",           {{"G0", 10}, {"L0", 1}},  kLandmineOutsideBackRows, kLandmineOutsideBackRows},
  {"LandmineOnJ4",           {{"J4", 10}, {"K4", 8}},  kLandmineOutsideBackRows, kLandmineOutsideBackRows},
  {"LandmineOnH2",           {{"H2", 10}, {"L4", 5}},  kLandmineOutsideBackRows, kLandmineOutsideBackRows},
  {"LandmineOnK4AndL0",      {},                       kLayoutOk, kLayoutOk},
  {"LandmineOnK0",           {{"K0", 10}, {"L0", 8}},  kLayoutOk, kLayoutOk},
  {"FlagRuleBeforeBombRule", {{"L3", 11}, {"G0", 11}}, kFlagNotInHeadquarters, kFlagNotInHeadquarters},
  {"BombRuleBeforeMineRule", {{"G0", 11}, {"G1", 10}}, kBombInFrontRow, kBombInFrontRow},
  {"MineRuleBeforeCounts",   {{"J0", 10}},             kLandmineOutsideBackRows, kLandmineOutsideBackRows},
  {"MissingEngineer",        {{"K1", 8}},              kWrongPieceCounts, kLayoutOk},
  {"PieceInCamp",            {{"H1", 7}, {"J0", 0}},   kWrongPieceCounts, kLayoutOk},
  {"PieceAddedInCamp",       {{"I2", 9}},              kWrongPieceCounts, kLayoutOk},
};
// clang-format on

class LayoutRules : public ::testing::TestWithParam<LayoutCase> {};

// JudgeLayout reports one fault, the first broken rule in the order flag, bombs, landmines,
// counts. A case with L3 and G0 both set to 11 breaks the flag rule and the bomb rule and must be
// reported as the flag's. Without counts, two flags or a piece in a camp pass, since the other
// rules only look at where flags, bombs and landmines stand.
TEST_P(LayoutRules, FirstBrokenRule) {
  const LayoutCase& c = GetParam();
  OwnLayout layout = FromLetters(kSampleFirst);
  for (const auto& [square, kind] : c.changes) {
    const Square p = ParseSquare(square);
    // Squares are written in the first mover's letters, G to L. A row below 6 would give a
    // negative index in the next line, so the test stops instead.
    ASSERT_GE(p.row, 6) << square;
    // J4 is row 9, column 4, and lands in layout[3][4].
    layout[p.row - 6][p.col] = kind;
  }
  EXPECT_EQ(JudgeLayout(layout, true), c.withCounts) << c.name;
  EXPECT_EQ(JudgeLayout(layout, false), c.withoutCounts) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutRules, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(PlaceLayout, EachSideFillsOnlyItsHalfInItsOwnView) {
  const OwnLayout second = FromLetters(kSampleSecond);
  Board board = kStartingPosition;
  // Only the second half is placed at first, over the starting position, so the loop below can
  // show that rows 6 to 11 were not touched.
  PlaceLayout(board, second, kSecondMover);
  // The second mover's pieces go onto the board turned by half and with negative codes: own L3,
  // row 5 column 3 of the layout, becomes row 0, column 1.
  EXPECT_EQ(board(0, 1), -kFlag) << "own L3 is board A1";
  EXPECT_EQ(board(5, 4), -3) << "own G0 is board F4";
  EXPECT_EQ(board(5, 2), -1) << "own G2 is board F2";
  for (int r = 6; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) EXPECT_EQ(board(r, c), kStartingPosition(r, c));
  }
  EXPECT_EQ(OwnHalf(board, kSecondMover), second);

  const OwnLayout first = FromLetters(kSampleFirst);
  PlaceLayout(board, first, kFirstMover);
  EXPECT_EQ(board(11, 3), kFlag);
  EXPECT_EQ(board(6, 0), kCommander);
  EXPECT_EQ(OwnHalf(board, kFirstMover), first);
  // Placing the first mover's layout afterwards must leave the second mover's half standing.
  EXPECT_EQ(OwnHalf(board, kSecondMover), second);
  for (SquareCode camp : kCamps) EXPECT_EQ(board.At(camp), 0) << camp;
}

TEST(PlaceLayout, CampsOfTheHalfBecomeEmpty) {
  OwnLayout layout = FromLetters(kSampleFirst);
  layout[1][1] = 7;  // H1, a piece that a layout reply can never put there
  // The board starts with a piece on two camps of each half. The layout's own H1 is board H1 for
  // the first mover and E3 for the second, both occupied, so neither the old piece nor the
  // layout's 7 may remain there.
  for (Side side : {kFirstMover, kSecondMover}) {
    const Board before = test::MakeBoard({{"H1", 5}, {"E3", -5}, {"C1", -2}, {"J3", 2}});
    Board board = before;
    PlaceLayout(board, layout, side);
    for (SquareCode camp : kCamps) {
      // Rows 6 and up belong to the first mover. Camps in the other half must keep what they held,
      // including the pieces put there above.
      const bool ownHalf = (SquareRow(camp) >= 6) == (side == kFirstMover);
      EXPECT_EQ(board.At(camp), ownHalf ? 0 : before.At(camp)) << "side " << side << " " << camp;
    }
  }
}

// Squares are board squares for either side, not own-view ones, so side 1's front row is F and its
// back row A.
struct SwapCase {
  const char* name;
  Side side;
  const char* a;
  const char* b;
  bool allowed;
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

// On the starting position. Side 0: K0 h, K1 i, K4 j, L0 j, L1 l, L2 k, L3 j, L4 k, J0 g, G0 a.
// Side 1: A0 k, A1 l, A2 k, A3 j, A4 j, B0 j, B1 i, F0 d, C0 h, D0 g, E0 e.
// clang-format off
const std::vector<SwapCase> kSwapCases = {
  {"FlagL1WithL3",              0, "L1", "L3", true},
  {"FlagL1WithL2",              0, "L1", "L2", false},
  {"FlagL1WithK1",              0, "L1", "K1", false},
  {"LandmineK4WithJ4",          0, "K4", "J4", false},
  {"LandmineL0WithJ0",          0, "L0", "J0", false},
  {"LandmineL0WithG0",          0, "L0", "G0", false},
  {"TwoPiecesOfRowK",           0, "K0", "K4", true},
  {"LandmineK4WithL4",          0, "K4", "L4", true},
  {"BombL2WithG0",              0, "L2", "G0", false},
  {"BombL2WithH0",              0, "L2", "H0", true},
  {"SameSquare",                0, "G0", "G0", true},
  {"WithEmptyCamp",             0, "G0", "H1", false},
  {"WithOpponentPiece",         0, "G0", "F0", false},
  {"OpponentPiecesOnly",        0, "F0", "F1", false},
  {"Side1FlagA1WithA3",         1, "A1", "A3", true},
  {"Side1FlagA1WithA2",         1, "A1", "A2", false},
  {"Side1LandmineB0IntoF0",     1, "B0", "F0", false},
  {"Side1LandmineB0IntoC0",     1, "B0", "C0", false},
  {"Side1LandmineB0IntoD0",     1, "B0", "D0", false},
  {"Side1LandmineB0IntoE0",     1, "B0", "E0", false},
  {"Side1LandmineB0WithB1",     1, "B0", "B1", true},
  {"Side1BombA0IntoF0",         1, "A0", "F0", false},
  {"Side1BombA0IntoE0",         1, "A0", "E0", true},
  {"Side1WithEmptyCamp",        1, "D2", "D1", false},
  {"Side1WithOpponentPiece",    1, "F0", "G0", false},
  {"Side1FirstMoverPieces",     1, "G0", "G1", false},
};
// clang-format on

class SwapRules : public ::testing::TestWithParam<SwapCase> {};

// A swap is judged by the layout it would leave. L2 with G0 would bring a bomb into the front row
// and is refused, while L2 with H0 is allowed. K4 with L4 is allowed because the landmine stays in
// the last two rows. Both squares must hold the side's own pieces, so an empty camp or an
// opponent's piece refuses the swap; a square with itself is allowed.
TEST_P(SwapRules, OnTheStartingPosition) {
  const SwapCase& c = GetParam();
  const Square a = ParseSquare(c.a);
  const Square b = ParseSquare(c.b);
  EXPECT_EQ(CheckLayoutSwap(kStartingPosition, a.row, a.col, b.row, b.col, c.side), c.allowed)
      << c.name;
  // The restricted piece may stand on either square, so a check that looked only at the first one
  // would fail in one of the two orders.
  EXPECT_EQ(CheckLayoutSwap(kStartingPosition, b.row, b.col, a.row, a.col, c.side), c.allowed)
      << c.name << " (squares the other way round)";
}

INSTANTIATE_TEST_SUITE_P(Cases, SwapRules, ::testing::ValuesIn(kSwapCases),
                         [](const ::testing::TestParamInfo<SwapCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(SwapRules, EverySwapOfTwoSameKindPiecesIsAllowed) {
  int pairs = 0;
  for (int i = 0; i < kSquares; ++i) {
    for (int j = 0; j < kSquares; ++j) {
      const PieceCode code = kStartingPosition[i];
      // Equal codes mean the same kind and the same side, because the sign is part of the code.
      // Such a swap changes nothing on the board, so it must not be refused even for a flag, bomb
      // or landmine.
      if (code == 0 || kStartingPosition[j] != code) continue;
      const Side side = code > 0 ? kFirstMover : kSecondMover;
      EXPECT_TRUE(
          CheckLayoutSwap(kStartingPosition, i / kCols, i % kCols, j / kCols, j % kCols, side))
          << SquareText(i / kCols, i % kCols) << " with " << SquareText(j / kCols, j % kCols);
      ++pairs;
    }
  }
  // i and j both run over the whole board, so n pieces of a kind give n * n pairs, including a
  // piece with itself: three landmines give 9. One side has 59 pairs, both together 118; a lower
  // count would mean that the loop skipped pieces.
  EXPECT_EQ(pairs, 2 * (1 + 1 + 4 + 4 + 4 + 4 + 9 + 9 + 9 + 9 + 4 + 1));
}

TEST(SwapRules, JudgesTheSideHalfOnAnyBoard) {
  // A side 1 half where only a swap would put the flag off its headquarters.
  const Board board =
      test::MakeBoard({{"A3", -kFlag}, {"A4", -4}, {"B2", -kLandmine}, {"A0", -kBomb}});
  // The flag would go from A3 to A4, which is not a headquarters.
  EXPECT_FALSE(CheckLayoutSwap(board, 0, 3, 0, 4, kSecondMover));
  // Allowed although the half holds only four pieces: the flag stays on A3 and the bomb stays in
  // the back row, so piece counts play no part in judging a swap.
  EXPECT_TRUE(CheckLayoutSwap(board, 0, 0, 0, 4, kSecondMover));
  EXPECT_FALSE(CheckLayoutSwap(board, 1, 2, 0, 4, kFirstMover));
  // No flag on the side's headquarters at all: every swap is refused.
  const Board noFlag = test::MakeBoard({{"L0", 4}, {"L4", 5}, {"A1", -kFlag}});
  // Two ordinary pieces that could change places if the first mover had a flag on L1 or L3. The
  // flag on A1 is the opponent's and does not count.
  EXPECT_FALSE(CheckLayoutSwap(noFlag, 11, 0, 11, 4, kFirstMover));
}

}  // namespace
}  // namespace kolvane
