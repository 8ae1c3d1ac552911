// The system calls a sandboxed engine is refused: new namespaces, io_uring, perf events, bpf,
// userfaultfd, keys, kernel modules, mounts, tracing and the machine's own settings. Given to
// bwrap as a compiled program, which it loads last, after its own namespaces are made.
#pragma once

#include <string>
#include <vector>

namespace kolvane {

// The names of the calls refused outright (clone, clone3 and ioctl are refused only in part:
// clone with a namespace flag, clone3 always with ENOSYS so that the C library falls back to
// clone, ioctl for TIOCSTI and TIOCLINUX).
const std::vector<std::string>& RefusedSystemCalls();

// A descriptor (close-on-exec, read from its start) holding the filter as bwrap --seccomp
// reads it; -1 with `problem` when it cannot be made.
int SyscallFilterFd(std::string& problem);

}  // namespace kolvane
