#include "confine/CgroupHold.h"

namespace kolvane {

void CgroupHold::Prepare(EngineCommand& command) {
  std::string ignored;  // without a cgroup the process group is what holds the engine
  if (m_cgroup.Create(0, 0, {}, ignored)) command.cgroups = m_cgroup.JoinFiles();
}

}  // namespace kolvane
