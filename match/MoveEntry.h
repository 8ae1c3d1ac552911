// One move applied to the board, as a caller that keeps a game record sees it.
#pragma once

#include <string>

namespace kolvane {

struct MoveEntry {
  int side;              // 0 first mover, 1 second mover
  std::string from, to;  // board coordinates, e.g. "G0"
  int result;            // MoveResult of the move, from the mover's side
  int ms;                // thinking time charged for it
};

}  // namespace kolvane
