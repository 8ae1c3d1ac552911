// Board, pieces, squares and the two coordinate frames of the game.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "rules/Square.h"

namespace kolvane {

// 0 empty, +1..+12 first mover, -1..-12 second mover; |code| is the kind.
// 13..24 are display values of a piece a human holds (never seen by the rules).
using PieceCode = int32_t;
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

// Ends the program with a message: a square off the board reached Grid::At. Only a fault of
// the caller gets there, since every square that comes from outside is checked on arrival.
[[noreturn]] void OffTheBoard(Square sq);

// A 12x5 table of integers, row-major: index = row * 5 + column. () and [] trust the caller;
// At checks the square.
struct Grid {
  std::array<int32_t, kSquares> cells{};

  int32_t& operator()(int row, int col) { return cells[row * kCols + col]; }
  int32_t operator()(int row, int col) const { return cells[row * kCols + col]; }
  int32_t& operator[](int index) { return cells[index]; }
  int32_t operator[](int index) const { return cells[index]; }
  int32_t& At(Square sq) { return cells[CheckedIndex(sq)]; }
  int32_t At(Square sq) const { return cells[CheckedIndex(sq)]; }
  int32_t& At(SquareCode sq) { return At(SquareOf(sq)); }
  int32_t At(SquareCode sq) const { return At(SquareOf(sq)); }
  bool operator==(const Grid&) const = default;

  static int CheckedIndex(Square sq) {
    if (!OnBoard(sq)) OffTheBoard(sq);
    return IndexOf(sq);
  }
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

bool IsCamp(Square sq);
bool IsHeadquarters(Square sq);
inline bool IsCamp(SquareCode sq) { return IsCamp(SquareOf(sq)); }
inline bool IsHeadquarters(SquareCode sq) { return IsHeadquarters(SquareOf(sq)); }

// The square as the given side sees the board: side 1 sees it turned by 180 degrees. The turn
// is its own inverse, so it also takes a side's square back to the board.
constexpr Square ToSideView(Side side, Square sq) {
  return side == kSecondMover ? Square{kRows - 1 - sq.row, kCols - 1 - sq.col} : sq;
}
constexpr Square ToSideView(Side side, int row, int col) { return ToSideView(side, Square{row, col}); }
constexpr Move ToSideView(Side side, Move m) {
  return {ToSideView(side, m.from), ToSideView(side, m.to)};
}

// "A0".."L4" and "G0F0"; the caller turns the square into the frame it wants first.
std::string SquareText(Square sq);
inline std::string SquareText(int row, int col) { return SquareText(Square{row, col}); }
std::string MoveText(Move m);
// The square two characters name ("A0".."L4"); false, `sq` unchanged, for any other text.
bool SquareOfText(std::string_view text, Square& sq);
// The move four characters name ("G0F0"); false, `m` unchanged, for any other text.
bool MoveOfText(std::string_view text, Move& m);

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
