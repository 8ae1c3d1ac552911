#include "rules/GameOver.h"

#include <cstdlib>

namespace kolvane {

namespace {

bool HoldsFlag(const Board& board, SquareCode sq) { return std::abs(board.At(sq)) == kFlag; }

}  // namespace

int CheckGameOver(const Board& board, const std::array<int32_t, 2>& timeLeft, Side* timedOut) {
  if (timedOut) *timedOut = -1;
  if (!HoldsFlag(board, 1) && !HoldsFlag(board, 3)) return kFirstMoverWins;
  if (!HoldsFlag(board, 1101) && !HoldsFlag(board, 1103)) return kSecondMoverWins;
  if (timeLeft[kFirstMover] <= 0) {
    if (timedOut) *timedOut = kFirstMover;
    return kSecondMoverWins;
  }
  if (timeLeft[kSecondMover] <= 0) {
    if (timedOut) *timedOut = kSecondMover;
    return kFirstMoverWins;
  }
  return kPlayOn;
}

void DiscloseFlag(const Board& board, Side side, FlagPositions& flagPos) {
  if (side == kFirstMover) {
    if (board.At(1101) == kFlag) {
      flagPos[side] = "A3";
    } else if (board.At(1103) == kFlag) {
      flagPos[side] = "A1";
    }
  } else {
    if (board.At(1) == -kFlag) {
      flagPos[side] = "A1";
    } else if (board.At(3) == -kFlag) {
      flagPos[side] = "A3";
    }
  }
}

void DiscloseAfterFight(const Board& board, Side mover, int fromRow, int fromCol, int toRow,
                        int toCol, MoveResult r, FlagPositions& flagPos) {
  const bool attackerIsCommander = std::abs(board(fromRow, fromCol)) == kCommander;
  const bool defenderIsCommander = std::abs(board(toRow, toCol)) == kCommander;
  if ((r == kDefenderRemoved || r == kBothRemoved) && defenderIsCommander) {
    DiscloseFlag(board, 1 - mover, flagPos);
  }
  if ((r == kAttackerRemoved || r == kBothRemoved) && attackerIsCommander) {
    DiscloseFlag(board, mover, flagPos);
  }
}

}  // namespace kolvane
