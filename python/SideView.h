// What one side knows of a game: its own pieces, and what the referee told it of the
// opponent's (where they stand, the results of the fights, the flag's square once disclosed).
// Everything is in the side's own view, where it is the first mover (rows G to L).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/Board.h"

namespace kolvane::python {

// One move as the side was told of it: its own (RESULT) or the opponent's (GO).
struct ToldMove {
  bool own = false;
  Move move;  // own view
  MoveResult result = 0;  // from the mover's side, as the protocol says it
};

class SideView {
 public:
  // From the side's accepted layout, 25 letters (checked by the caller): its own half filled,
  // every square of the opponent's half but the camps held by a piece of unknown kind.
  void Start(Side side, std::string_view letters);

  // The RESULT of the side's own move, and the GO with the opponent's move (moves in the own
  // view; the flag as the line gives it).
  void TellOwn(Move move, MoveResult result, const std::string& flag);
  void TellOpponent(std::optional<Move> move, MoveResult result, const std::string& flag);

  Side side() const { return m_side; }
  // Own pieces by kind (1..12), 0 elsewhere, index row * 5 + column.
  const std::array<int, kSquares>& own() const { return m_own; }
  // Squares holding an opponent's piece.
  const std::array<bool, kSquares>& opponent() const { return m_opponent; }
  // The opponent's flag square ("A1" or "A3") once disclosed, else "00".
  const std::string& flag() const { return m_flag; }
  const std::vector<ToldMove>& history() const { return m_history; }

  // The board as the side can know it, in its own view: own pieces positive, the opponent's
  // as -1 (their kind is unknown; no rule of movement depends on it).
  Board Known() const;
  // The side's legal moves in its own view, in square order.
  void LegalMoves(std::vector<Move>& moves) const;

 private:
  Side m_side = kFirstMover;
  std::array<int, kSquares> m_own{};
  std::array<bool, kSquares> m_opponent{};
  std::string m_flag = "00";
  std::vector<ToldMove> m_history;
};

// Every legal move of `side` on `board` (board coordinates), in square order.
void LegalMovesOf(const Board& board, Side side, std::vector<Move>& moves);

}  // namespace kolvane::python
