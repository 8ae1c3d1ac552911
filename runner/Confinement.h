// How kolvane-match confines engines: the sandbox and limit options, the per-engine keys of
// an engines file, the checks before the first game, CPU sets for games in flight, and what
// a confinement tells about how an engine ended.
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "engine/EngineLink.h"
#include "engine/MemoryCgroup.h"
#include "engine/Sandbox.h"
#include "runner/ConfineOptions.h"
#include "runner/LimitEnding.h"

namespace kolvane::runner {

// Whether these engines can be confined as asked on this machine; the reason when not, so
// that the run is refused before any game rather than played without it.
std::string ConfinementProblem(const std::vector<ConfineSpec>& specs);

// The CPU sets for `concurrency` games at once (--affinity); false with `problem` when the
// machine has fewer CPUs than games in flight.
bool PlanCpuSets(int concurrency, std::vector<std::string>& sets, std::string& problem);

// Hands each game in flight a CPU set no other game in flight holds.
class CpuPool {
 public:
  explicit CpuPool(std::vector<std::string> sets)
      : m_sets(std::move(sets)), m_taken(m_sets.size()) {}

  class Lease {
   public:
    Lease(CpuPool* pool, int index) : m_pool(pool), m_index(index) {}
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    // Empty when the pool has no sets (no --affinity) or all are taken.
    std::string Cpus() const;

   private:
    CpuPool* m_pool;
    int m_index;
  };
  // A free set; there is always one while no more games run at once than there are sets.
  Lease Take();

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_sets;
  std::vector<bool> m_taken;
};

// The engines of one game, confined; their memory cgroups last as long as this object.
class GameConfinement {
 public:
  // The command to start for `side`'s engine; false with `problem` when it cannot be made.
  bool Confine(int side, const EngineCommand& command, const ConfineSpec& spec,
               EngineCommand& confined, std::string& problem);
  // What the confinement says of how `side`'s engine ended, given its wait status: its cgroup
  // counted a kill for memory, or the file-size signal ended it.
  LimitEnding Ending(int side, int waitStatus) const;

 private:
  std::array<MemoryCgroup, 2> m_cgroups;
  std::array<ConfineSpec, 2> m_specs;
};

// One line on what the sandbox lets `command` see, for --check.
std::string DescribeConfinement(const EngineCommand& command, const ConfineSpec& spec);

}  // namespace kolvane::runner
