/*
 * Finds out before a run whether the asked limits can be had, shares out the CPUs, and wraps the
 * commands of a game's two engines. PlanCpuSets makes sets that a CpuPool can lend; a Lease marks
 * its set free again when destroyed, so it must not outlive its pool. GameConfinement keeps each
 * side's spec and cgroup from Confine, because Ending reads them to tell why that engine ended.
 */
#include "runner/Confinement.h"

#include <signal.h>
#include <sys/wait.h>

#include "engine/CpuSets.h"

namespace kolvane::runner {

std::string ConfinementProblem(const std::vector<ConfineSpec>& specs) {
  bool sandbox = false;
  bool memory = false;
  // One probe per kind of confinement does for all engines, and a kind nobody asked for is not
  // probed, so a machine without it can still run the rest.
  for (const ConfineSpec& s : specs) {
    sandbox = sandbox || s.sandbox;
    memory = memory || s.memoryMb > 0;
  }
  if (sandbox) {
    if (std::string problem = SandboxProblem(); !problem.empty()) {
      return "the sandbox cannot be used: " + problem;
    }
  }
  if (memory) {
    if (std::string problem = MemoryCgroupProblem(); !problem.empty()) {
      return "engine memory cannot be limited: " + problem;
    }
  }
  return {};
}

bool PlanCpuSets(int concurrency, std::vector<std::string>& sets, std::string& problem) {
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

CpuPool::Lease::~Lease() {
  if (m_index < 0) return;
  // Take may run on another game's thread, so the flag changes under the pool's lock; m_sets stays
  // as constructed, so Cpus reads it without.
  std::lock_guard lock(m_pool->m_mutex);
  m_pool->m_taken[static_cast<std::size_t>(m_index)] = false;
}

std::string CpuPool::Lease::Cpus() const {
  return m_index < 0 ? std::string() : m_pool->m_sets[static_cast<std::size_t>(m_index)];
}

CpuPool::Lease CpuPool::Take() {
  std::lock_guard lock(m_mutex);
  for (std::size_t i = 0; i < m_taken.size(); ++i) {
    if (!m_taken[i]) {
      m_taken[i] = true;
      return Lease(this, static_cast<int>(i));
    }
  }
  return Lease(this, -1);
}

bool GameConfinement::Confine(int side, const EngineCommand& command, const ConfineSpec& spec,
                              EngineCommand& confined, std::string& problem) {
  m_specs[side] = spec;
  if (spec.memoryMb > 0 && !m_cgroups[side].Create(spec.memoryMb, problem)) return false;
  return ConfineCommand(command, spec, m_cgroups[side].ProcsFile(), confined, problem);
}

LimitEnding GameConfinement::Ending(int side, int waitStatus) const {
  // Memory comes first: a cgroup kill counts whatever the wait status says, while the disk test
  // needs a known status, not a negative one.
  if (m_cgroups[side].LimitHit()) return LimitEnding::kMemory;
  if (m_specs[side].diskMb > 0 && waitStatus >= 0) {
    // bwrap passes an ending by signal on as the exit status 128 + signal.
    const bool bySignal = WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == SIGXFSZ;
    const bool inSandbox = m_specs[side].sandbox && WIFEXITED(waitStatus) &&
                           WEXITSTATUS(waitStatus) == SandboxedSignalStatus(SIGXFSZ);
    if (bySignal || inSandbox) return LimitEnding::kDisk;
  }
  return LimitEnding::kNone;
}

std::string DescribeConfinement(const EngineCommand& command, const ConfineSpec& spec) {
  std::string text;
  if (spec.sandbox) {
    text = "sandbox: sees /usr and /etc read-only, its folder " + EngineFolder(command) +
           (spec.writable ? " writable" : " read-only") +
           ", a private /tmp; no network, no other process";
  }
  // The separator goes in only after earlier text, so without a sandbox the line starts with its
  // first limit, as in "memory 256 MiB; 64 descriptors".
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  if (spec.memoryMb > 0) add("memory " + std::to_string(spec.memoryMb) + " MiB");
  if (spec.files > 0) add(std::to_string(spec.files) + " descriptors");
  if (spec.diskMb > 0) add("files up to " + std::to_string(spec.diskMb) + " MiB");
  if (!spec.cpus.empty()) add("CPUs " + spec.cpus);
  return text;
}

}  // namespace kolvane::runner
