/*
 * Decides whether the match has ended and when a side's flag square is told to its opponent. Both
 * look for flags on the headquarters only.
 */
#include "rules/GameOver.h"

#include <cstdlib>

namespace kolvane {

namespace {

// The headquarters in board coordinates.
constexpr Square kA1{0, 1}, kA3{0, 3}, kL1{11, 1}, kL3{11, 3};

bool HoldsFlag(const Board& board, Square sq) { return std::abs(board.At(sq)) == kFlag; }

}  // namespace

int CheckGameOver(const Board& board, const std::array<int32_t, 2>& timeLeft, Side* timedOut) {
  if (timedOut) *timedOut = -1;
  // A flag may stand on either headquarters, so a side has lost it only when both lack one.
  if (!HoldsFlag(board, kA1) && !HoldsFlag(board, kA3)) return kFirstMoverWins;
  if (!HoldsFlag(board, kL1) && !HoldsFlag(board, kL3)) return kSecondMoverWins;
  // A clock at exactly 0 has run out.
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
    if (board.At(kL1) == kFlag) {
      // Turned by 180 degrees, L1 becomes row 11 - 11 = 0, column 4 - 1 = 3: A3.
      flagPos[side] = "A3";
    } else if (board.At(kL3) == kFlag) {
      flagPos[side] = "A1";
    }
  } else {
    // The first mover's view is unturned, so A1 stays A1.
    if (board.At(kA1) == -kFlag) {
      flagPos[side] = "A1";
    } else if (board.At(kA3) == -kFlag) {
      flagPos[side] = "A3";
    }
  }
}

void DiscloseAfterFight(const Board& board, Side mover, Move move, MoveResult r,
                        FlagPositions& flagPos) {
  const bool attackerIsCommander = std::abs(board.At(move.from)) == kCommander;
  const bool defenderIsCommander = std::abs(board.At(move.to)) == kCommander;
  // Two commanders removing each other satisfy both conditions, which discloses both flags.
  if ((r == kDefenderRemoved || r == kBothRemoved) && defenderIsCommander) {
    DiscloseFlag(board, 1 - mover, flagPos);
  }
  if ((r == kAttackerRemoved || r == kBothRemoved) && attackerIsCommander) {
    DiscloseFlag(board, mover, flagPos);
  }
}

}  // namespace kolvane
