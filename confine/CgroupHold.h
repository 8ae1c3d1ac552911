// An engine held in a cgroup of its own without limits, for the window: every process it
// starts is in it, a helper in a session of its own too, and is ended with it.
#pragma once

#include "confine/EngineCgroup.h"
#include "engine/EngineHold.h"

namespace kolvane {

class CgroupHold : public EngineHold {
 public:
  void Prepare(EngineCommand& command) override;
  void End() override { m_cgroup.Remove(); }

 private:
  EngineCgroup m_cgroup;
};

}  // namespace kolvane
