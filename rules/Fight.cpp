/*
 * Looks up the outcome of a move in one table by the kinds of attacker and defender, then carries
 * that outcome out on the board. Fight has to run first, because ApplyMoveResult empties the
 * origin square.
 */
#include "rules/Fight.h"

#include <cstdlib>

namespace kolvane {

// clang-format off
const std::array<std::array<MoveResult, 12>, 12> kFightTable = {{
  //1  2  3  4  5  6  7  8  9  10 11 12   defender
  {2, 1, 1, 1, 1, 1, 1, 1, 1, 0, 2, 1},  // 1 司令
  {0, 2, 1, 1, 1, 1, 1, 1, 1, 0, 2, 1},  // 2 军长
  {0, 0, 2, 1, 1, 1, 1, 1, 1, 0, 2, 1},  // 3 师长
  {0, 0, 0, 2, 1, 1, 1, 1, 1, 0, 2, 1},  // 4 旅长
  {0, 0, 0, 0, 2, 1, 1, 1, 1, 0, 2, 1},  // 5 团长
  {0, 0, 0, 0, 0, 2, 1, 1, 1, 0, 2, 1},  // 6 营长
  {0, 0, 0, 0, 0, 0, 2, 1, 1, 0, 2, 1},  // 7 连长
  {0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 2, 1},  // 8 排长
  {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2, 1},  // 9 工兵
  {1, 1, 1, 1, 1, 1, 1, 1, 0, 2, 2, 1},  // 10 地雷
  {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1},  // 11 炸弹
  {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 12 军旗
}};
// clang-format on

MoveResult Fight(const Board& board, Move move) {
  const PieceCode defender = board.At(move.to);
  if (defender == 0) return kPlainMove;
  const int attacker = std::abs(board.At(move.from));
  // The origin must hold kind 1..12, since 0 would index row -1. Engineer 9 attacking landmine 10
  // reads [8][9] = 1, defender removed.
  return kFightTable[attacker - 1][std::abs(defender) - 1];
}

void ApplyMoveResult(Board& board, Move move, MoveResult r) {
  const PieceCode mover = board.At(move.from);
  board.At(move.from) = 0;
  // After kAttackerRemoved neither condition holds, so the defender stays.
  if (r == kDefenderRemoved || r == kPlainMove) board.At(move.to) = mover;
  if (r == kBothRemoved) board.At(move.to) = 0;
}

}  // namespace kolvane
