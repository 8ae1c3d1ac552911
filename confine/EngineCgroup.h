// The cgroup of one engine, made below the runner's own: every process the engine starts is
// in it, so all of them can be ended at the end of its game, and the kernel holds them
// together to the engine's memory and process limits and says in the cgroup's counters when
// one was hit, which is how a limit ending is told from a crash.
#pragma once

#include <string>
#include <vector>

#include "confine/LimitEnding.h"

namespace kolvane {

class EngineCgroup {
 public:
  EngineCgroup() = default;
  ~EngineCgroup();  // Remove()
  EngineCgroup(const EngineCgroup&) = delete;
  EngineCgroup& operator=(const EngineCgroup&) = delete;

  // Makes the cgroup with a memory limit of `memoryMb` MiB (swap included where the kernel
  // counts it) and a limit of `processes` at once; 0: no such limit, and with neither a cgroup
  // that only holds the engine's processes (one an earlier engine emptied, if any). False with
  // `problem` set when it cannot be made.
  bool Create(long memoryMb, int processes, std::string& problem);

  // The files a single-threaded process writes "0" to in order to join (one per cgroup
  // hierarchy); empty before Create.
  std::vector<std::string> JoinFiles() const;

  // Which limit the kernel has held the engine to: a process ended for going over its memory
  // limit, or a process refused for going over its process limit.
  LimitEnding LimitHit() const;

  // Ends every process still in the cgroup and removes it, or keeps one without limits for
  // the next engine; waits a bounded time for them.
  void Remove();

  bool IsCreated() const { return !m_dirs.empty(); }
  const std::string& Dir() const;  // the first of its directories; empty before Create

 private:
  struct Place {
    std::string path;
    bool unified = false;  // cgroup v2
    bool memory = false;   // holds the memory limit
    bool pids = false;     // holds the process limit
  };
  std::vector<Place> m_dirs;
  bool m_holdOnly = false;  // no limits: kept for the next engine once emptied
};

// Why engines cannot be limited here (memory, and processes when `processes`), or empty when
// they can. Makes and removes one test cgroup, and ends and removes the cgroups that earlier
// runs of a runner that has gone left behind.
std::string EngineCgroupProblem(bool memory, bool processes);

}  // namespace kolvane
