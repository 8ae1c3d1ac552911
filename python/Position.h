// A game between two layouts, judged move by move by the rules the referee plays by: the
// side to move, its legal moves, what a move does, when the game ends, and what each side
// was told. No clocks: time is the match's.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "match/MoveEntry.h"
#include "python/SideView.h"
#include "rules/Board.h"
#include "rules/GameOver.h"

namespace kolvane::python {

// The referee's layout of an engine that sends none of its own, and a valid one to start from.
inline constexpr const char* kSampleLayout = "abccddeeffggghhhiiijjkklj";

// Why the referee refuses 25 layout letters (as an ARRAY reply would carry them); empty when
// it accepts them.
std::string LayoutProblem(std::string_view letters);

class Position {
 public:
  // Both layouts in their sides' own view; false with `error` naming the side and the
  // referee's reason when one is refused, and then nothing is set.
  bool Start(const std::array<std::string, 2>& layouts, int noCaptureLimit, int maxMoves,
             std::string& error);

  Side ToMove() const { return m_movesPlayed % 2; }
  int MovesPlayed() const { return m_movesPlayed; }
  int NoCaptureCount() const { return m_noCapture; }
  int NoCaptureLimit() const { return m_noCaptureLimit; }
  int MaxMoves() const { return m_maxMoves; }
  const Board& board() const { return m_board; }
  const std::array<std::string, 2>& layouts() const { return m_layouts; }
  const std::vector<MoveEntry>& moves() const { return m_moves; }
  const SideView& View(Side side) const { return m_views[side]; }

  // The ending phrase of the game's record ("flag taken", "no-capture limit", "max moves"),
  // empty while it goes on; the winning side, or -1.
  const std::string& Ending() const { return m_ending; }
  int Winner() const { return m_winner; }
  bool Over() const { return !m_ending.empty(); }

  // The legal moves of `side` in its own view, in square order (none once the game is over).
  void LegalMoves(Side side, std::vector<Move>& moves) const;
  // Why the referee refuses `move` (four characters in the own view of the side to move);
  // empty when it is legal.
  std::string MoveProblem(std::string_view move) const;
  // What a legal move (own view of the side to move) does, without playing it; -1 when illegal.
  MoveResult Judge(Move move) const;
  // Plays a move in the own view of the side to move: its result, or -1 (the position
  // unchanged) when the game is over or the move is illegal.
  MoveResult Play(Move move);

 private:
  Board m_board{};
  std::array<std::string, 2> m_layouts;
  std::array<SideView, 2> m_views;
  FlagPositions m_flagPos{kUndisclosedFlag, kUndisclosedFlag};
  std::vector<MoveEntry> m_moves;
  int m_movesPlayed = 0;
  int m_noCapture = 0;
  int m_noCaptureLimit = 0;
  int m_maxMoves = 0;
  std::string m_ending;
  int m_winner = -1;
};

}  // namespace kolvane::python
