// Combat resolution.
#pragma once

#include <array>

#include "rules/Board.h"

namespace kolvane {

// MoveResult by attacker kind (row) and defender kind (column), both 1..12 less one.
extern const std::array<std::array<MoveResult, 12>, 12> kFightTable;

// The outcome of a legal move; reads the board only.
MoveResult Fight(const Board& board, Move move);
inline MoveResult Fight(const Board& board, int fromRow, int fromCol, int toRow, int toCol) {
  return Fight(board, Move{{fromRow, fromCol}, {toRow, toCol}});
}

// Carries out a judged move on the board.
void ApplyMoveResult(Board& board, Move move, MoveResult r);
inline void ApplyMoveResult(Board& board, int fromRow, int fromCol, int toRow, int toCol,
                            MoveResult r) {
  ApplyMoveResult(board, Move{{fromRow, fromCol}, {toRow, toCol}}, r);
}

}  // namespace kolvane
