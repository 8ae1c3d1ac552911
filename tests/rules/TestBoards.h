// Small boards for the rule tests, built from a few named squares.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "rules/Board.h"

namespace kolvane::test {

struct Placed {
  const char* square;  // "A0".."L4"
  PieceCode code;
};

// Row and column of a square text such as "G2"; aborts the test binary on a typo.
Square ParseSquare(const char* text);
SquareCode Code(const char* text);
MoveCode Move(const char* from, const char* to);

// An otherwise empty board holding the given pieces.
Board MakeBoard(const std::vector<Placed>& pieces);

// The board as 12 labelled rows, for failure messages.
std::string BoardText(const Board& board);

}  // namespace kolvane::test
