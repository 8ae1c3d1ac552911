/*
 * Turns the CPUs the process may run on into equal, disjoint lists and lends them out one at a
 * time. PlanCpuSets reads the affinity mask, and SplitCpus cuts it into lists in CpuList's
 * notation. A CpuSets built from such lists marks one taken per Lease and frees it when the Lease
 * is destroyed, so it must outlive its leases.
 */
#include "confine/CpuSets.h"

#include <sched.h>

#include <cstdlib>
#include <sstream>

namespace kolvane {

std::vector<int> AllowedCpus() {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

std::string CpuList(const std::vector<int>& cpus) {
  std::string list;
  // Each pass writes one run: for {0,1,2,8}, j stops at index 2 and gives "0-2", then 8 stands
  // alone.
  for (std::size_t i = 0; i < cpus.size();) {
    std::size_t j = i;
    while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
    if (!list.empty()) list += ',';
    list += std::to_string(cpus[i]);
    if (j > i) list += '-' + std::to_string(cpus[j]);
    i = j + 1;
  }
  return list;
}

std::vector<int> ParseCpuList(const std::string& list) {
  std::vector<int> cpus;
  std::istringstream in(list);
  for (std::string part; std::getline(in, part, ',');) {
    char* end = nullptr;
    const long from = std::strtol(part.c_str(), &end, 10);
    long to = from;
    if (*end == '-') to = std::strtol(end + 1, &end, 10);
    // One bad part voids the whole list. The empty check is needed because strtol reads "" as 0
    // and stops at its end.
    if (*end != '\0' || part.empty() || from < 0 || to < from || to >= CPU_SETSIZE) return {};
    for (long cpu = from; cpu <= to; ++cpu) cpus.push_back(static_cast<int>(cpu));
  }
  return cpus;
}

bool SplitCpus(const std::vector<int>& cpus, int slots, std::vector<std::string>& sets,
               std::string& problem) {
  sets.clear();
  if (slots < 1) slots = 1;
  if (static_cast<int>(cpus.size()) < slots) {
    problem = std::to_string(slots) + " games at once need " + std::to_string(slots) +
              " CPUs, but this runner may use only " + std::to_string(cpus.size());
    return false;
  }
  // At least one slot by now, so no division by zero; 7 CPUs in 2 slots give 3 each.
  const std::size_t each = cpus.size() / static_cast<std::size_t>(slots);
  for (int s = 0; s < slots; ++s) {
    const auto from = cpus.begin() + static_cast<std::ptrdiff_t>(each * s);
    sets.push_back(CpuList(std::vector<int>(from, from + static_cast<std::ptrdiff_t>(each))));
  }
  return true;
}

bool PlanCpuSets(int concurrency, std::vector<std::string>& sets, std::string& problem) {
  sets.clear();
  const std::vector<int> cpus = AllowedCpus();
  if (cpus.empty()) {
    problem = "the CPUs this runner may use cannot be read";
    return false;
  }
  if (!SplitCpus(cpus, concurrency, sets, problem)) {
    problem = "--affinity: " + problem + "; lower --concurrency";
    return false;
  }
  return true;
}

CpuSets::Lease::~Lease() {
  if (m_index < 0) return;
  std::lock_guard lock(m_sets->m_mutex);
  m_sets->m_taken[static_cast<std::size_t>(m_index)] = false;
}

std::string CpuSets::Lease::Cpus() const {
  // Read without the lock, since m_sets never changes after construction; only m_taken does.
  return m_index < 0 ? std::string() : m_sets->m_sets[static_cast<std::size_t>(m_index)];
}

CpuSets::Lease CpuSets::Take() {
  std::lock_guard lock(m_mutex);
  for (std::size_t i = 0; i < m_taken.size(); ++i) {
    if (!m_taken[i]) {
      m_taken[i] = true;
      return Lease(this, static_cast<int>(i));
    }
  }
  // Index -1 holds nothing, so the destructor frees nothing.
  return Lease(this, -1);
}

}  // namespace kolvane
