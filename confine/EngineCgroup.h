// The cgroup of one engine, made where CgroupPlace puts them: every process the engine starts is
// in it, so all of them can be ended at the end of its game, and the kernel holds them
// together to the engine's memory and process limits and its CPU set (which a process in it
// cannot widen) and says in the cgroup's counters when a limit was hit, which is how a limit
// ending is told from a crash.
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
  // counts it), a limit of `processes` at once and the CPU list `cpus` ("0-6") where a cpuset
  // cgroup can be had (CpuSetNote); 0 or "": no such limit, and with none a cgroup that only
  // holds the engine's processes (one an earlier engine emptied, if any). False with
  // `problem` set when it cannot be made.
  bool Create(long memoryMb, int processes, const std::string& cpus, std::string& problem);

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

// Why engines cannot be held to a memory limit (`memory`) or a process limit (`processes`)
// here, with the way out; with neither, why they cannot be held in cgroups at all. Empty when
// they can. Reads the machine once and changes nothing.
std::string EngineCgroupProblem(bool memory, bool processes);

namespace detail {
// Names in `dir` that start with `prefix` followed by the pid of a process that has gone.
std::vector<std::string> GoneOwners(const std::string& dir, const std::string& prefix);
// Ends what runs in the engines' cgroups of runners that have gone, below `dir`, and removes
// them.
void RemoveLeftovers(const std::string& dir, bool unified);
// Ends and removes the cgroups kept for the next engine.
void EndKeptCgroups();
}  // namespace detail

}  // namespace kolvane
