// One engine child process and the referee's two pipe ends to it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kolvane {

enum class LinkStatus : int {
  kOk = 0,
  kPipeFailed,   // a pipe could not be made
  kSpawnFailed,  // the program could not be started
  kWriteFailed,  // no link, or the engine has gone
  kReadFailed,   // no link, or the engine has exited (end of file)
  kTimedOut,     // nothing arrived before the deadline
};

// How to start an engine: args after argv[0]; dir = working directory, empty = referee's;
// env = variables added to or overriding the referee's environment.
struct EngineCommand {
  std::string program;
  std::vector<std::string> args;
  std::string dir;
  std::vector<std::pair<std::string, std::string>> env;
};

class EngineLink {
 public:
  // One read takes at most this many bytes.
  static constexpr std::size_t kMaxReply = 100;
  // A write that the engine does not take in this time fails (an engine that never reads).
  static constexpr int kWriteTimeoutMs = 3000;

  EngineLink() = default;
  ~EngineLink();  // terminates and reaps the process, closes the pipe ends
  EngineLink(const EngineLink&) = delete;
  EngineLink& operator=(const EngineLink&) = delete;

  // Starts `path` exactly as given, no arguments, no shell, the referee's environment and
  // directory; its standard output and error share one pipe. A process still held from an
  // earlier start is terminated first.
  LinkStatus Start(const std::string& path);
  LinkStatus Start(const EngineCommand& command);

  // Writes all of `line`; fails when the engine has gone or does not take the bytes within
  // kWriteTimeoutMs.
  LinkStatus Write(std::string_view line);

  // One read of at most kMaxReply bytes into `reply` (replaced), waiting at most
  // `timeoutMs` milliseconds (negative: no limit) for the first byte.
  LinkStatus Read(std::string& reply, int timeoutMs);

  // Lets go of the pipe ends; the process, if any, is still held.
  void CloseLink();

  // Kills the process, if one is held, and reaps it; closes the pipe ends.
  void Terminate();

  bool IsLinked() const { return m_readFd >= 0 && m_writeFd >= 0; }
  bool HasProcess() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }

 private:
  int m_readFd = -1;   // engine's standard output and error
  int m_writeFd = -1;  // engine's standard input
  pid_t m_pid = -1;
};

// The referee must survive writes to engines that have exited.
void IgnoreSigPipe();

}  // namespace kolvane
