// The move record of the message list and the log.
#pragma once

#include <string>

#include "rules/Board.h"

namespace kolvane {

// "%d-先手: %c%d%c%d 结果:%d" in board coordinates; the first mover's engine moves carry one
// trailing space, which log readers may rely on.
std::string MoveRecord(int number, Side side, bool byEngine, Move move, MoveResult r);

}  // namespace kolvane
