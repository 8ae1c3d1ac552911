// What holds every process an engine starts, beyond its process group (which a helper leaves
// with setsid), so that all of them end with the engine: made ready before each start, ended
// after the engine's end.
#pragma once

#include "engine/EngineLink.h"

namespace kolvane {

class EngineHold {
 public:
  virtual ~EngineHold() = default;
  // Before a start: adds to `command` what puts the engine in the hold (a cgroup to join).
  // Nothing where none can be had: the process group is then all there is.
  virtual void Prepare(EngineCommand& command) = 0;
  // Ends every process still held, after the engine itself was ended.
  virtual void End() = 0;
};

}  // namespace kolvane
