#include "python/SideView.h"

#include <cstdlib>

#include "rules/GameOver.h"
#include "rules/Move.h"

namespace kolvane::python {

namespace {

int Index(SquareCode sq) { return SquareRow(sq) * kCols + SquareCol(sq); }

}  // namespace

void SideView::Start(Side side, std::string_view letters) {
  m_side = side;
  m_own.fill(0);
  m_opponent.fill(false);
  m_flag = kUndisclosedFlag;
  m_history.clear();
  std::size_t next = 0;
  for (int row = 6; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      if (kRailMap(row, col) == kCamp) continue;
      m_own[row * kCols + col] = next < letters.size() ? LetterKind(letters[next++]) : 0;
      // The opponent's half, turned: its camps are ours turned, so they too stay empty.
      m_opponent[(kRows - 1 - row) * kCols + (kCols - 1 - col)] = true;
    }
  }
}

void SideView::TellOwn(MoveCode move, MoveResult result, const std::string& flag) {
  const int from = Index(MoveFrom(move)), to = Index(MoveTo(move));
  const int piece = m_own[from];
  m_own[from] = 0;
  if (result == kDefenderRemoved || result == kPlainMove) m_own[to] = piece;
  if (result == kDefenderRemoved || result == kBothRemoved) m_opponent[to] = false;
  m_flag = flag;
  m_history.push_back({true, move, result});
}

void SideView::TellOpponent(MoveCode move, MoveResult result, const std::string& flag) {
  if (move != 0) {
    const int from = Index(MoveFrom(move)), to = Index(MoveTo(move));
    m_opponent[from] = false;
    if (result == kDefenderRemoved || result == kPlainMove) {
      m_opponent[to] = true;
      m_own[to] = 0;
    }
    if (result == kBothRemoved) m_own[to] = 0;
    m_history.push_back({false, move, result});
  }
  m_flag = flag;
}

Board SideView::Known() const {
  Board board{};
  for (int i = 0; i < kSquares; ++i) board[i] = m_opponent[i] ? -1 : m_own[i];
  return board;
}

void SideView::LegalMoves(std::vector<MoveCode>& moves) const {
  LegalMovesOf(Known(), kFirstMover, moves);
}

void LegalMovesOf(const Board& board, Side side, std::vector<MoveCode>& moves) {
  moves.clear();
  for (int from = 0; from < kSquares; ++from) {
    if (!IsPieceOf(side, board[from])) continue;
    const int fr = from / kCols, fc = from % kCols;
    const SquareCode f = MakeSquare(fr, fc);
    const int kind = std::abs(board[from]);
    if (kind == kLandmine || IsHeadquarters(f)) continue;
    const bool station = kRailMap[from] == kStation;
    for (int to = 0; to < kSquares; ++to) {
      if (IsPieceOf(side, board[to])) continue;
      const int tr = to / kCols, tc = to % kCols;
      // Only these can be legal: a step, a straight railway run, an engineer's railway path.
      const bool near = std::abs(tr - fr) <= 1 && std::abs(tc - fc) <= 1;
      if (!near && !(station && (tr == fr || tc == fc || kind == kEngineer))) continue;
      const MoveCode move = MakeMove(f, MakeSquare(tr, tc));
      if (CanMove(board, kRailMap, side, move)) moves.push_back(move);
    }
  }
}

std::string MoveText(MoveCode move) {
  const SquareCode from = MoveFrom(move), to = MoveTo(move);
  return SquareText(SquareRow(from), SquareCol(from)) + SquareText(SquareRow(to), SquareCol(to));
}

MoveCode ParseMoveText(std::string_view text) {
  if (text.size() != 4) return -1;
  SquareCode squares[2];
  for (int i = 0; i < 2; ++i) {
    const int row = text[2 * i] - 'A', col = text[2 * i + 1] - '0';
    if (!OnBoard(row, col)) return -1;
    squares[i] = MakeSquare(row, col);
  }
  return MakeMove(squares[0], squares[1]);
}

}  // namespace kolvane::python
