// Encodings, the two coordinate frames and the fixed tables of the board.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "TestBoards.h"
#include "rules/Board.h"

namespace kolvane {
namespace {

using test::ParseSquare;

// A square code is row * 100 + column, and a move code is the from code * 10000 plus the to code.
// G2 is 602 and F2 is 502, so G2F2 is 602 * 10000 + 502 = 6020502.
TEST(Encoding, SquareAndMoveCodes) {
  EXPECT_EQ(MakeSquare(2, 1), 201);    // C1
  EXPECT_EQ(MakeSquare(11, 3), 1103);  // L3
  EXPECT_EQ(SquareRow(1103), 11);
  EXPECT_EQ(SquareCol(1103), 3);

  const MoveCode g2f2 = MakeMove(MakeSquare(6, 2), MakeSquare(5, 2));
  EXPECT_EQ(g2f2, 6 * 1000000 + 2 * 10000 + 5 * 100 + 2);
  EXPECT_EQ(MoveFrom(g2f2), 602);
  EXPECT_EQ(MoveTo(g2f2), 502);
  EXPECT_EQ(SquareRow(MoveFrom(g2f2)), 6);
  EXPECT_EQ(SquareCol(MoveTo(g2f2)), 2);
}

// A round trip alone would accept a consistent relabelling of the squares, so the two corner texts
// at the end pin the letter and digit ranges, A to L and 0 to 4.
TEST(Encoding, SquareTextRoundTripsEverySquare) {
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const std::string text = SquareText(r, c);
      ASSERT_EQ(text.size(), 2u);
      EXPECT_EQ(ParseSquare(text.c_str()), (Square{r, c})) << text;
    }
  }
  EXPECT_EQ(SquareText(0, 0), "A0");
  EXPECT_EQ(SquareText(11, 4), "L4");
}

// Square texts come from records, replies and Python: only two characters naming a square pass.
TEST(Encoding, SquareAndMoveTexts) {
  struct Case {
    std::string_view text;
    bool square;
  };
  // Refused characters sit just outside the ranges: '@' is before 'A', 'M' after 'L', '/' before
  // '0' and '5' after '4'. The last case gives its length because a plain literal would end at the
  // NUL and only repeat the "A" case.
  for (const Case& c : {Case{"A0", true}, Case{"L4", true}, Case{"G2", true}, Case{"M0", false},
                        Case{"A5", false}, Case{"a0", false}, Case{"@0", false},
                        Case{"A/", false}, Case{"A", false}, Case{"A0 ", false}, Case{"", false},
                        Case{std::string_view("A\0", 2), false}}) {
    // Column 7 is off the board, so no accepted text can produce this value and any write by a
    // refused text shows.
    Square sq{7, 7};
    EXPECT_EQ(SquareOfText(c.text, sq), c.square) << c.text;
    if (c.square) {
      EXPECT_EQ(SquareText(sq), c.text);
    } else {
      EXPECT_EQ(sq, (Square{7, 7})) << "a refused text leaves the square";
    }
  }

  Move m;
  ASSERT_TRUE(MoveOfText("G0F0", m));
  EXPECT_EQ(m, (Move{{6, 0}, {5, 0}}));
  EXPECT_EQ(MoveText(m), "G0F0");
  // "G0M0" and "G0F5" begin with a good square, so they show that the from square is not stored
  // before the to square has passed.
  for (std::string_view bad : {"G0F", "G0F0 ", "G0M0", "X0F0", "G0F5", ""}) {
    Move kept{{1, 1}, {2, 2}};
    EXPECT_FALSE(MoveOfText(bad, kept)) << bad;
    EXPECT_EQ(kept, (Move{{1, 1}, {2, 2}})) << bad;
  }
}

// At stops a square off the board instead of reading a neighbouring row (B5 was C0) or
// outside the table; codes decode as the view's always have, so 105 is row 1, column 5.
TEST(BoundsDeathTest, AtRefusesSquaresOffTheBoard) {
  // This style starts the test program afresh for the death check instead of going on from a bare
  // fork, which matters if other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With five columns a row-major index is row * 5 + column. {1, 5} gives 10, a real entry, so a
  // check of the index alone would miss it; {12, 0} and {11, 5} both give 60, one past the end.
  for (const Square sq : {Square{1, 5}, Square{-1, 0}, Square{12, 0}, Square{0, -1}, Square{11, 5}}) {
    Board board{};
    EXPECT_DEATH(board.At(sq) = 1, "off the board") << sq.row << "," << sq.col;
    EXPECT_DEATH(static_cast<void>(kRailMap.At(sq)), "off the board") << sq.row << "," << sq.col;
  }
  // 99 decodes to row 0, column 99, and 1200 to row 12, column 0.
  for (const SquareCode code : {105, -1, 1200, 99, 1105}) {
    EXPECT_DEATH(static_cast<void>(kStartingPosition.At(code)), "off the board") << code;
  }
  // Off the board, a square's code may be a listed camp's or headquarters' code.
  EXPECT_FALSE(IsCamp(Square{1, 101}));
  // The code of {-1, 101} comes to -100 + 101 = 1, which is A1, a headquarters; {1, 101} above
  // comes to 201, the camp C1. The Square overloads must therefore check the bounds before they
  // compare codes.
  EXPECT_FALSE(IsHeadquarters(Square{-1, 101}));
  EXPECT_EQ(kStartingPosition.At(Square{11, 4}), 11);
  EXPECT_EQ(kStartingPosition.At(1104), 11);
}

TEST(Encoding, LayoutLetters) {
  for (int kind = 1; kind <= kFlag; ++kind) {
    EXPECT_EQ(LetterKind(KindLetter(kind)), kind);
  }
  EXPECT_EQ(LetterKind('a'), kCommander);
  EXPECT_EQ(LetterKind('i'), kEngineer);
  EXPECT_EQ(LetterKind('j'), kLandmine);
  EXPECT_EQ(LetterKind('k'), kBomb);
  EXPECT_EQ(LetterKind('l'), kFlag);
  // The backquote is the character before 'a' and 'm' the one after 'l'. 0 means no kind, which is
  // also how an empty square is stored.
  for (char bad : {'m', 'z', 'A', 'L', '0', '`', ' ', '\0'}) {
    EXPECT_EQ(LetterKind(bad), 0) << "letter " << static_cast<int>(bad);
  }
}

TEST(SideView, NamedSquares) {
  struct Case {
    const char* board;
    const char* view;
  };
  for (const Case& c :
       {Case{"A1", "L3"}, Case{"A3", "L1"}, Case{"F2", "G2"}, Case{"L4", "A0"}, Case{"G0", "F4"}}) {
    const Square b = ParseSquare(c.board);
    EXPECT_EQ(ToSideView(kSecondMover, b.row, b.col), ParseSquare(c.view)) << c.board;
    EXPECT_EQ(ToSideView(kFirstMover, b.row, b.col), b) << c.board;
  }
}

// The second mover's view is a half turn, (r, c) to (11 - r, 4 - c), so applying it twice gives
// the square back. 11 - r never equals r for a whole row, so no square maps to itself.
TEST(SideView, RoundTripsOnEverySquare) {
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const Square once = ToSideView(kSecondMover, r, c);
      ASSERT_TRUE(OnBoard(once.row, once.col));
      EXPECT_NE(once, (Square{r, c})) << "a 5-column board has no fixed square";
      EXPECT_EQ(ToSideView(kSecondMover, once.row, once.col), (Square{r, c}));
    }
  }
}

TEST(FixedTables, RailMapKinds) {
  int counts[3] = {};
  for (int i = 0; i < kSquares; ++i) {
    ASSERT_GE(kRailMap[i], kRoad);
    ASSERT_LE(kRailMap[i], kCamp);
    // The kind is used as an index here, which is why the range checks above are ASSERTs that stop
    // the test.
    ++counts[kRailMap[i]];
  }
  EXPECT_EQ(counts[kStation], 32);
  EXPECT_EQ(counts[kCamp], 10);
  EXPECT_EQ(counts[kRoad], 18);

  // The camp list and the camp entries of the rail map name the same squares.
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      EXPECT_EQ(IsCamp(MakeSquare(r, c)), kRailMap(r, c) == kCamp) << SquareText(r, c);
    }
  }
  for (SquareCode hq : kHeadquarters) {
    EXPECT_EQ(kRailMap.At(hq), kRoad);
    EXPECT_TRUE(IsHeadquarters(hq));
  }
  // Codes 2 and 1102 are A2 and L2, between the two headquarters of their back rows.
  EXPECT_FALSE(IsHeadquarters(2));
  EXPECT_FALSE(IsHeadquarters(1102));
}

TEST(FixedTables, StartingPositionCountsAndEmptyCamps) {
  int counts[2][13] = {};
  for (int i = 0; i < kSquares; ++i) {
    const PieceCode code = kStartingPosition[i];
    // Guards the index into counts below; the second dimension is 13 so that kinds 1 to 12 index
    // it directly.
    ASSERT_LE(std::abs(code), kFlag);
    if (code == 0) continue;
    const Side side = code > 0 ? kFirstMover : kSecondMover;
    ++counts[side][std::abs(code)];
    // Each side's pieces stay in its own half.
    EXPECT_EQ(i / kCols >= 6, side == kFirstMover) << "square " << i;
  }
  for (Side side : {kFirstMover, kSecondMover}) {
    int total = 0;
    for (int kind = 1; kind <= kFlag; ++kind) {
      EXPECT_EQ(counts[side][kind], kPieceCounts[kind]) << "side " << side << " kind " << kind;
      total += counts[side][kind];
    }
    EXPECT_EQ(total, kPiecesPerSide);
  }
  for (SquareCode camp : kCamps) EXPECT_EQ(kStartingPosition.At(camp), 0) << camp;
  EXPECT_EQ(kStartingPosition.At(1101), kFlag);  // L1
  EXPECT_EQ(kStartingPosition.At(1), -kFlag);    // A1
}

}  // namespace
}  // namespace kolvane
