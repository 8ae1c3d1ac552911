/*
 * Holds the fixed tables of the board and converts squares and moves between numbers and text.
 * Reading text checks it and reports failure by returning false, while writing text expects
 * squares that are on the board.
 */
#include "rules/Board.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kolvane {

const std::array<const char*, 13> kPieceFaces = {"",     "司令", "军长", "师长", "旅长",
                                                 "团长", "营长", "连长", "排长", "工兵",
                                                 "地雷", "炸弹", "军旗"};

// The map must stay the same when turned by 180 degrees: SideView::Start finds the opponent's
// camps by turning its own. The 2s are the camps, which also hold 0 in the starting position.
const RailMap kRailMap = {{
    0, 0, 0, 0, 0,  // A
    1, 1, 1, 1, 1,  // B
    1, 2, 0, 2, 1,  // C
    1, 0, 2, 0, 1,  // D
    1, 2, 0, 2, 1,  // E
    1, 1, 1, 1, 1,  // F
    1, 1, 1, 1, 1,  // G
    1, 2, 0, 2, 1,  // H
    1, 0, 2, 0, 1,  // I
    1, 2, 0, 2, 1,  // J
    1, 1, 1, 1, 1,  // K
    0, 0, 0, 0, 0,  // L
}};

const Board kStartingPosition = {{
    -11, -12, -11, -10, -10,  // A
    -10, -9,  -9,  -9,  -8,   // B
    -8,  0,   -8,  0,   -7,   // C
    -7,  -7,  0,   -6,  -6,   // D
    -5,  0,   -5,  0,   -4,   // E
    -4,  -3,  -3,  -2,  -1,   // F
    1,   2,   3,   3,   4,    // G
    4,   0,   5,   0,   5,    // H
    6,   6,   0,   7,   7,    // I
    7,   0,   8,   0,   8,    // J
    8,   9,   9,   9,   10,   // K
    10,  12,  11,  10,  11,   // L
}};

// Does not return: an off-board square ends the process after the message.
void OffTheBoard(Square sq) {
  std::fprintf(stderr, "kolvane: square (row %d, column %d) is off the board\n", sq.row, sq.col);
  std::abort();
}

namespace {

// Off the board a square's code may be a listed one (row 1, column 101 is 201).
template <std::size_t N>
bool Listed(const std::array<SquareCode, N>& list, Square sq) {
  return OnBoard(sq) && std::find(list.begin(), list.end(), CodeOf(sq)) != list.end();
}

}  // namespace

bool IsCamp(Square sq) { return Listed(kCamps, sq); }

bool IsHeadquarters(Square sq) { return Listed(kHeadquarters, sq); }

// Row 6, column 0 gives G0; the range is not tested here.
std::string SquareText(Square sq) {
  return {static_cast<char>('A' + sq.row), static_cast<char>('0' + sq.col)};
}

std::string MoveText(Move m) { return SquareText(m.from) + SquareText(m.to); }

bool SquareOfText(std::string_view text, Square& sq) {
  if (text.size() != 2) return false;
  // Characters outside the ranges give numbers off the board, as '0' - 'A' is -17, so the text 00
  // is refused and sq keeps its value.
  const Square named{text[0] - 'A', text[1] - '0'};
  if (!OnBoard(named)) return false;
  sq = named;
  return true;
}

bool MoveOfText(std::string_view text, Move& m) {
  // Both squares are read into a local first, so m is never left half changed when the second one
  // fails.
  Move named;
  if (text.size() != 4 || !SquareOfText(text.substr(0, 2), named.from) ||
      !SquareOfText(text.substr(2, 2), named.to)) {
    return false;
  }
  m = named;
  return true;
}

}  // namespace kolvane
