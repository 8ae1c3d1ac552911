#pragma once

#include <sys/types.h>

namespace kolvane {

// A descriptor for one process (a pidfd): it becomes readable when the process exits, and a
// signal sent through it cannot reach a later process that took the same pid. -1 on kernels
// without one (before Linux 5.3) or when none can be had; errno then says why (ESRCH: no such
// process).
int OpenProcessFd(pid_t pid);

// SIGKILL to the process `pid` was when `processFd` was opened, or by its pid where there is
// no descriptor (-1).
void KillProcess(pid_t pid, int processFd);

}  // namespace kolvane
