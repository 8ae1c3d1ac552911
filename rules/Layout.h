// Layout rules.
#pragma once

#include <array>

#include "rules/Board.h"

namespace kolvane {

// A side's half in its own view: row 0 is its front row G, row 5 its back row L.
using OwnLayout = std::array<std::array<int, kCols>, 6>;

// The first rule a layout breaks, in the order the rules are tried.
enum LayoutFault : int {
  kLayoutOk = 0,
  kFlagNotInHeadquarters = 1,
  kBombInFrontRow = 2,
  kLandmineOutsideBackRows = 3,
  kWrongPieceCounts = 4,
};

// Judges an own layout; the piece counts (and empty camps) are judged only when asked
// (engine layouts).
LayoutFault JudgeLayout(const OwnLayout& layout, bool judgeCounts);

// Writes an own layout onto the side's half of the board; the half's camps become empty.
void PlaceLayout(Board& board, const OwnLayout& layout, Side side);

// Whether a human of `side` may swap the two squares; never changes the board.
bool CheckLayoutSwap(const Board& board, Square a, Square b, Side side);
inline bool CheckLayoutSwap(const Board& board, int row1, int col1, int row2, int col2, Side side) {
  return CheckLayoutSwap(board, Square{row1, col1}, Square{row2, col2}, side);
}

}  // namespace kolvane
