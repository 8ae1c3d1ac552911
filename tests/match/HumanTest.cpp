// Human input with the mouse: the hit test, layout swaps, picks and moves, the human's clock
// and the no-capture limit, in matches of two humans (no engine needed).
#include <gtest/gtest.h>

#include "MatchSupport.h"
#include "engine/Protocol.h"
#include "match/Messages.h"

namespace kolvane::test {
namespace {

constexpr Point kNone{-100, -100};

// A human-against-human match waiting for the layout of `side`.
void StartLayout(Harness& h, Side side) {
  h.view->OnStartMatch();
  if (side == kSecondMover) h.view->OnLayoutFinished();
  ASSERT_EQ(h.view->m_nHumanTurn, side);
  ASSERT_TRUE(h.view->m_bLayoutPhase);
}

// A human-against-human match in its move phase, the first mover to move.
void StartMoving(Harness& h) {
  h.view->OnStartMatch();
  h.view->OnLayoutFinished();
  h.view->OnLayoutFinished();
  ASSERT_TRUE(h.view->m_bMovePhase);
  ASSERT_EQ(h.view->m_nHumanTurn, 0);
}

struct HitCase {
  Point point;
  bool hit;
  Point square;  // x = column, y = row
};

TEST(HumanInput, HitTestFindsTheSquareUnderTheClick) {
  const HitCase cases[] = {
      {{7, 8}, true, {0, 0}},        {{53, 32}, true, {0, 0}},  // A0, remainders 46 and 24
      {{3, 3}, true, {0, 0}},                                   // left of and above the board
      {{54, 8}, false, {}},          {{7, 33}, false, {}},      // just outside the sensitive part
      {{79, 56}, true, {1, 1}},                                 // B1
      {{7 + 72 * 5, 8}, false, {}},                             // right of column 4
      {{7, 8 + 48 * 12}, false, {}},                            // below row L
      {{-70, 8}, false, {}},                                    // a whole column to the left
  };
  for (const HitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "click (" << c.point.x << ", " << c.point.y << ")");
    Harness h;
    StartLayout(h, kSecondMover);  // A0 and B1 hold second-mover pieces
    const Board before = h.view->m_board;
    const int repaints = h.platform.repaints;
    h.view->OnLButtonUp(0, c.point);
    EXPECT_EQ(h.platform.repaints, repaints + 1);  // every click ends in a repaint
    if (!c.hit) {
      EXPECT_EQ(h.view->m_ptSelected, kNone);
      EXPECT_EQ(h.view->m_board, before);
      continue;
    }
    EXPECT_EQ(h.view->m_ptSelected, c.square);
    const int row = c.square.y, col = c.square.x;
    EXPECT_EQ(h.view->m_nHeldPiece, before(row, col));
    EXPECT_EQ(h.view->m_board(row, col), std::abs(before(row, col)) + 12);
  }
}

TEST(HumanInput, ClicksAreIgnoredUnlessAHumanIsAwaited) {
  Harness h;
  h.Click(6, 0);  // idle
  EXPECT_EQ(h.view->m_ptSelected, kNone);
  EXPECT_EQ(h.platform.repaints, 1);
  StartLayout(h, kFirstMover);
  h.Click(0, 0);  // the opponent's piece during the first mover's layout
  EXPECT_EQ(h.view->m_ptSelected, kNone);
  EXPECT_EQ(h.view->m_board, kStartingPosition);
}

struct SwapCase {
  const char* what;
  Square first, second;
  bool swapped;
};

TEST(HumanInput, LayoutSwapsFollowTheLayoutRules) {
  const SwapCase cases[] = {
      {"flag out of the headquarters", {11, 1}, {11, 0}, false},
      {"flag to the other headquarters", {11, 1}, {11, 3}, true},
      {"bomb into the front row", {11, 2}, {6, 0}, false},
      {"landmine out of the back rows", {10, 4}, {9, 4}, false},
      {"two front-row pieces", {6, 0}, {6, 4}, true},
  };
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    StartLayout(h, kFirstMover);
    const Board before = h.view->m_board;
    const PieceCode a = before(c.first.row, c.first.col), b = before(c.second.row, c.second.col);
    h.Click(c.first.row, c.first.col);
    h.Click(c.second.row, c.second.col);
    Board expected = before;
    if (c.swapped) {
      expected(c.first.row, c.first.col) = b;
      expected(c.second.row, c.second.col) = a;
      EXPECT_EQ(h.view->m_ptSelected, kNone);
    } else {
      // Refused: the first piece stays picked up, shown as held.
      expected(c.first.row, c.first.col) = std::abs(a) + 12;
      EXPECT_EQ(h.view->m_ptSelected, (Point{c.first.col, c.first.row}));
    }
    EXPECT_EQ(h.view->m_board, expected);
    EXPECT_TRUE(h.view->m_messages.size() == 2);  // no message for a swap or a refusal
  }
}

TEST(HumanInput, LayoutPickIsPutDownAgainOrKept) {
  Harness h;
  StartLayout(h, kFirstMover);
  // The same piece twice: put down, board unchanged.
  h.Click(6, 0);
  h.Click(6, 0);
  EXPECT_EQ(h.view->m_ptSelected, kNone);
  EXPECT_EQ(h.view->m_board, kStartingPosition);

  // An empty camp or an enemy piece does nothing to a pick.
  h.Click(6, 0);
  h.Click(7, 1);
  h.Click(5, 0);
  EXPECT_EQ(h.view->m_ptSelected, (Point{0, 6}));
  EXPECT_EQ(h.view->m_board(6, 0), 13);

  // Finishing the layout puts the held piece back before the next layout begins.
  h.view->OnLayoutFinished();
  EXPECT_EQ(h.view->m_ptSelected, kNone);
  EXPECT_EQ(h.view->m_board, kStartingPosition);
  EXPECT_EQ(h.view->m_nHumanTurn, 1);
  EXPECT_EQ(h.view->m_nPhase, 2);
}

TEST(HumanInput, MovePickChangesRefusalsKeepItAndAMoveIsRecorded) {
  Harness h;
  StartMoving(h);
  const std::size_t entries = h.view->m_messages.size();

  h.Click(6, 0);  // commander
  h.Click(6, 4);  // another own piece: the pick moves
  EXPECT_EQ(h.view->m_ptSelected, (Point{4, 6}));
  EXPECT_EQ(h.view->m_board(6, 0), 1);
  EXPECT_EQ(h.view->m_board(6, 4), 4 + 12);
  h.Click(6, 4);  // itself: still picked
  EXPECT_EQ(h.view->m_ptSelected, (Point{4, 6}));

  // Diagonal, and along a blocked railway: refused silently, the pick stays.
  h.Click(5, 3);
  h.Click(4, 4);
  EXPECT_EQ(h.view->m_ptSelected, (Point{4, 6}));
  EXPECT_EQ(h.view->m_board(6, 4), 4 + 12);
  EXPECT_EQ(h.view->m_messages.size(), entries);
  EXPECT_TRUE(h.platform.boxes.empty());

  // G4 (brigadier) attacks F4 (commander) and dies.
  h.Click(5, 4);
  ASSERT_EQ(h.view->m_messages.size(), entries + 1);
  EXPECT_EQ(h.view->m_messages.back(), "1-先手: G4F4 结果:0");
  EXPECT_EQ(h.view->m_board(6, 4), 0);
  EXPECT_EQ(h.view->m_board(5, 4), -1);
  EXPECT_EQ(h.view->m_nMoveCount, 1);
  EXPECT_EQ(h.view->m_nLastMove, 6040504);
  EXPECT_EQ(h.view->m_nLastResult, 0);
  EXPECT_EQ(h.view->m_nNoCaptureCount, 0);
  EXPECT_EQ(h.view->m_ptSelected, kNone);
  EXPECT_EQ(h.view->m_nHumanTurn, 1);  // the loop went on to the second mover
  EXPECT_EQ(h.view->m_nPhase, 3);

  // The second mover may not move the first mover's pieces, and its own move is recorded
  // without a trailing space.
  h.Click(6, 0);
  EXPECT_EQ(h.view->m_ptSelected, kNone);
  h.Click(5, 4);
  h.Click(6, 4);
  EXPECT_EQ(h.view->m_messages.back(), "2-后手: F4G4 结果:3");
  EXPECT_EQ(h.view->m_nNoCaptureCount, 1);
}

TEST(HumanInput, HumanClockIsChargedAndCanRunOut) {
  Harness h;
  h.platform.tickFrozen = true;
  StartMoving(h);
  h.platform.tickOffset += 5000;  // the first mover thinks five seconds
  h.Click(7, 0);
  h.Click(7, 1);
  EXPECT_EQ(h.view->m_nTimeLeft[0], 1800000 - 5000);
  EXPECT_EQ(h.view->m_nTimeLeft[1], 1800000);

  h.platform.tickOffset += 1800000;  // the second mover uses up all its time on its move
  h.Click(4, 4);
  h.Click(4, 3);
  // The time-out box, then the verdict while the final position is still on the board.
  ASSERT_EQ(h.platform.boxes, (std::vector<std::string>{"后手超时失败", "先手胜利 比赛结束"}));
  // Human moves are recorded with the time they took, the layouts as laid out.
  const MatchOutcome& o = h.view->m_lastOutcome;
  ASSERT_EQ(o.moveList.size(), 2u);
  EXPECT_EQ(o.moveList[0].side, 0);
  EXPECT_EQ(o.moveList[0].from + o.moveList[0].to, "H0H1");
  EXPECT_EQ(o.moveList[0].ms, 5000);
  EXPECT_EQ(o.moveList[1].side, 1);
  EXPECT_EQ(o.moveList[1].from + o.moveList[1].to, "E4E3");
  EXPECT_EQ(o.moveList[1].ms, 1800000);
  for (Side side : {0, 1}) {
    Board board = kStartingPosition;
    EXPECT_TRUE(kolvane::LoadLayoutReply(board, "ARRAY " + o.layouts[side], side)) << side;
    EXPECT_EQ(board, kStartingPosition) << side;  // the human kept the default arrangement
  }
  // The move still counts; no engine, so the verdict is the last entry.
  const std::vector<std::string> tail(h.Entries().end() - 3, h.Entries().end());
  EXPECT_EQ(tail, (std::vector<std::string>{"1-先手: H0H1 结果:3", "2-后手: E4E3 结果:3",
                                            "先手胜利 比赛结束"}));
  EXPECT_EQ(GbkToUtf8(ReadFile(h.LogPath())), ExpectedLogText(h.Entries()));
  ExpectIdleDefaults(*h.view);
}

TEST(HumanInput, NoCaptureLimitEndsAHumanMatchWithoutRecordingTheLimitingMove) {
  Harness h;
  h.Match(1800, 10);
  StartMoving(h);
  Board atBox{};
  h.platform.onBox = [&](const std::string&) { atBox = h.view->m_board; };
  const Square shuttle[2][2] = {{{7, 0}, {7, 1}}, {{4, 4}, {4, 3}}};  // H0-H1, E4-E3
  for (int move = 0; move < 10; ++move) {
    const Side side = move % 2;
    const bool out = (move / 2) % 2 == 0;
    const Square from = shuttle[side][out ? 0 : 1], to = shuttle[side][out ? 1 : 0];
    h.Click(from.row, from.col);
    h.Click(to.row, to.col);
  }
  ASSERT_EQ(h.platform.boxes, (std::vector<std::string>{"未吃子步数到达上限 游戏结束"}));
  EXPECT_EQ(atBox(4, 3), -4);  // the tenth move was carried out
  EXPECT_EQ(atBox(4, 4), 0);
  EXPECT_EQ(h.Entries().back(), "9-先手: H0H1 结果:3");
  EXPECT_EQ(GbkToUtf8(ReadFile(h.LogPath())), ExpectedLogText(h.Entries()));
  ExpectIdleDefaults(*h.view);
}

}  // namespace
}  // namespace kolvane::test
