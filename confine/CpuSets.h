// Disjoint CPU sets for games played at once, so that no game's engines run on another's CPUs.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kolvane {

// The CPUs this process may run on, in ascending order.
std::vector<int> AllowedCpus();

// Splits `cpus` into `slots` disjoint sets of equal size, in order, as lists such as "0-6";
// CPUs left over by the division stay unused. False with `problem` set when there are fewer
// CPUs than slots.
bool SplitCpus(const std::vector<int>& cpus, int slots, std::vector<std::string>& sets,
               std::string& problem);

// "0-3,8,10-11" for {0,1,2,3,8,10,11}, and back; a list that does not parse gives none.
std::string CpuList(const std::vector<int>& cpus);
std::vector<int> ParseCpuList(const std::string& list);

// The sets for `concurrency` games at once, from the CPUs this process may run on; false with
// `problem` when the machine has fewer CPUs than games in flight.
bool PlanCpuSets(int concurrency, std::vector<std::string>& sets, std::string& problem);

// Hands each game in flight a CPU set no other game in flight holds (--affinity).
class CpuSets {
 public:
  // No sets: every lease is empty.
  CpuSets() = default;
  explicit CpuSets(std::vector<std::string> sets)
      : m_sets(std::move(sets)), m_taken(m_sets.size(), false) {}
  CpuSets(const CpuSets&) = delete;
  CpuSets& operator=(const CpuSets&) = delete;

  class Lease {
   public:
    Lease(CpuSets* sets, int index) : m_sets(sets), m_index(index) {}
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    // Empty when there are no sets (no --affinity) or all are taken.
    std::string Cpus() const;

   private:
    CpuSets* m_sets;
    int m_index;
  };
  // A free set; there is always one while no more games run at once than there are sets.
  Lease Take();

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_sets;
  std::vector<bool> m_taken;
};

}  // namespace kolvane
