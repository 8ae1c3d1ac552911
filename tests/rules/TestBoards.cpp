/*
 * Turns square texts such as "G2" into coordinates, codes and whole boards, and prints a board
 * back as text. The helpers that take text all go through ParseSquare, so a typo ends the test
 * binary.
 */
#include "TestBoards.h"

#include <cstdio>
#include <cstdlib>

namespace kolvane::test {

Square ParseSquare(const char* text) {
  const int row = text[0] - 'A';
  const int col = text[1] - '0';
  if (!OnBoard(row, col) || text[2] != '\0') {
    std::fprintf(stderr, "bad square text in a test: %s\n", text);
    std::abort();
  }
  return {row, col};
}

SquareCode Code(const char* text) {
  const Square p = ParseSquare(text);
  return p.row * 100 + p.col;
}

// Packs two square codes of row * 100 + col: "G2" is 602 and "F2" is 502, so G2 to F2 gives
// 6020502.
MoveCode Move(const char* from, const char* to) { return Code(from) * 10000 + Code(to); }

Board MakeBoard(const std::vector<Placed>& pieces) {
  Board board{};
  for (const Placed& p : pieces) {
    const Square sq = ParseSquare(p.square);
    board(sq.row, sq.col) = p.code;
  }
  return board;
}

std::string BoardText(const Board& board) {
  std::string out;
  for (int r = 0; r < kRows; ++r) {
    out += static_cast<char>('A' + r);
    for (int c = 0; c < kCols; ++c) {
      char cell[8];
      std::snprintf(cell, sizeof cell, "%4d", static_cast<int>(board(r, c)));
      out += cell;
    }
    out += '\n';
  }
  return out;
}

}  // namespace kolvane::test
