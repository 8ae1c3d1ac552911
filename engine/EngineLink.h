// One engine child process and the referee's two pipe ends to it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kolvane {

// How an engine is started.
struct EngineCommand {
  std::string program;            // run exactly as given: no shell, no search of PATH
  std::vector<std::string> args;  // after argv[0], which is `program`
  std::string dir;                // working directory; empty: the referee's
  // Added to the referee's environment, replacing variables of the same name.
  std::vector<std::pair<std::string, std::string>> env;
  // How the process is set up before its program runs; the defaults change nothing.
  bool clearEnv = false;             // `env` is its whole environment
  std::vector<std::string> cgroups{};  // cgroup files it joins first, writing "0"
  std::vector<int> cpus{};             // the CPUs it may run on; empty: the referee's
  int maxFiles = 0;                  // its descriptor limit; 0: the referee's
  long long maxFileBytes = 0;        // its file-size limit; 0: the referee's
  uid_t uid = static_cast<uid_t>(-1);  // the user and group it runs as; -1: the referee's
  gid_t gid = static_cast<gid_t>(-1);
  int passFd = -1;  // a descriptor it gets as its descriptor 3 (not owned); -1: none
  int passFd2 = -1;  // one it gets as its descriptor 4, beside passFd (not owned); -1: none
  int errFd = -1;  // its standard error (not owned); -1: the pipe of its replies
};

enum class LinkStatus : int {
  kOk = 0,
  kPipeFailed,   // a pipe could not be made
  kSpawnFailed,  // the program could not be started
  kWriteFailed,  // no link, or the engine has gone
  kReadFailed,   // no link, or the engine has exited (end of file, or its process is gone)
  kTimedOut,     // nothing arrived before the deadline
  kCancelled,    // the cancel descriptor became readable
};

// The step of a start that failed, in the order the child takes them.
enum class StartStep : int {
  kNone = 0,
  kClone,      // no process could be made
  kSetUp,      // its session, standard streams or death signal
  kCgroup,     // joining its cgroup
  kCpus,       // its CPU set
  kLimits,     // its resource limits
  kUser,       // the change of user and group
  kDirectory,  // its working directory
  kExec,       // the program itself
};

// "cannot put the engine in its cgroup: Operation not supported"; empty for kNone.
std::string StartProblem(StartStep step, int err);

// What ending a process came to.
enum class EndStatus : int {
  kNoProcess = 0,  // none was held
  kReaped,         // it ended (by itself or killed) and was reaped
  kAbandoned,      // it could not be signalled and did not exit in time; let go unreaped
};

class EngineLink {
 public:
  // One read takes at most this many bytes.
  static constexpr std::size_t kMaxReply = 100;
  // A write that the engine does not take in this time fails (an engine that never reads).
  static constexpr int kWriteTimeoutMs = 3000;
  // How long Terminate waits for a killed (or unkillable) process before giving it up.
  static constexpr int kKillWaitMs = 1000;

  EngineLink() = default;
  ~EngineLink();  // terminates and reaps the process, closes the pipe ends
  EngineLink(const EngineLink&) = delete;
  EngineLink& operator=(const EngineLink&) = delete;

  // Starts the program in a process group of its own, away from the referee's terminal (in a
  // session of its own where the referee has a terminal), killed
  // when the thread that started it ends (the referee killed too); its standard output and
  // error share one pipe (unless the command gives errFd), and it starts with default signal handling, no blocked signals and
  // a session keyring of its own. A process still held from an earlier start is terminated
  // first.
  LinkStatus Start(const EngineCommand& command);
  // The program alone: no arguments, the referee's environment and directory.
  LinkStatus Start(const std::string& path);
  // True when the last Start failed for the referee's own reasons (no pipe, or no
  // descriptors, processes or memory to start with), not because of the program.
  bool StartFailedByReferee() const { return m_refereeFault; }
  // Which step the last Start failed at and why (kNone after a start that worked): a failed
  // cgroup join or change of user is the confinement's fault, not the program's.
  StartStep FailedStep() const { return m_failedStep; }
  std::string StartProblem() const { return kolvane::StartProblem(m_failedStep, m_startErrno); }

  // Reads and writes also wait on `fd` (not owned); once it is readable they return
  // kCancelled. -1: none.
  void SetCancelFd(int fd) { m_cancelFd = fd; }

  // Writes all of `line`; fails when the engine has gone or does not take the bytes within
  // kWriteTimeoutMs.
  LinkStatus Write(std::string_view line);

  // One read of at most kMaxReply bytes into `reply` (replaced), waiting at most
  // `timeoutMs` milliseconds (negative: no limit) for the first byte. Fails at once when
  // the engine's own process has exited, even if a process it started still holds the pipe.
  LinkStatus Read(std::string& reply, int timeoutMs);
  // Off (the protocol's way): one read is one reply. On: a read goes on past the first piece
  // up to the line feed, within the same time, at most kMaxReply bytes; bytes after the line
  // feed wait for the next read, and what came before the time ran out or the output ended
  // is the reply. For engines that write a reply in pieces; calls with short waits cut it.
  void SetWholeReplies(bool on) { m_wholeReplies = on; }
  // On before Start: the engine's output pipe keeps each of its writes apart (a packet
  // pipe), so that one read returns bytes of one write only and a reply written in pieces
  // shows as pieces however fast they follow each other; the rest of a write longer than
  // kMaxReply comes in the next read. For a check: in games a read takes what is there.
  void SetWriteBoundaries(bool on) { m_packets = on; }
  // Whether the running engine's writes are kept apart (the kernel may have no packet pipes).
  bool KeepsWriteBoundaries() const { return m_packetPipe; }
  // Whether the last whole-reply read ended with its wait, before the line feed.
  bool ReplyCutByTime() const { return m_cutByTime; }
  // Puts `bytes` back before what is pending, so that a reply a short wait cut goes on in
  // the next read.
  void Unread(const std::string& bytes) { m_pending.insert(0, bytes); }

  // Closes the engine's standard input, so that it sees end of input.
  void CloseInput();
  // Lets go of the pipe ends; the process, if any, is still held.
  void CloseLink();

  // Closes the engine's input and waits up to `graceMs` for it to exit by itself, reaping
  // it (and killing what is left of its process group) as soon as it does. True when no
  // process is held any more.
  bool WaitExit(int graceMs);
  // The same for several links at once: they share the one grace period.
  static void WaitExitAll(std::span<EngineLink* const> links, int graceMs);

  // Closes the pipe ends, kills the process group, and reaps the process within a bound.
  EndStatus Terminate();

  bool IsLinked() const { return m_readFd >= 0 && m_writeFd >= 0; }
  bool HasProcess() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  // The held process has exited (it is not reaped by asking).
  bool HasExited() const;
  // Waits up to `ms` for the held process to have exited, without reaping it: its output
  // ends a moment before its exit is complete.
  bool AwaitExit(int ms) const;
  // waitpid status of the last process reaped, -1 before any.
  int LastWaitStatus() const { return m_waitStatus; }

 private:
  // The process has exited: ends the rest of its group and reaps it.
  void ReapExited();
  LinkStatus ReadOnce(std::string& reply, int timeoutMs);
  LinkStatus ReadWhole(std::string& reply, int timeoutMs);

  int m_readFd = -1;   // engine's standard output and error
  int m_writeFd = -1;  // engine's standard input
  int m_pidFd = -1;    // readable once the process has exited; -1 where the kernel has none
  int m_cancelFd = -1;
  pid_t m_pid = -1;  // also its process group
  bool m_refereeFault = false;
  StartStep m_failedStep = StartStep::kNone;
  int m_startErrno = 0;
  int m_waitStatus = -1;
  bool m_wholeReplies = false;
  bool m_cutByTime = false;
  std::string m_pending;  // with whole replies: bytes read past the last reply's line feed
  bool m_packets = false;
  bool m_packetPipe = false;
  std::string m_packetRest;  // the rest of a write longer than one read takes
};

// The referee must survive writes to engines that have exited.
void IgnoreSigPipe();

// Starts `command`, collects what it writes (up to 4 KiB) until it ends, for at most
// `timeoutMs`, and returns its wait status; -1 when it could not be started, -2 when it took
// too long (it is killed).
int RunToEnd(const EngineCommand& command, int timeoutMs, std::string& output);

// Reaps the referee's children that no link holds and that are not of the referee's own
// process group: the helpers engines leave behind, handed to a referee that collects orphans.
void ReapOrphans();

// Reaps orphans as they end, every few milliseconds, as long as it lives.
class OrphanReaper {
 public:
  OrphanReaper();
  ~OrphanReaper();
  OrphanReaper(const OrphanReaper&) = delete;
  OrphanReaper& operator=(const OrphanReaper&) = delete;

 private:
  struct State;
  State* m_state;
};

namespace detail {
// Ends process `pid` (leader of its group, watched by `pidFd`, -1 if none) with `kill`,
// then waits at most `waitMs` for it; reaps it and returns kReaped, or returns kAbandoned
// and remembers it, to be reaped by a later call once it has gone. `kill` is a parameter
// so that a process that cannot be signalled can be tested.
EndStatus EndProcess(pid_t pid, int pidFd, int waitMs, int (*kill)(pid_t, int), int* status);
}  // namespace detail

}  // namespace kolvane
