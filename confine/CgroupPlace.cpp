/*
 * Works out where the engines' cgroups can go on this machine and prepares that place once per
 * process. ParseCgroups and ProbeCgroups turn /proc and file permissions into a CgroupMachine, and
 * PlanCgroups picks a way from it without making or moving anything. Settle carries the plan out
 * when a parent is first asked for; SettleCpuset adds cpuset only on request. Their outcome stays
 * in g_settled under g_settleMutex, and EngineCgroupParent answers from it. The notes at the end
 * need the plan alone.
 */
#include "confine/CgroupPlace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "confine/CgroupFiles.h"
#include "confine/EngineCgroup.h"

namespace kolvane {

namespace {

using cgroupfile::Split;

constexpr const char* kLeafName = "kolvane-runner";
constexpr const char* kRunPrefix = "kolvane-run-";
constexpr const char* kWayOut =
    "start the runner in a delegated scope of its own (systemd-run --user --scope -p "
    "Delegate=yes kolvane-match ...) or as root";

// Compares whole entries, so "cpu" is not found in "cpuset,cpuacct".
bool HasWord(const std::string& list, const std::string& word, char sep) {
  for (const std::string& w : Split(list, sep)) {
    if (w == word) return true;
  }
  return false;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

bool Writable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

}  // namespace

// Works on the two texts alone and reads no file. The mount lines give each hierarchy's mount
// point and root, the group lines this process's path in it, and join makes one directory of the
// three.
CgroupMachine ParseCgroups(const std::string& mounts, const std::string& groups) {
  // The controllers of v1; a hierarchy with a name only (name=systemd) holds none.
  static const char* const kV1Controllers[] = {
      "cpu",     "cpuacct",  "cpuset",     "memory",  "devices", "freezer", "net_cls",
      "blkio",   "perf_event", "net_prio", "hugetlb", "pids",    "rdma",    "misc"};
  CgroupMachine m;
  std::string memMount, memRoot, pidsMount, pidsRoot, cpusetMount, cpusetRoot, v2Mount, v2Root;
  for (const std::string& line : Split(mounts, '\n')) {
    // The number of optional fields before " - " varies, so the line is cut there: the fixed
    // fields are read from its front, and type, source and options from the rest.
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream head(line.substr(0, dash));
    std::string id, parentId, device, root, point;
    head >> id >> parentId >> device >> root >> point;
    std::istringstream tail(line.substr(dash + 3));
    std::string type, source, options;
    tail >> type >> source >> options;
    if (type == "cgroup") {
      for (const char* controller : kV1Controllers) m.v1 = m.v1 || HasWord(options, controller, ',');
      // Tested apart from the chain below, because cpuset may share a mount with memory or pids.
      // The first mount found is kept.
      if (HasWord(options, "cpuset", ',') && cpusetMount.empty()) {
        cpusetMount = point;
        cpusetRoot = root;
      }
    }
    if (type == "cgroup" && HasWord(options, "memory", ',') && memMount.empty()) {
      memMount = point;
      memRoot = root;
    } else if (type == "cgroup" && HasWord(options, "pids", ',') && pidsMount.empty()) {
      pidsMount = point;
      pidsRoot = root;
    } else if (type == "cgroup2" && v2Mount.empty()) {
      v2Mount = point;
      v2Root = root;
    }
  }
  std::string memPath, pidsPath, cpusetPath, v2Path;
  bool haveV2Path = false;
  for (const std::string& line : Split(groups, '\n')) {
    const std::size_t a = line.find(':');
    // Only the first two colons cut the line, since a path may hold more: "4:memory:/a:b" gives
    // the controllers "memory" and the path "/a:b".
    const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    const std::string path = line.substr(b + 1);
    if (HasWord(controllers, "memory", ',')) memPath = path;
    if (HasWord(controllers, "pids", ',')) pidsPath = path;
    if (HasWord(controllers, "cpuset", ',')) cpusetPath = path;
    // The v2 line names no controllers, as in "0::/user.slice".
    if (controllers.empty()) {
      v2Path = path;
      haveV2Path = true;
    }
  }
  // Mount "/sys/fs/cgroup", root "/box" and path "/box/a" give "/sys/fs/cgroup/a". The path "/"
  // adds nothing, so the top of a hierarchy equals its mount point exactly, which the ownIsRoot
  // test in ProbeCgroups relies on.
  auto join = [](const std::string& mount, const std::string& root, std::string path) {
    if (root != "/" && path.compare(0, root.size(), root) == 0) path.erase(0, root.size());
    if (path == "/") path.clear();
    return mount + path;
  };
  // v1 first: on hybrid machines the controllers live there.
  if (!memMount.empty() && !memPath.empty()) m.v1Memory = join(memMount, memRoot, memPath);
  if (!pidsMount.empty() && !pidsPath.empty()) m.v1Pids = join(pidsMount, pidsRoot, pidsPath);
  if (!cpusetMount.empty() && !cpusetPath.empty()) {
    m.v1Cpuset = join(cpusetMount, cpusetRoot, cpusetPath);
  }
  // One v1 controller mount is enough to keep unified false, even with a cgroup2 mount beside it.
  if (m.v1 || !m.v1Memory.empty() || !m.v1Pids.empty() || v2Mount.empty() || !haveV2Path) {
    return m;
  }
  m.unified = true;
  m.mount = v2Mount;
  m.own = join(v2Mount, v2Root, v2Path);
  return m;
}

// Without a v2 hierarchy only root is added to what was parsed, since PlanCgroups tests the v1
// directories itself.
CgroupMachine ProbeCgroups() {
  std::string mounts;
  std::string groups;
  CgroupMachine m;
  if (cgroupfile::Read("/proc/self/mountinfo", mounts) && cgroupfile::Read("/proc/self/cgroup", groups)) {
    m = ParseCgroups(mounts, groups);
  }
  m.root = ::geteuid() == 0;
  if (!m.unified) return m;
  m.ownIsRoot = m.own == m.mount;
  m.mountWritable = Writable(m.mount) && Writable(m.mount + "/cgroup.subtree_control");
  m.ownWritable = Writable(m.own) && Writable(m.own + "/cgroup.procs") &&
                  Writable(m.own + "/cgroup.subtree_control");
  std::string text;
  if (cgroupfile::Read(m.own + "/cgroup.procs", text)) {
    const std::vector<std::string> pids = Split(text, '\n');
    // Alone means that the list holds this process's id and nothing else. The kLeaf way depends on
    // it, as it moves only the runner out.
    m.ownAlone = pids.size() == 1 && std::atol(pids[0].c_str()) == ::getpid();
  }
  m.ownEnabled = cgroupfile::Read(m.own + "/cgroup.subtree_control", text) && !FirstLine(text).empty();
  if (cgroupfile::Read(m.own + "/cgroup.controllers", text)) {
    m.ownMemory = HasWord(FirstLine(text), "memory", ' ');
    m.ownPids = HasWord(FirstLine(text), "pids", ' ');
    m.ownCpuset = HasWord(FirstLine(text), "cpuset", ' ');
  }
  if (cgroupfile::Read(m.mount + "/cgroup.controllers", text)) {
    m.rootMemory = HasWord(FirstLine(text), "memory", ' ');
    m.rootPids = HasWord(FirstLine(text), "pids", ' ');
    m.rootCpuset = HasWord(FirstLine(text), "cpuset", ' ');
  }
  return m;
}

// Probed on first use and kept for the life of the process. The runner may move to another cgroup
// later, but own must go on naming the one it started in, because RemoveRunCgroup moves it back
// there.
const CgroupMachine& MachineCgroups() {
  static const CgroupMachine machine = ProbeCgroups();
  return machine;
}

// On v2 the cases are tried in order: the root cgroup, a cgroup the runner has to itself, a run
// cgroup made by root, and last a cgroup that can only hold processes. whyNot and whyNoCpuset
// carry the reason for whatever cannot be had.
CgroupPlan PlanCgroups(const CgroupMachine& m) {
  CgroupPlan p;
  if (!m.unified) {
    const bool memory = !m.v1Memory.empty() && Writable(m.v1Memory);
    const bool pids = !m.v1Pids.empty() && Writable(m.v1Pids);
    p.memory = memory;
    p.pids = pids;
    // Either hierarchy is enough to hold an engine's processes together. A writable cpuset
    // hierarchy alone does not count and leaves the way at kNone.
    p.way = memory || pids ? CgroupPlan::Way::kBeside : CgroupPlan::Way::kNone;
    p.cpuset = !m.v1Cpuset.empty() && Writable(m.v1Cpuset);
    if (!p.cpuset) {
      p.whyNoCpuset = m.v1Cpuset.empty() ? (m.v1 ? "the cpuset cgroup v1 controller is not mounted"
                                                 : "no cgroup hierarchy is mounted")
                                         : "the runner may not make cgroups in " + m.v1Cpuset;
    }
    if (m.v1Memory.empty() && m.v1Pids.empty()) {
      p.whyNot = m.v1 ? "neither the memory nor the pids cgroup v1 controller is mounted (this "
                        "machine keeps its controllers in cgroup v1)"
                      : "no cgroup hierarchy is mounted";
    } else if (!memory || !pids) {
      // When both fail, memory is the one named: if neither directory is writable, the text gives
      // v1Memory.
      const char* missing = memory ? "pids" : "memory";
      const std::string& dir = memory ? m.v1Pids : m.v1Memory;
      p.whyNot = dir.empty() ? std::string("the ") + missing +
                                   " cgroup v1 controller is not mounted (this machine keeps "
                                   "its controllers in cgroup v1)"
                             : "the runner may not make cgroups in " + dir;
    }
    return p;
  }
  if (m.ownIsRoot) {
    if (!m.mountWritable) {
      p.whyNot = p.whyNoCpuset = "the root cgroup " + m.mount + " is read-only here";
      return p;
    }
    p.way = CgroupPlan::Way::kBeside;
    p.memory = m.rootMemory;
    p.pids = m.rootPids;
    p.cpuset = m.rootCpuset;
  } else if (m.ownWritable && m.ownAlone && !m.ownEnabled) {
    // Once the runner has moved into a leaf, its old cgroup holds no process and can hand
    // controllers to the engines' cgroups beside that leaf.
    p.way = CgroupPlan::Way::kLeaf;
    p.memory = m.ownMemory;
    p.pids = m.ownPids;
    p.cpuset = m.ownCpuset;
  } else if (m.root && m.mountWritable) {
    // The run's cgroup hangs directly below the root cgroup, so the root's controllers count here
    // and not those of the runner's present cgroup.
    p.way = CgroupPlan::Way::kRunCgroup;
    p.memory = m.rootMemory;
    p.pids = m.rootPids;
    p.cpuset = m.rootCpuset;
  } else {
    // Cgroups without controllers still hold an engine's processes together.
    if (m.ownWritable && !m.ownEnabled) p.way = CgroupPlan::Way::kBeside;
    // Filled in for kBeside too, since limits cannot be had there either. The last text fits by
    // elimination: a writable cgroup that hands nothing on and held the runner alone would have
    // taken kLeaf.
    p.whyNot = !m.ownWritable ? "the runner's cgroup " + m.own + " is not its own to write"
               : m.ownEnabled ? "the runner's cgroup " + m.own + " hands controllers on already"
                              : "the runner's cgroup " + m.own +
                                    " holds other processes than the runner";
    p.whyNoCpuset = p.whyNot;
    return p;
  }
  if (!p.cpuset) p.whyNoCpuset = "the cpuset controller is not available to the runner's cgroup";
  if (!p.memory || !p.pids) {
    p.whyNot = std::string("the ") + (p.memory ? "pids" : "memory") +
               " controller is not available to the runner's cgroup";
  }
  return p;
}

// Empty when the plan has each limit that is asked for; one that is not asked for does not matter.
// The advice to use a delegated scope is added only for a v2 runner without root.
std::string LimitProblem(const CgroupMachine& m, const CgroupPlan& plan, bool memory,
                         bool processes) {
  if ((!memory || plan.memory) && (!processes || plan.pids)) return {};
  std::string why = plan.whyNot.empty() ? "no cgroup can be had" : plan.whyNot;
  if (m.unified && !m.root) why += "; " + std::string(kWayOut);
  return why;
}

namespace {

// The single outcome of settling, read and written with g_settleMutex held.
struct Settled {
  bool done = false;
  CgroupPlan plan;
  std::string parent;       // v2: where the engines' cgroups go
  bool memory = false;      // the controllers that are handed to them
  bool pids = false;
  bool cpusetTried = false; // v2: cpuset is enabled on the first engine that asks for it
  bool cpuset = false;
  std::string cpusetProblem;
  // Can be set together with parent: the cgroups can then be made, but a controller is lacking.
  std::string problem;      // why the plan could not be carried out
  std::string runCgroup;    // kRunCgroup: to remove at exit
};

std::mutex g_settleMutex;
Settled g_settled;

// Looks before it writes, so a controller that is already on succeeds even where the file cannot
// be written.
bool Enable(const std::string& dir, const std::string& controller, std::string& problem) {
  std::string enabled;
  if (cgroupfile::Read(dir + "/cgroup.subtree_control", enabled) &&
      HasWord(FirstLine(enabled), controller, ' ')) {
    return true;
  }
  int err = 0;
  if (cgroupfile::Write(dir + "/cgroup.subtree_control", "+" + controller, err)) return true;
  problem = "cannot enable the " + controller + " controller below " + dir + ": " +
            std::strerror(err);
  return false;
}

// Moves the runner (every thread of it) into `leaf`, made if need be.
bool MoveInto(const std::string& leaf, std::string& problem) {
  // A leaf that exists already is used as it is.
  if (::mkdir(leaf.c_str(), 0755) != 0 && errno != EEXIST) {
    problem = "cannot make the cgroup " + leaf + ": " + std::strerror(errno);
    return false;
  }
  int err = 0;
  if (!cgroupfile::Write(leaf + "/cgroup.procs", std::to_string(::getpid()), err)) {
    problem = "cannot move the runner into " + leaf + ": " + std::strerror(err);
    return false;
  }
  return true;
}

// At exit: the run's cgroup goes once its engines' have, the runner back where it was.
void RemoveRunCgroup() {
  std::string run;
  {
    // The mutex is not recursive, so it covers only this copy and is free again before the
    // clean-up calls.
    std::lock_guard lock(g_settleMutex);
    run = g_settled.runCgroup;
  }
  if (run.empty()) return;
  // The order matters, because a cgroup can be removed only without processes and child cgroups:
  // engines first, then the runner moves out, then its leaf goes, and the run's cgroup last.
  detail::EndKeptCgroups();
  int err = 0;
  cgroupfile::Write(MachineCgroups().own + "/cgroup.procs", std::to_string(::getpid()), err);
  ::rmdir((run + "/" + kLeafName).c_str());
  ::rmdir(run.c_str());
}

// Run cgroups of root runners that have gone, and what still runs in them.
void RemoveGoneRuns(const std::string& mount) {
  for (const std::string& name : detail::GoneOwners(mount, kRunPrefix)) {
    const std::string run = mount + "/" + name;
    detail::RemoveLeftovers(run, true);
    ::rmdir((run + "/" + kLeafName).c_str());
    ::rmdir(run.c_str());
  }
}

// The caller holds g_settleMutex. done is set before the work, so a failure is final and later
// calls find the stored problem instead of trying again. On v2, a return from inside the switch
// leaves parent empty, which EngineCgroupParent takes as no cgroup at all.
void Settle() {
  if (g_settled.done) return;
  g_settled.done = true;
  const CgroupMachine& m = MachineCgroups();
  Settled& s = g_settled;
  s.plan = PlanCgroups(m);
  if (!m.unified) {
    for (const std::string& dir : {m.v1Memory, m.v1Pids, m.v1Cpuset}) {
      if (!dir.empty() && Writable(dir)) detail::RemoveLeftovers(dir, false);
    }
    s.memory = s.plan.memory;
    s.pids = s.plan.pids;
    // On v1 there is nothing to enable, so SettleCpuset must find its work done.
    s.cpusetTried = true;
    s.cpuset = s.plan.cpuset;
    return;
  }
  using Way = CgroupPlan::Way;
  std::string problem;
  switch (s.plan.way) {
    case Way::kNone:
      s.problem = s.plan.whyNot;
      return;
    case Way::kBeside:
      s.parent = m.own;
      break;
    case Way::kLeaf:
      // The runner has to leave before controllers are enabled at the end: v2 refuses to hand on
      // memory from a cgroup other than the root that still holds processes.
      if (!MoveInto(m.own + "/" + kLeafName, problem)) {
        s.problem = problem;
        return;
      }
      s.parent = m.own;
      break;
    case Way::kRunCgroup: {
      RemoveGoneRuns(m.mount);
      // The root cgroup may hand controllers on while it holds processes.
      for (const auto& [name, wanted] : {std::pair{"memory", s.plan.memory}, {"pids", s.plan.pids}}) {
        // A cgroup can hand on only what its parent has handed to it, so the root cgroup comes
        // first and the run's cgroup follows at the end of this function.
        if (wanted && !Enable(m.mount, name, problem)) {
          s.problem = problem;
          return;
        }
      }
      const std::string run = m.mount + "/" + kRunPrefix + std::to_string(::getpid());
      if (::mkdir(run.c_str(), 0755) != 0 && errno != EEXIST) {
        s.problem = "cannot make the cgroup " + run + ": " + std::strerror(errno);
        return;
      }
      // Recorded and registered before the move, so that the new directory is removed at exit even
      // if the move fails.
      s.runCgroup = run;
      std::atexit(RemoveRunCgroup);
      if (!MoveInto(run + "/" + kLeafName, problem)) {
        s.problem = problem;
        return;
      }
      s.parent = run;
      break;
    }
  }
  detail::RemoveLeftovers(s.parent, true);
  // Only where no process is but the runner's own leaf's (the root cgroup may hold some).
  if (s.plan.way == Way::kBeside && !m.ownIsRoot) return;
  // For kBeside outside the root cgroup the return above leaves memory and pids false: those
  // cgroups hold processes and limit nothing.
  for (const auto& [name, wanted] : {std::pair{"memory", s.plan.memory}, {"pids", s.plan.pids}}) {
    if (!wanted) continue;
    if (!Enable(s.parent, name, problem)) {
      // One refusal does not stop the other controller: if memory fails and pids succeeds,
      // s.memory stays false, s.pids becomes true and s.problem tells why.
      s.problem = problem;
      continue;
    }
    (std::string(name) == "memory" ? s.memory : s.pids) = true;
  }
}

// v2: cpuset handed to the engines' cgroups, only once an engine has a CPU set: the run's
// cgroup gets it from the root cgroup first.
void SettleCpuset() {
  Settled& s = g_settled;
  if (s.cpusetTried) return;
  s.cpusetTried = true;
  // Needs Settle to have run, as it fills plan and parent. No text is stored here;
  // EngineCgroupParent finds one itself.
  if (!s.plan.cpuset || s.parent.empty()) return;
  std::string problem;
  // In the other ways parent is the runner's starting cgroup, whose own controller list already
  // showed cpuset, so the one step below is enough.
  if (s.plan.way == CgroupPlan::Way::kRunCgroup &&
      !Enable(MachineCgroups().mount, "cpuset", problem)) {
    s.cpusetProblem = problem;
    return;
  }
  if (!Enable(s.parent, "cpuset", problem)) {
    s.cpusetProblem = problem;
    return;
  }
  s.cpuset = true;
}

}  // namespace

// Gives the directory in which a cgroup for `controller` is to be made; an empty name asks for a
// place that merely holds processes. On v2 one parent serves all controllers, on v1 each has its
// own hierarchy. unified is set in either case, parent only on success.
bool EngineCgroupParent(const std::string& controller, std::string& parent, bool& unified,
                        std::string& problem) {
  std::lock_guard lock(g_settleMutex);
  Settle();
  const CgroupMachine& m = MachineCgroups();
  const Settled& s = g_settled;
  unified = m.unified;
  if (controller == "cpuset") {
    SettleCpuset();
    if (!s.cpuset) {
      if (!s.plan.cpuset) {
        // Empty tells the caller that the plan has no cpuset at all, as opposed to one that was
        // planned and then failed.
        problem.clear();
      } else {
        problem = !s.cpusetProblem.empty() ? s.cpusetProblem
                  : !s.problem.empty()     ? s.problem
                                           : "no cpuset cgroup can be made here";
      }
      return false;
    }
    parent = m.unified ? s.parent : m.v1Cpuset;
    return true;
  }
  if (!m.unified) {
    // An empty name prefers the memory hierarchy and falls back to pids: with only pids to be had,
    // "" gives v1Pids while "memory" fails.
    const bool memory = s.memory && (controller == "memory" || controller.empty());
    const bool pids = s.pids && (controller == "pids" || (controller.empty() && !memory));
    if (!memory && !pids) {
      problem = s.plan.whyNot.empty() ? "no " + controller + " cgroup can be made here"
                                      : s.plan.whyNot;
      return false;
    }
    parent = memory ? m.v1Memory : m.v1Pids;
    return true;
  }
  // An empty name needs just a parent, so holding works even where neither limit could be enabled.
  const bool ok = !s.parent.empty() && (controller.empty() ||
                                        (controller == "memory" ? s.memory : s.pids));
  if (!ok) {
    // A failure in carrying out the plan is reported before what the plan itself lacked.
    problem = !s.problem.empty() ? s.problem
              : !s.plan.whyNot.empty()
                  ? s.plan.whyNot
                  : "the " + controller + " controller is not available to the engines";
    return false;
  }
  parent = s.parent;
  return true;
}

// Answers from the plan, so enabling cpuset may still fail when an engine asks for it. The call
// settles as well, and may therefore move the runner.
bool CpuSetsHeld() {
  std::lock_guard lock(g_settleMutex);
  Settle();
  return g_settled.plan.cpuset;
}

// Plans afresh and settles nothing, so it can be asked without moving the runner. A way without
// limits still counts as holding and gives no note.
std::string HoldNote() {
  const CgroupPlan plan = PlanCgroups(MachineCgroups());
  if (plan.way != CgroupPlan::Way::kNone) return {};
  return "no cgroup can be had for the engines here (" + plan.whyNot +
         "): what an engine starts is ended with its game only while it stays in the "
         "engine's process group, and a helper that leaves it may outlive the game";
}

// Empty when the plan has cpuset, which DescribeCpuSets uses to choose its text.
std::string CpuSetNote() {
  const CgroupPlan plan = PlanCgroups(MachineCgroups());
  if (plan.cpuset) return {};
  return "no cpuset cgroup can be had here (" + plan.whyNoCpuset +
         "): each game's CPUs are set with sched_setaffinity alone, and an engine can widen "
         "its own set to every CPU";
}

std::string DescribeCpuSets() {
  const std::string note = CpuSetNote();
  return note.empty() ? "with --affinity, a game's CPU set is held by a cpuset cgroup per engine, "
                        "which the engine cannot widen"
                      : "with --affinity, " + note;
}

}  // namespace kolvane
