// A program under test that runs while the test acts on it: signals to its process group,
// its standard error read as it comes (or left unread), its end awaited within a deadline.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kolvane::test {

class LiveProcess {
 public:
  // Starts `args` as the leader of a new process group, as a shell starts a job: standard
  // input /dev/null, output and error on pipes. `env` entries ("NAME=value") are added.
  // With `errTerminal`, standard error is a pseudo-terminal instead (read like the pipe).
  // A non-empty `workDir` is the directory it starts in.
  explicit LiveProcess(const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {}, bool errTerminal = false,
                       const std::string& workDir = "");
  // Kills the group if it still runs, and reaps the leader.
  ~LiveProcess();
  LiveProcess(const LiveProcess&) = delete;
  LiveProcess& operator=(const LiveProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }

  // Reads standard error until it holds `text` `count` times; false after `timeoutSec`.
  bool WaitForErr(const std::string& text, int count, double timeoutSec);
  // Makes standard output's pipe as small as the system allows, so that a program whose
  // output is left unread blocks soon, however slowly it runs (a sanitizer build).
  void ShrinkOutputPipe();
  // Sends `signo` to the whole process group, as a terminal does for Ctrl-C.
  void SignalGroup(int signo);
  // Whether the leader has exited (it is not reaped by asking).
  bool Exited() const;
  // Reads everything to the end and reaps; the exit code, or 128 + signal when one ended it,
  // or -1 after `timeoutSec` (the group is then killed).
  int Finish(double timeoutSec);
  // After Finish: whether the program exited by itself rather than by a signal.
  bool ExitedNormally() const { return m_exitedNormally; }

  std::string out;
  std::string err;

 private:
  void Pump(int timeoutMs);

  pid_t m_pid = -1;
  int m_out = -1;
  int m_err = -1;
  bool m_reaped = false;
  bool m_exitedNormally = false;
};

// Processes whose program is `path` (zombies aside).
std::vector<pid_t> ProcessesOf(const std::string& path);
// Waits up to `timeoutSec` until no process runs `path`; those left, if any.
std::vector<pid_t> WaitUntilGone(const std::string& path, double timeoutSec);

}  // namespace kolvane::test
