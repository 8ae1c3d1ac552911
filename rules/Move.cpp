#include "rules/Move.h"

#include <cstdlib>

namespace kolvane {

namespace {

// Squares known to be on the board: the tables are read unchecked.
bool IsStation(const RailMap& rail, Square sq) { return rail(sq.row, sq.col) == kStation; }

// F1-G1 and F3-G3 are not joined at all.
bool CrossesMountain(Square from, Square to) {
  return from.col == to.col && (from.col == 1 || from.col == 3) &&
         ((from.row == 5 && to.row == 6) || (from.row == 6 && to.row == 5));
}

// Every square strictly between two squares of one line is an empty station.
bool ClearRailLine(const Board& board, const RailMap& rail, Square from, Square to) {
  const int dr = (to.row > from.row) - (to.row < from.row);
  const int dc = (to.col > from.col) - (to.col < from.col);
  for (Square sq{from.row + dr, from.col + dc}; sq != to; sq = {sq.row + dr, sq.col + dc}) {
    if (!IsStation(rail, sq) || board(sq.row, sq.col) != 0) return false;
  }
  return true;
}

// The search proper, on squares known to be on the board, by their table index: it reads the
// tables unchecked, as it only ever steps to a neighbour on the board.
bool Walk(const Board& board, const RailMap& rail, PathMarks& onPath, int current, int target,
          int start) {
  if (current == target) return true;
  if (rail[current] != kStation) return false;
  if (onPath[current]) return false;
  if (board[current] != 0 && current != start) return false;

  const int r = current / kCols;
  const int c = current % kCols;
  const bool mountainFoot = r == 6 && (c == 1 || c == 3);  // G1, G3: no way up
  const bool mountainTop = r == 5 && (c == 1 || c == 3);   // F1, F3: no way down
  int next[4];
  int count = 0;
  if (r - 1 >= 0 && !mountainFoot) next[count++] = current - kCols;
  if (r + 1 <= kRows - 1 && !mountainTop) next[count++] = current + kCols;
  if (c - 1 >= 0) next[count++] = current - 1;
  if (c + 1 <= kCols - 1) next[count++] = current + 1;

  // The first path found decides; trying the rest cannot change the answer.
  for (int i = 0; i < count; ++i) {
    onPath[current] = 1;
    const bool found = Walk(board, rail, onPath, next[i], target, start);
    onPath[current] = 0;
    if (found) return true;
  }
  return false;
}

}  // namespace

bool SearchRailPath(const Board& board, const RailMap& rail, PathMarks& onPath, Square current,
                    Square target, Square start) {
  if (current == target) return true;
  // A target or start off the board is met by no step (-1 is no index).
  if (!OnBoard(current)) return false;
  const auto index = [](Square sq) { return OnBoard(sq) ? IndexOf(sq) : -1; };
  return Walk(board, rail, onPath, IndexOf(current), index(target), index(start));
}

bool CanMove(const Board& board, const RailMap& rail, Side toMove, Move move) {
  const Square from = move.from;
  const Square to = move.to;
  if (!OnBoard(from) || !OnBoard(to)) return false;

  const PieceCode mover = board(from.row, from.col);
  const PieceCode target = board(to.row, to.col);
  if (!IsPieceOf(toMove, mover) || IsPieceOf(toMove, target)) return false;

  const int kind = std::abs(mover);
  if (kind == kLandmine) return false;
  if (IsHeadquarters(from)) return false;

  const bool fromStation = IsStation(rail, from);
  const bool toStation = IsStation(rail, to);
  if (fromStation && toStation && kind == kEngineer) {
    PathMarks onPath{};
    return SearchRailPath(board, rail, onPath, from, to, from);
  }

  if (CrossesMountain(from, to)) return false;

  const int dr = std::abs(from.row - to.row);
  const int dc = std::abs(from.col - to.col);
  if (dr + dc == 1) return !(IsCamp(to) && target != 0);

  if (dr == 1 && dc == 1) {
    const bool fromCamp = IsCamp(from);
    const bool toCamp = IsCamp(to);
    if (fromCamp && !toCamp) return true;
    if (toCamp) return target == 0;
  }

  if (fromStation && toStation) {
    if (from.col == to.col || from.row == to.row) return ClearRailLine(board, rail, from, to);
  }
  return false;
}

}  // namespace kolvane
