// One move applied to the board, as game records and replays keep it.
#pragma once

#include <string>

namespace kolvane {

struct MoveEntry {
  int side = 0;      // 0 first mover, 1 second mover
  std::string from;  // board coordinates, e.g. "G0"
  std::string to;
  int result = 0;  // MoveResult from the mover's side
  int ms = 0;      // thinking time charged to the mover's clock
};

}  // namespace kolvane
