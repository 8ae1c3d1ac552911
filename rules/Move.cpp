#include "rules/Move.h"

#include <cstdlib>

namespace kolvane {

namespace {

bool IsStation(const RailMap& rail, SquareCode sq) { return rail.At(sq) == kStation; }

// F1-G1 and F3-G3 are not joined at all.
bool CrossesMountain(SquareCode from, SquareCode to) {
  return (from == 501 && to == 601) || (from == 503 && to == 603) || (from == 601 && to == 501) ||
         (from == 603 && to == 503);
}

// Every square strictly between two squares of one line is an empty station.
bool ClearRailLine(const Board& board, const RailMap& rail, int fr, int fc, int tr, int tc) {
  int dr = (tr > fr) - (tr < fr);
  int dc = (tc > fc) - (tc < fc);
  for (int r = fr + dr, c = fc + dc; r != tr || c != tc; r += dr, c += dc) {
    if (rail(r, c) != kStation || board(r, c) != 0) return false;
  }
  return true;
}

}  // namespace

bool SearchRailPath(const Board& board, const RailMap& rail, PathMarks& onPath, SquareCode current,
                    SquareCode target, SquareCode start) {
  if (current == target) return true;
  if (!IsStation(rail, current)) return false;
  const int index = SquareRow(current) * kCols + SquareCol(current);
  if (onPath[index]) return false;
  if (board.At(current) != 0 && current != start) return false;

  const int r = SquareRow(current);
  const int c = SquareCol(current);
  const bool mountainFoot = r == 6 && (c == 1 || c == 3);  // G1, G3: no way up
  const bool mountainTop = r == 5 && (c == 1 || c == 3);   // F1, F3: no way down
  SquareCode next[4];
  int count = 0;
  if (r - 1 >= 0 && !mountainFoot) next[count++] = current - 100;
  if (r + 1 <= kRows - 1 && !mountainTop) next[count++] = current + 100;
  if (c - 1 >= 0) next[count++] = current - 1;
  if (c + 1 <= kCols - 1) next[count++] = current + 1;

  // The first path found decides; trying the rest cannot change the answer.
  for (int i = 0; i < count; ++i) {
    onPath[index] = 1;
    const bool found = SearchRailPath(board, rail, onPath, next[i], target, start);
    onPath[index] = 0;
    if (found) return true;
  }
  return false;
}

bool CanMove(const Board& board, const RailMap& rail, Side toMove, MoveCode move) {
  const SquareCode from = MoveFrom(move);
  const SquareCode to = MoveTo(move);
  const int fr = SquareRow(from), fc = SquareCol(from);
  const int tr = SquareRow(to), tc = SquareCol(to);
  if (!OnBoard(fr, fc) || !OnBoard(tr, tc)) return false;

  const PieceCode mover = board(fr, fc);
  const PieceCode target = board(tr, tc);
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

  const int dr = std::abs(fr - tr);
  const int dc = std::abs(fc - tc);
  if (dr + dc == 1) return !(IsCamp(to) && target != 0);

  if (dr == 1 && dc == 1) {
    const bool fromCamp = IsCamp(from);
    const bool toCamp = IsCamp(to);
    if (fromCamp && !toCamp) return true;
    if (toCamp) return target == 0;
  }

  if (fromStation && toStation) {
    if (fc == tc || fr == tr) return ClearRailLine(board, rail, fr, fc, tr, tc);
  }
  return false;
}

}  // namespace kolvane
