// Confinement of an untrusted engine: a bubblewrap sandbox, resource limits and a CPU set,
// all applied by exec-chaining standard tools in front of the engine's own command, so the
// engine starts already confined and there is no window between spawn and limits.
#pragma once

#include <string>

#include "engine/EngineLink.h"

namespace kolvane {

struct ConfineSpec {
  bool sandbox = false;   // run inside bwrap
  bool writable = false;  // the engine's folder is writable inside the sandbox
  long memoryMb = 0;      // memory cgroup limit in MiB; 0: none
  int files = 0;          // RLIMIT_NOFILE; 0: none
  long diskMb = 0;        // RLIMIT_FSIZE in MiB (and the size of the sandbox's /tmp); 0: none
  std::string cpus;       // CPU list for taskset ("0-3,8"); empty: any CPU

  bool Any() const { return sandbox || memoryMb > 0 || files > 0 || diskMb > 0 || !cpus.empty(); }
};

// The folder an engine may see inside the sandbox: its working directory when one is given,
// else the folder that holds its program. Empty when the program cannot be found.
std::string EngineFolder(const EngineCommand& command);

// Builds the command that starts `command` confined by `spec`. `cgroupProcs` is the
// cgroup.procs file of the engine's memory cgroup, or empty. Returns false with `problem`
// set when the engine cannot be confined as asked (its program or folder is missing).
bool ConfineCommand(const EngineCommand& command, const ConfineSpec& spec,
                    const std::string& cgroupProcs, EngineCommand& confined, std::string& problem);

// Why engines cannot be sandboxed on this machine (bwrap missing, or it cannot make its
// namespaces here, with bwrap's own words), or empty when they can. Runs bwrap once.
std::string SandboxProblem();

// Exit status that bwrap passes on for an engine ended by `signal` inside the sandbox.
constexpr int SandboxedSignalStatus(int signal) { return 128 + signal; }

}  // namespace kolvane
