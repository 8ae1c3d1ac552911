// End of match by a taken flag or a clock, and flag disclosure.
#pragma once

#include <array>
#include <string>

#include "rules/Board.h"

namespace kolvane {

// CheckGameOver answers
constexpr int kPlayOn = 0;
constexpr int kFirstMoverWins = 1;
constexpr int kSecondMoverWins = 2;

// A taken flag decides before any clock, the first mover's clock before the second's.
// `timedOut` (optional) is set to the side whose clock decided, or -1.
int CheckGameOver(const Board& board, const std::array<int32_t, 2>& timeLeft,
                  Side* timedOut = nullptr);

// Each side's flag square as its opponent sees it; "00" while undisclosed.
using FlagPositions = std::array<std::string, 2>;
inline constexpr const char* kUndisclosedFlag = "00";

// Sets the side's text to its flag's square in the opponent's view, if the flag is on a
// headquarters.
void DiscloseFlag(const Board& board, Side side, FlagPositions& flagPos);

// The disclosure rule of a fight: called with the board as it was before the move is carried out.
void DiscloseAfterFight(const Board& board, Side mover, Move move, MoveResult r,
                        FlagPositions& flagPos);
inline void DiscloseAfterFight(const Board& board, Side mover, int fromRow, int fromCol, int toRow,
                               int toCol, MoveResult r, FlagPositions& flagPos) {
  DiscloseAfterFight(board, mover, Move{{fromRow, fromCol}, {toRow, toCol}}, r, flagPos);
}

}  // namespace kolvane
