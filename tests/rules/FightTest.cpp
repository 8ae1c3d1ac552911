// The fight table against the rules it encodes, and Fight on boards.
#include <gtest/gtest.h>

#include "TestBoards.h"
#include "rules/Fight.h"

namespace kolvane {
namespace {

// The fight rules written out independently of the table.
MoveResult RuleOutcome(int attacker, int defender) {
  if (attacker == kFlag) return kAttackerRemoved;  // the flag loses against everything
  if (defender == kFlag) return kDefenderRemoved;  // everything takes the flag, bomb included
  if (attacker == kBomb || defender == kBomb) return kBothRemoved;
  if (attacker == defender) return kBothRemoved;
  if (defender == kLandmine) return attacker == kEngineer ? kDefenderRemoved : kAttackerRemoved;
  if (attacker == kLandmine) return defender == kEngineer ? kAttackerRemoved : kDefenderRemoved;
  return attacker < defender ? kDefenderRemoved : kAttackerRemoved;
}

TEST(FightTable, EveryCellFollowsTheRules) {
  for (int a = 1; a <= kFlag; ++a) {
    for (int d = 1; d <= kFlag; ++d) {
      EXPECT_EQ(kFightTable[a - 1][d - 1], RuleOutcome(a, d))
          << kPieceFaces[a] << " (" << a << ") attacks " << kPieceFaces[d] << " (" << d << ")";
    }
  }
}

// A few cells named outright, so a shared mistake in the rule function above cannot hide.
TEST(FightTable, NamedPairs) {
  struct Pair {
    int attacker, defender;
    MoveResult result;
  };
  for (const Pair& p :
       {Pair{1, 1, 2}, Pair{9, 9, 2}, Pair{11, 11, 2}, Pair{8, 9, 1}, Pair{9, 8, 0}, Pair{9, 10, 1},
        Pair{1, 10, 0}, Pair{11, 10, 2}, Pair{1, 11, 2}, Pair{11, 1, 2}, Pair{11, 12, 1},
        Pair{9, 12, 1}, Pair{10, 9, 0}, Pair{10, 8, 1}, Pair{10, 12, 1}, Pair{12, 9, 0}}) {
    EXPECT_EQ(kFightTable[p.attacker - 1][p.defender - 1], p.result)
        << p.attacker << " attacks " << p.defender;
  }
}

TEST(FightOnBoard, SignsPlayNoPartAndEmptyTargetIsPlainMove) {
  for (int a = 1; a <= kFlag; ++a) {
    // A plain move for every kind, in both directions of play.
    EXPECT_EQ(Fight(test::MakeBoard({{"K0", a}}), 10, 0, 1, 0), kPlainMove) << a;
    EXPECT_EQ(Fight(test::MakeBoard({{"B4", -a}}), 1, 4, 10, 4), kPlainMove) << a;
    for (int d = 1; d <= kFlag; ++d) {
      const MoveResult expected = RuleOutcome(a, d);
      // First mover attacks second mover, and the reverse.
      EXPECT_EQ(Fight(test::MakeBoard({{"G2", a}, {"F2", -d}}), 6, 2, 5, 2), expected)
          << a << " vs " << d;
      EXPECT_EQ(Fight(test::MakeBoard({{"F2", -a}, {"G2", d}}), 5, 2, 6, 2), expected)
          << -a << " vs " << d;
    }
  }
}

TEST(FightOnBoard, ApplyMoveResultChangesTheTwoSquares) {
  const Board before = test::MakeBoard({{"G2", 3}, {"F2", -5}, {"K0", 9}});
  struct Case {
    MoveResult r;
    PieceCode from, to;
  };
  for (const Case& c : {Case{kAttackerRemoved, 0, -5}, Case{kDefenderRemoved, 0, 3},
                        Case{kBothRemoved, 0, 0}, Case{kPlainMove, 0, 3}}) {
    Board board = before;
    ApplyMoveResult(board, 6, 2, 5, 2, c.r);
    EXPECT_EQ(board(6, 2), c.from) << "result " << c.r;
    EXPECT_EQ(board(5, 2), c.to) << "result " << c.r;
    EXPECT_EQ(board(10, 0), 9) << "result " << c.r;
  }
}

}  // namespace
}  // namespace kolvane
