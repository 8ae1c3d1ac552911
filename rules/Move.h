// Move legality.
#pragma once

#include <array>

#include "rules/Board.h"

namespace kolvane {

// On-path marks of one railway search; all 0 before and after it.
using PathMarks = std::array<int, kSquares>;

// Whether the move is legal for the side to move. Reads the board only.
bool CanMove(const Board& board, const RailMap& rail, Side toMove, MoveCode move);

// Whether an engineer on `start` reaches `target` through empty, orthogonally joined
// stations. `current` is the square being explored; the first call passes start twice.
bool SearchRailPath(const Board& board, const RailMap& rail, PathMarks& onPath, SquareCode current,
                    SquareCode target, SquareCode start);

}  // namespace kolvane
