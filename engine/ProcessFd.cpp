/*
 * Reaches the pidfd system calls by number and, where they are missing or fail, returns -1 or
 * signals by pid instead.
 */
#include "engine/ProcessFd.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace kolvane {

int OpenProcessFd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return fd >= 0 ? static_cast<int>(fd) : -1;
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

void KillProcess(pid_t pid, int processFd) {
#ifdef SYS_pidfd_send_signal
  if (processFd >= 0) {
    // On ESRCH it must not go on to kill by pid, which may belong to another process by now.
    if (::syscall(SYS_pidfd_send_signal, processFd, SIGKILL, nullptr, 0) == 0 || errno == ESRCH) {
      return;  // sent, or it has gone already
    }
  }
#else
  (void)processFd;
#endif
  ::kill(pid, SIGKILL);
}

}  // namespace kolvane
