// A memory cgroup of one engine, made below the referee's own cgroup: the kernel ends the
// engine when all its processes together go over the limit, and says so in the cgroup's
// counters, which is how a "memory limit" ending is told from a crash.
#pragma once

#include <string>

namespace kolvane {

class MemoryCgroup {
 public:
  MemoryCgroup() = default;
  ~MemoryCgroup();  // Remove()
  MemoryCgroup(const MemoryCgroup&) = delete;
  MemoryCgroup& operator=(const MemoryCgroup&) = delete;

  // Makes the cgroup with a limit of `limitMb` MiB (swap included where the kernel counts it).
  // False with `problem` set when it cannot be made.
  bool Create(long limitMb, std::string& problem);

  // The file a process writes its pid to in order to join; empty before Create.
  std::string ProcsFile() const;

  // True once the kernel has ended a process of this cgroup for going over its limit.
  bool LimitHit() const;

  // Ends every process still in the cgroup and removes it; waits a bounded time for them.
  void Remove();

  bool IsCreated() const { return !m_dir.empty(); }
  const std::string& Dir() const { return m_dir; }

 private:
  std::string m_dir;
  bool m_unified = false;  // cgroup v2
};

// Why engine memory cannot be limited here, or empty when it can. Makes and removes one test
// cgroup, and removes cgroups that earlier runs of a referee that has gone left behind.
std::string MemoryCgroupProblem();

}  // namespace kolvane
