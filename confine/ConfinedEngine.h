// One engine of a game, confined: the command that starts it so, its cgroup, which lasts as
// long as this object and ends every process the engine started when it goes, and what the
// confinement tells about how the engine ended.
#pragma once

#include <string>

#include "confine/Confinement.h"
#include "confine/EngineCgroup.h"
#include "confine/LimitEnding.h"
#include "engine/EngineLink.h"

namespace kolvane {

class ConfinedEngine {
 public:
  ConfinedEngine() = default;
  ~ConfinedEngine();
  ConfinedEngine(const ConfinedEngine&) = delete;
  ConfinedEngine& operator=(const ConfinedEngine&) = delete;

  // The command that starts `command` once confined as `c` asks, in a cgroup of its own where one
  // can be made (without limits the engine's process group is the fallback). False with
  // `problem` when it cannot be confined as asked.
  bool Confine(const EngineCommand& command, const Confinement& c, EngineCommand& confined,
               std::string& problem);

  // What the confinement says of how the engine ended, given its wait status: its cgroup
  // counted a kill for memory or a refused process, or the file-size signal ended it while a
  // file it may write stood at the limit, where the limit stopped it (its private /tmp and
  // /dev/shm and its writable folder in a sandbox, else its working folder): a signal it sent
  // itself is no limit.
  LimitEnding Ending(int waitStatus) const;

  // What the engine did to be ended so, for a message: "went over its memory limit of 64 MiB".
  std::string EndingText(LimitEnding ending) const;

  // Ends every process the engine started that is still there, and removes its cgroup.
  void End() { m_cgroup.Remove(); }

  // The engine's processes are held in a cgroup of their own (else by its process group).
  bool HasCgroup() const { return m_cgroup.IsCreated(); }

 private:
  EngineCgroup m_cgroup;
  Confinement m_c;
  // Inside a sandbox bwrap tells an exit status of 153 from an end by SIGXFSZ apart by
  // neither; a wrapper there writes how the engine ended to this pipe.
  int m_endRead = -1;
  int m_endWrite = -1;
  // Unsandboxed: the engine's working folder.
  std::string m_workDir;
  // The system-call filter bwrap loads, for one start.
  int m_filter = -1;
};

// How the processes an engine starts are ended at the end of its game, for --check.
std::string DescribeEnding(const ConfinedEngine& engine);

}  // namespace kolvane
