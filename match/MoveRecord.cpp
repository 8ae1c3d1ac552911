#include "match/MoveRecord.h"

#include <string>

namespace kolvane {

std::string MoveRecord(int number, Side side, bool byEngine, Move move, MoveResult r) {
  // Built in place: a format string cost more than judging the move.
  std::string text;
  text.reserve(40);
  text += std::to_string(number);
  text += side == kSecondMover ? "-后手: " : "-先手: ";
  text += SquareText(move.from);
  text += SquareText(move.to);
  text += " 结果:";
  text += std::to_string(r);
  // An engine's first-mover record ends in a space, as it always has.
  if (side != kSecondMover && byEngine) text += ' ';
  return text;
}

}  // namespace kolvane
