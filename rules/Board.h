// Board, pieces, squares and the two coordinate frames of the game.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kolvane {

constexpr int kRows = 12;
constexpr int kCols = 5;
constexpr int kSquares = kRows * kCols;

// 0 empty, +1..+12 first mover, -1..-12 second mover; |code| is the kind.
// 13..24 are display values of a piece a human holds (never seen by the rules).
using PieceCode = int32_t;
// row * 100 + column
using SquareCode = int;
// from * 10000 + to; 0 means "no move yet"
using MoveCode = int;
// 0 first mover (rows G..L), 1 second mover (rows A..F)
using Side = int;
// Outcome of a move, always from the mover's point of view.
using MoveResult = int;

constexpr Side kFirstMover = 0;
constexpr Side kSecondMover = 1;

constexpr MoveResult kAttackerRemoved = 0;
constexpr MoveResult kDefenderRemoved = 1;
constexpr MoveResult kBothRemoved = 2;
constexpr MoveResult kPlainMove = 3;

// Piece kinds.
constexpr int kCommander = 1;
constexpr int kEngineer = 9;
constexpr int kLandmine = 10;
constexpr int kBomb = 11;
constexpr int kFlag = 12;
constexpr int kHeldOffset = 12;

// How many pieces of each kind a side owns, indexed by kind (index 0 unused).
constexpr std::array<int, 13> kPieceCounts = {0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 2, 1};
constexpr int kPiecesPerSide = 25;

// The two characters on each piece face (UTF-8), indexed by kind (index 0 unused).
extern const std::array<const char*, 13> kPieceFaces;

// A 12x5 table of integers, row-major: index = row * 5 + column.
struct Grid {
  std::array<int32_t, kSquares> cells{};

  int32_t& operator()(int row, int col) { return cells[row * kCols + col]; }
  int32_t operator()(int row, int col) const { return cells[row * kCols + col]; }
  int32_t& operator[](int index) { return cells[index]; }
  int32_t operator[](int index) const { return cells[index]; }
  int32_t& At(SquareCode sq) { return (*this)(sq / 100, sq % 100); }
  int32_t At(SquareCode sq) const { return (*this)(sq / 100, sq % 100); }
  bool operator==(const Grid&) const = default;
};

using Board = Grid;
// 0 road square, 1 railway station, 2 camp
using RailMap = Grid;

constexpr int kRoad = 0;
constexpr int kStation = 1;
constexpr int kCamp = 2;

extern const RailMap kRailMap;
extern const Board kStartingPosition;

constexpr std::array<SquareCode, 10> kCamps = {201, 203, 302, 401, 403, 701, 703, 802, 901, 903};
// A1 and A3 belong to the second mover, L1 and L3 to the first mover.
constexpr std::array<SquareCode, 4> kHeadquarters = {1, 3, 1101, 1103};

constexpr SquareCode MakeSquare(int row, int col) { return row * 100 + col; }
constexpr int SquareRow(SquareCode sq) { return sq / 100; }
constexpr int SquareCol(SquareCode sq) { return sq % 100; }
constexpr MoveCode MakeMove(SquareCode from, SquareCode to) { return from * 10000 + to; }
constexpr SquareCode MoveFrom(MoveCode move) { return move / 10000; }
constexpr SquareCode MoveTo(MoveCode move) { return move % 10000; }

constexpr bool OnBoard(int row, int col) {
  return row >= 0 && row < kRows && col >= 0 && col < kCols;
}
bool IsCamp(SquareCode sq);
bool IsHeadquarters(SquareCode sq);

struct SquarePos {
  int row;
  int col;
  bool operator==(const SquarePos&) const = default;
};

// The square as the given side sees the board: side 1 sees it turned by 180 degrees.
constexpr SquarePos ToSideView(Side side, int row, int col) {
  return side == kSecondMover ? SquarePos{kRows - 1 - row, kCols - 1 - col} : SquarePos{row, col};
}

// "A0".."L4"; the caller turns the square into the frame it wants first.
std::string SquareText(int row, int col);

// Layout letters: 'a' is kind 1 .. 'l' is kind 12.
constexpr char KindLetter(int kind) { return static_cast<char>('a' + kind - 1); }
// The kind a letter names, or 0 when it names none.
constexpr int LetterKind(char letter) {
  return letter >= 'a' && letter <= 'l' ? letter - 'a' + 1 : 0;
}

constexpr bool IsPieceOf(Side side, PieceCode code) {
  return side == kFirstMover ? code > 0 : code < 0;
}

}  // namespace kolvane
