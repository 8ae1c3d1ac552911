#include "confine/SyscallFilter.h"

#include <linux/sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace kolvane {

namespace {

// Every flag of clone that makes a namespace.
constexpr unsigned long long kNamespaceFlags[] = {
    CLONE_NEWNS, CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
    CLONE_NEWUSER, CLONE_NEWPID, CLONE_NEWNET, 0x00000080ULL /* CLONE_NEWTIME */};

// The program, or why there is none; made once.
struct Compiled {
  std::string program;
  std::string problem;
};

std::string Compile(std::string& problem) {
  scmp_filter_ctx ctx = ::seccomp_init(SCMP_ACT_ALLOW);
  if (ctx == nullptr) {
    problem = "libseccomp cannot make a filter";
    return {};
  }
  // A call of another architecture (a 32-bit one) would pass by every rule: it ends the engine.
  int rc = ::seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
  auto refuse = [&](int nr, int err, unsigned count, const scmp_arg_cmp* cmp) {
    if (rc == 0) rc = ::seccomp_rule_add_array(ctx, SCMP_ACT_ERRNO(err), nr, count, cmp);
  };
  for (const std::string& name : RefusedSystemCalls()) {
    // A call this kernel's architecture does not have needs no rule.
    const int nr = ::seccomp_syscall_resolve_name(name.c_str());
    if (nr != __NR_SCMP_ERROR) refuse(nr, EPERM, 0, nullptr);
  }
  for (const unsigned long long flag : kNamespaceFlags) {
    const scmp_arg_cmp cmp = SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag);
    refuse(SCMP_SYS(clone), EPERM, 1, &cmp);
  }
  // Its flags lie in memory, out of the filter's sight.
  refuse(SCMP_SYS(clone3), ENOSYS, 0, nullptr);
  for (const unsigned long long request : {TIOCSTI, TIOCLINUX}) {
    const scmp_arg_cmp cmp = SCMP_A1(SCMP_CMP_MASKED_EQ, 0xffffffffULL, request);
    refuse(SCMP_SYS(ioctl), EPERM, 1, &cmp);
  }
  std::string program;
  if (rc == 0) {
    // Exported through a memory file, the only way libseccomp gives it.
    const int fd = ::memfd_create("kolvane-seccomp", MFD_CLOEXEC);
    rc = fd < 0 ? -errno : ::seccomp_export_bpf(ctx, fd);
    if (rc == 0) {
      const off_t size = ::lseek(fd, 0, SEEK_END);
      program.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
      if (size <= 0 || ::pread(fd, program.data(), program.size(), 0) != size) rc = -EIO;
    }
    if (fd >= 0) ::close(fd);
  }
  ::seccomp_release(ctx);
  if (rc != 0) {
    problem = std::string("the system-call filter cannot be made: ") + std::strerror(-rc);
    return {};
  }
  return program;
}

const Compiled& Filter() {
  static std::once_flag once;
  static Compiled compiled;
  std::call_once(once, [] { compiled.program = Compile(compiled.problem); });
  return compiled;
}

}  // namespace

const std::vector<std::string>& RefusedSystemCalls() {
  static const std::vector<std::string> names = {
      // namespaces
      "unshare", "setns",
      // kernel interfaces an engine has no use for and that widen what it can reach
      "io_uring_setup", "io_uring_enter", "io_uring_register", "perf_event_open", "bpf",
      "userfaultfd", "keyctl", "add_key", "request_key",
      // kernel modules
      "init_module", "finit_module", "delete_module", "create_module",
      // mounts
      "mount", "umount", "umount2", "pivot_root", "chroot", "fsopen", "fsconfig", "fsmount",
      "fspick", "move_mount", "open_tree", "mount_setattr",
      // other processes
      "ptrace", "process_vm_readv", "process_vm_writev", "kcmp", "pidfd_getfd",
      // the machine
      "kexec_load", "kexec_file_load", "reboot", "swapon", "swapoff", "quotactl", "quotactl_fd",
      "open_by_handle_at", "name_to_handle_at", "lookup_dcookie", "acct", "settimeofday",
      "clock_settime", "clock_adjtime", "adjtimex", "sethostname", "setdomainname", "syslog",
      "uselib", "nfsservctl", "vhangup", "iopl", "ioperm"};
  return names;
}

int SyscallFilterFd(std::string& problem) {
  const Compiled& filter = Filter();
  if (!filter.problem.empty()) {
    problem = filter.problem;
    return -1;
  }
  const int fd = ::memfd_create("kolvane-seccomp", MFD_CLOEXEC);
  if (fd < 0 || ::pwrite(fd, filter.program.data(), filter.program.size(), 0) !=
                    static_cast<ssize_t>(filter.program.size())) {
    problem = std::string("the system-call filter cannot be handed over: ") +
              std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace kolvane
