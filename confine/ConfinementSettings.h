// What an engine is confined to, as a plain value: the bubblewrap sandbox, resource limits, a
// CPU set and the user it runs as. The run's command line gives one for every engine; an
// engine's own definition adds to it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kolvane {

// The task limit of a sandboxed engine when none is given: the pids controller counts every
// thread, so this leaves room for a threaded engine and its helpers.
constexpr int kDefaultSandboxProcesses = 1024;
// --engine-processes 0: no process limit, not even a sandbox's default.
constexpr int kNoProcessLimit = -1;
constexpr int kMaxEngineMemoryMb = 1 << 20;
constexpr int kMaxEngineProcesses = 1 << 16;
constexpr int kMinEngineFiles = 8;  // the dynamic loader and the standard streams need some
constexpr int kMaxEngineFiles = 1 << 20;
constexpr int kMaxEngineDiskMb = 1 << 20;
// The size of a sandbox's private /tmp and of its /dev/shm, each, without --engine-disk: else
// each is a tmpfs of half the RAM.
constexpr int kDefaultSandboxTmpMb = 256;
// A root runner without --engine-user runs each sandboxed engine as a uid of its own (and a
// gid of the same number), from a block of kEntryUidsPerRun that the runner's pid picks among
// kEntryUidBlocks from kFirstEntryUid on, so that runners at the same time have blocks of
// their own. No /etc/passwd entry is needed; the block owns no file the sandboxes show. Above
// the container ranges of systemd (up to 0x6fffffff), below its transient ones from
// 0x7ffe0000, and below 2^31, which bwrap's uid map cannot take.
constexpr uid_t kFirstEntryUid = 0x70000000u;
constexpr uid_t kEntryUidsPerRun = 1024;
constexpr uid_t kEntryUidBlocks = 262016;  // the last uid is 0x7ffdffff
static_assert(kFirstEntryUid + kEntryUidBlocks * kEntryUidsPerRun - 1 == 0x7ffdffffu);

// A file known by what it is: its device and inode.
struct FileId {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  bool operator==(const FileId&) const = default;
};

struct Confinement {
  bool sandbox = false;                // run inside bwrap
  bool writable = false;               // the engine's folder is writable inside the sandbox
  int memoryMb = 0;                    // memory limit in MiB; 0: none
  int files = 0;                       // RLIMIT_NOFILE; 0: none
  int diskMb = 0;                      // RLIMIT_FSIZE in MiB, and the size of /tmp, /dev/shm
                                       // (kDefaultSandboxTmpMb when 0)
  int processes = 0;                   // tasks (processes and threads) at once; 0: none (kDefault... in a sandbox),
                                       // kNoProcessLimit: none, in a sandbox too
  std::vector<std::string> readOnly;   // more paths the sandbox shows, read-only
  std::string cpus;                    // CPU list such as "0-3,8"; empty: any CPU
  bool affinity = false;               // the run gives each game in flight CPUs of its own
  std::string user;                    // who a root runner runs sandboxed engines as
  bool ownUsers = false;               // a root runner, no user named: a uid per engine
  uid_t uid = static_cast<uid_t>(-1);  // that user, resolved; -1: the runner's own
  gid_t gid = static_cast<gid_t>(-1);
  // Resolved once when the run starts and kept: links swapped in later change nothing.
  std::string program;  // the engine's program, no link in its path
  std::string folder;   // the folder the sandbox shows it, no link in its path
  FileId programId;     // what they were when resolved
  FileId folderId;

  // The size of the sandbox's /tmp and of its /dev/shm, each, in MiB.
  int TmpMb() const { return diskMb > 0 ? diskMb : kDefaultSandboxTmpMb; }

  bool Any() const {
    return sandbox || memoryMb > 0 || files > 0 || diskMb > 0 || processes > 0 || !cpus.empty();
  }
};

}  // namespace kolvane
