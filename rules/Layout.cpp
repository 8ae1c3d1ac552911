#include "rules/Layout.h"

#include <utility>

namespace kolvane {

namespace {

// H1, H3, I2, J1 and J3 of the own view: the squares a layout reply has no letter for.
bool IsOwnCamp(int row, int col) { return kRailMap(6 + row, col) == kCamp; }

}  // namespace

LayoutFault JudgeLayout(const OwnLayout& layout, bool judgeCounts) {
  if (layout[5][1] != kFlag && layout[5][3] != kFlag) return kFlagNotInHeadquarters;
  for (int c = 0; c < kCols; ++c) {
    if (layout[0][c] == kBomb) return kBombInFrontRow;
  }
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < kCols; ++c) {
      if (layout[r][c] == kLandmine) return kLandmineOutsideBackRows;
    }
  }
  if (judgeCounts) {
    std::array<int, 13> counts{};
    for (int r = 0; r < 6; ++r) {
      for (int c = 0; c < kCols; ++c) {
        const int kind = layout[r][c];
        if (kind < 0 || kind > kFlag) return kWrongPieceCounts;
        // A piece in a camp would leave the right counts with one square short elsewhere.
        if (kind != 0 && IsOwnCamp(r, c)) return kWrongPieceCounts;
        ++counts[kind];
      }
    }
    for (int kind = 1; kind <= kFlag; ++kind) {
      if (counts[kind] != kPieceCounts[kind]) return kWrongPieceCounts;
    }
  }
  return kLayoutOk;
}

void PlaceLayout(Board& board, const OwnLayout& layout, Side side) {
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const int kind = IsOwnCamp(r, c) ? 0 : layout[r][c];
      if (side == kFirstMover) {
        board(6 + r, c) = kind;
      } else {
        board(5 - r, 4 - c) = -kind;
      }
    }
  }
}

bool CheckLayoutSwap(const Board& board, Square a, Square b, Side side) {
  if (!OnBoard(a) || !OnBoard(b)) return false;
  if (!IsPieceOf(side, board.At(a)) || !IsPieceOf(side, board.At(b))) return false;

  Board copy = board;
  std::swap(copy.At(a), copy.At(b));

  // Judge the side's half in its own view, so both sides share one set of rules.
  OwnLayout own{};
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const PieceCode code = copy.At(ToSideView(side, Square{6 + r, c}));
      own[r][c] = IsPieceOf(side, code) ? (code < 0 ? -code : code) : 0;
    }
  }
  return JudgeLayout(own, false) == kLayoutOk;
}

}  // namespace kolvane
