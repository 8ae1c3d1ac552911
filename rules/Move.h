// Move legality.
#pragma once

#include <array>

#include "rules/Board.h"

namespace kolvane {

// On-path marks of one railway search; all 0 before and after it.
using PathMarks = std::array<int, kSquares>;

// Whether the move is legal for the side to move. Reads the board only; a square off the
// board makes it illegal.
bool CanMove(const Board& board, const RailMap& rail, Side toMove, Move move);
inline bool CanMove(const Board& board, const RailMap& rail, Side toMove, MoveCode move) {
  return CanMove(board, rail, toMove, MoveOf(move));
}

// Whether an engineer on `start` reaches `target` through empty, orthogonally joined
// stations. `current` is the square being explored; the first call passes start twice.
// Squares on the board only.
bool SearchRailPath(const Board& board, const RailMap& rail, PathMarks& onPath, Square current,
                    Square target, Square start);
inline bool SearchRailPath(const Board& board, const RailMap& rail, PathMarks& onPath,
                           SquareCode current, SquareCode target, SquareCode start) {
  return SearchRailPath(board, rail, onPath, SquareOf(current), SquareOf(target), SquareOf(start));
}

}  // namespace kolvane
