// Where the engines' cgroups go on this machine. Found once from /proc and /sys as a plain
// value, without changing anything (Probe, Plan); acted on once, when the first engine's
// cgroup is made, after every check of the run has passed (SetUp).
//
// cgroup v2 hands a controller to a cgroup's children only while the cgroup itself holds no
// process (the root cgroup aside), so the runner never enables one where processes are:
//  - in the root cgroup, the engines' cgroups go beside the runner;
//  - in a cgroup of its own that it may write (root, or a delegated scope such as
//    `systemd-run --scope -p Delegate=yes` gives), the runner moves into a leaf of it,
//    "kolvane-runner", enables the controllers there, and puts the engines beside that leaf;
//  - elsewhere, a root runner makes a cgroup for the run below the root cgroup,
//    "kolvane-run-<pid>", and moves into a leaf of that; an unprivileged one cannot limit
//    engines and says how to start it in a delegated scope, and without limits holds the
//    engines in cgroups without controllers below its own where it may make them, else by
//    their process group.
// cgroup v1 has no such rule: the engines' cgroups go below the runner's own in each hierarchy.
#pragma once

#include <string>
#include <sys/types.h>

namespace kolvane {

// What the machine offers, as read at the start.
struct CgroupMachine {
  bool unified = false;     // cgroup v2 holds the controllers (else v1, or none)
  std::string v1Memory;     // v1: the runner's cgroup in the memory hierarchy; empty: none
  std::string v1Pids;       // v1: the same in the pids hierarchy
  std::string v1Cpuset;     // v1: the same in the cpuset hierarchy
  bool v1 = false;          // some v1 controller is mounted: a v1 or hybrid machine, whose
                            // controllers live in v1 (a v2 hierarchy beside it holds none)
  std::string mount;        // v2: where the hierarchy is mounted
  std::string own;          // v2: the runner's cgroup
  bool ownIsRoot = false;   // v2: the runner is in the root cgroup
  bool ownWritable = false; // v2: the runner may make cgroups in its own and move itself
  bool ownAlone = false;    // v2: its own holds no process but the runner
  bool ownEnabled = false;  // v2: its own hands some controller on already
  bool ownMemory = false;   // v2: its own has the controllers (cgroup.controllers)
  bool ownPids = false;
  bool ownCpuset = false;
  bool rootMemory = false;  // v2: the root cgroup has them
  bool rootPids = false;
  bool rootCpuset = false;
  bool root = false;        // the runner runs as root
  bool mountWritable = false;
};

// Which hierarchy holds the controllers, from /proc/self/mountinfo and /proc/self/cgroup:
// the v1 fields, `v1`, and for v2 `unified`, `mount` and `own`; pure.
CgroupMachine ParseCgroups(const std::string& mountinfo, const std::string& cgroup);
// Reads the machine; changes nothing.
CgroupMachine ProbeCgroups();
// The one probe of this process, taken at its first use.
const CgroupMachine& MachineCgroups();

// Where the engines' cgroups are made, in which way.
struct CgroupPlan {
  enum class Way {
    kNone,       // no cgroup: the engines are held by their process group
    kBeside,     // directly below the runner's own cgroup(s)
    kLeaf,       // v2: the runner moves into a leaf of its own, engines beside it
    kRunCgroup,  // v2, root: a cgroup for the run below the root cgroup
  };
  Way way = Way::kNone;
  bool memory = false;  // engines can be held to a memory limit
  bool pids = false;    // ... and to a process limit
  bool cpuset = false;  // ... and to a CPU set they cannot widen
  std::string whyNot;   // why a limit, or any cgroup, cannot be had
  std::string whyNoCpuset;
};

// The plan for `m`; pure.
CgroupPlan PlanCgroups(const CgroupMachine& m);

// Why engines cannot be held to a memory limit (`memory`) or a process limit (`processes`)
// under `plan`, with the way out; empty when they can.
std::string LimitProblem(const CgroupMachine& m, const CgroupPlan& plan, bool memory,
                         bool processes);

// The parent of the engines' cgroups in the hierarchy of `controller` ("memory", "pids",
// "cpuset"; "" for whichever), setting the plan up on the first call: the runner's move, the
// controllers enabled (cpuset only when first asked for), cgroups of runners that have gone
// ended and removed. False with `problem` when there is none; for "cpuset" where the plan has
// none, false with `problem` empty (a CPU set is then sched_setaffinity's alone: CpuSetNote).
bool EngineCgroupParent(const std::string& controller, std::string& parent, bool& unified,
                        std::string& problem);

// One line for a run without any cgroup on what is then not guaranteed; empty where there is
// one.
std::string HoldNote();

// Whether engines' CPU sets are to be held by cpuset cgroups here (else CpuSetNote), setting
// the plan up as EngineCgroupParent does.
bool CpuSetsHeld();

// One line for a run with --affinity where no cpuset cgroup can be had, on what an engine can
// then do to its CPU set; empty where there is one.
std::string CpuSetNote();

// How a game's CPU set under --affinity is held here, for --check.
std::string DescribeCpuSets();

}  // namespace kolvane
