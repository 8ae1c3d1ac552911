/*
 * Keeps one side's knowledge of a game and lists legal moves. Start fills both halves, then
 * TellOwn and TellOpponent must be called in the order of play, since each changes the squares the
 * next one builds on. They trust the moves they are given. LegalMoves turns this knowledge into a
 * board and hands it to LegalMovesOf, which Position also uses with the full board.
 */
#include "python/SideView.h"

#include <cstdlib>

#include "rules/GameOver.h"
#include "rules/Move.h"

namespace kolvane::python {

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
      // Letters run row by row from G and skip the camps: the sixth goes on H0 and the seventh on
      // H2, past the camp H1.
      m_own[row * kCols + col] = next < letters.size() ? LetterKind(letters[next++]) : 0;
      // The opponent's half, turned: its camps are ours turned, so they too stay empty.
      m_opponent[(kRows - 1 - row) * kCols + (kCols - 1 - col)] = true;
    }
  }
}

void SideView::TellOwn(Move move, MoveResult result, const std::string& flag) {
  const int from = IndexOf(move.from), to = IndexOf(move.to);
  const int piece = m_own[from];
  m_own[from] = 0;
  // A result of 0 meets neither condition: the own piece is gone and the defender stays.
  if (result == kDefenderRemoved || result == kPlainMove) m_own[to] = piece;
  if (result == kDefenderRemoved || result == kBothRemoved) m_opponent[to] = false;
  m_flag = flag;
  m_history.push_back({true, move, result});
}

void SideView::TellOpponent(std::optional<Move> move, MoveResult result,
                            const std::string& flag) {
  if (move) {
    const int from = IndexOf(move->from), to = IndexOf(move->to);
    m_opponent[from] = false;
    // The result is the opponent's, so a win here removes the own piece on the target square.
    if (result == kDefenderRemoved || result == kPlainMove) {
      m_opponent[to] = true;
      m_own[to] = 0;
    }
    if (result == kBothRemoved) m_own[to] = 0;
    m_history.push_back({false, *move, result});
  }
  m_flag = flag;
}

Board SideView::Known() const {
  Board board{};
  for (int i = 0; i < kSquares; ++i) board[i] = m_opponent[i] ? -1 : m_own[i];
  return board;
}

void SideView::LegalMoves(std::vector<Move>& moves) const {
  // Own pieces are positive in Known, whichever side this is, so the search runs as the first
  // mover.
  LegalMovesOf(Known(), kFirstMover, moves);
}

void LegalMovesOf(const Board& board, Side side, std::vector<Move>& moves) {
  moves.clear();
  for (int from = 0; from < kSquares; ++from) {
    if (!IsPieceOf(side, board[from])) continue;
    const int fr = from / kCols, fc = from % kCols;
    const Square f{fr, fc};
    const int kind = std::abs(board[from]);
    if (kind == kLandmine || IsHeadquarters(f)) continue;
    const bool station = kRailMap[from] == kStation;
    for (int to = 0; to < kSquares; ++to) {
      if (IsPieceOf(side, board[to])) continue;
      const int tr = to / kCols, tc = to % kCols;
      // Only these can be legal: a step, a straight railway run, an engineer's railway path.
      const bool near = std::abs(tr - fr) <= 1 && std::abs(tc - fc) <= 1;
      // A cheap filter before CanMove, which still decides. From G0, B0 passes as a straight run
      // from a station, but K3 passes only for an engineer.
      if (!near && !(station && (tr == fr || tc == fc || kind == kEngineer))) continue;
      const Move move{f, {tr, tc}};
      if (CanMove(board, kRailMap, side, move)) moves.push_back(move);
    }
  }
}

}  // namespace kolvane::python
