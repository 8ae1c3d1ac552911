// Squares and moves as values, and the number codes they travel as in the view and its
// records: row * 100 + column for a square, from * 10000 + to for a move.
#pragma once

namespace kolvane {

constexpr int kRows = 12;
constexpr int kCols = 5;
constexpr int kSquares = kRows * kCols;

// row * 100 + column
using SquareCode = int;
// from * 10000 + to; 0 means "no move yet"
using MoveCode = int;

// Row 0 is A, column 0 is the leftmost, in whichever frame the caller holds.
struct Square {
  int row = 0;
  int col = 0;
  bool operator==(const Square&) const = default;
};

struct Move {
  Square from;
  Square to;
  bool operator==(const Move&) const = default;
};

constexpr bool OnBoard(Square sq) {
  return sq.row >= 0 && sq.row < kRows && sq.col >= 0 && sq.col < kCols;
}
constexpr bool OnBoard(int row, int col) { return OnBoard(Square{row, col}); }

// The square's place in a row-major 12x5 table; meaningful for squares on the board.
constexpr int IndexOf(Square sq) { return sq.row * kCols + sq.col; }

// The codes, both ways. Decoding splits any number as the view always has (truncating
// division), so a code off the board decodes to a square off the board.
constexpr SquareCode CodeOf(Square sq) { return sq.row * 100 + sq.col; }
constexpr MoveCode CodeOf(Move m) { return CodeOf(m.from) * 10000 + CodeOf(m.to); }
constexpr Square SquareOf(SquareCode sq) { return {sq / 100, sq % 100}; }
constexpr Move MoveOf(MoveCode m) { return {SquareOf(m / 10000), SquareOf(m % 10000)}; }

// The view's words for the codes.
constexpr SquareCode MakeSquare(int row, int col) { return CodeOf(Square{row, col}); }
constexpr int SquareRow(SquareCode sq) { return SquareOf(sq).row; }
constexpr int SquareCol(SquareCode sq) { return SquareOf(sq).col; }
constexpr MoveCode MakeMove(SquareCode from, SquareCode to) {
  return CodeOf(Move{SquareOf(from), SquareOf(to)});
}
constexpr SquareCode MoveFrom(MoveCode move) { return CodeOf(MoveOf(move).from); }
constexpr SquareCode MoveTo(MoveCode move) { return CodeOf(MoveOf(move).to); }

}  // namespace kolvane
