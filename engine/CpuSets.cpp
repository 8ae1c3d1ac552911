/*
 * Divides the CPUs open to the calling thread into equal blocks of neighbouring list entries and
 * writes each block as text; no state is kept between calls and no process is pinned here.
 */
#include "engine/CpuSets.h"

#include <sched.h>

namespace kolvane {

std::vector<int> AllowedCpus() {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  // A failed query gives an empty list, which SplitCpus then refuses as too few CPUs.
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

std::string CpuList(const std::vector<int>& cpus) {
  std::string list;
  for (std::size_t i = 0; i < cpus.size();) {
    // Entries i to j form one run of consecutive numbers: {0,1,2,8} gives "0-2", then "8" without
    // a dash.
    std::size_t j = i;
    while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
    if (!list.empty()) list += ',';
    list += std::to_string(cpus[i]);
    if (j > i) list += '-' + std::to_string(cpus[j]);
    i = j + 1;
  }
  return list;
}

bool SplitCpus(const std::vector<int>& cpus, int slots, std::vector<std::string>& sets,
               std::string& problem) {
  sets.clear();
  // Zero or negative counts become one slot, which also keeps the division below from dividing by
  // zero.
  if (slots < 1) slots = 1;
  if (static_cast<int>(cpus.size()) < slots) {
    problem = std::to_string(slots) + " games at once need " + std::to_string(slots) +
              " CPUs, but this runner may use only " + std::to_string(cpus.size());
    return false;
  }
  // Rounds down: CPUs 0 to 15 over 3 slots give 5 each, so "0-4", "5-9" and "10-14", with 15
  // unused.
  const std::size_t each = cpus.size() / static_cast<std::size_t>(slots);
  for (int s = 0; s < slots; ++s) {
    const auto from = cpus.begin() + static_cast<std::ptrdiff_t>(each * s);
    sets.push_back(CpuList(std::vector<int>(from, from + static_cast<std::ptrdiff_t>(each))));
  }
  return true;
}

}  // namespace kolvane
