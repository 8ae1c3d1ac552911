/*
 * Runs a program and collects its standard output and error while it is still running, so a test
 * can wait for a message, send a signal and then take the exit code. The constructor starts it in
 * a process group of its own, with a pipe or a pseudo-terminal for errors. Output is read only in
 * Pump, which WaitForErr and Finish call in a loop; between such calls a program that writes much
 * will block. Signals go to the group until the process is reaped, after which its number may
 * belong to another. The functions at the end search /proc for processes still running a given
 * program.
 */
#include "LiveProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "TestFiles.h"

extern char** environ;

namespace kolvane::test {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// A pseudo-terminal as a pair like a pipe's: [0] the side read here, [1] the program's.
bool OpenTerminal(int ends[2]) {
  // O_NOCTTY keeps the terminal from becoming the test's controlling terminal.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return false;
  // The other side can be opened only after both calls succeed. ptsname may return a static
  // buffer, so the name is used at once.
  const char* name = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
  const int slave = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  if (slave < 0) {
    close(master);
    return false;
  }
  ends[0] = master;
  ends[1] = slave;
  return true;
}

LiveProcess::LiveProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         bool errTerminal, const std::string& workDir) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  if (errTerminal ? !OpenTerminal(err) : pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) envStrings.emplace_back(*e);
  for (const std::string& add : env) {
    // The key includes the '=', so adding A=1 replaces A=0 but leaves AB=0 alone. Entries must
    // have the form NAME=value.
    const std::string key = add.substr(0, add.find('=') + 1);
    std::erase_if(envStrings, [&](const std::string& s) { return s.rfind(key, 0) == 0; });
    envStrings.push_back(add);
  }
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Pointers into envStrings are taken only now that it is complete, since growing it could move
  // the strings.
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The copies made here lose the close-on-exec flag, while the original ends close when the
  // program starts.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 means a new group numbered like the child, so kill(-m_pid) reaches it and its children
  // in that group, but not the test.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, dfl;
  sigemptyset(&none);
  sigemptyset(&dfl);
  // Ignored signals and the signal mask survive exec, so without these resets the test runner's
  // own settings would decide how the program reacts.
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&dfl, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &dfl);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // While the parent holds the writing ends, the reading ends never report the end of output.
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(out[0]);
    close(err[0]);
    return;
  }
  m_pid = pid;
  m_out = out[0];
  m_err = err[0];
}

LiveProcess::~LiveProcess() {
  if (m_pid > 0 && !m_reaped) {
    // An unreaped process keeps its number even after it has ended, so this cannot hit an
    // unrelated group.
    kill(-m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  if (m_out >= 0) close(m_out);
  if (m_err >= 0) close(m_err);
}

void LiveProcess::Pump(int timeoutMs) {
  // poll skips negative descriptors, so a stream already closed can stay in the array as -1.
  pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
  if (poll(fds, 2, timeoutMs) <= 0) return;
  int* ends[2] = {&m_out, &m_err};
  std::string* sinks[2] = {&out, &err};
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    char buffer[65536];
    const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      sinks[i]->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      // A pipe ends with 0 bytes, a terminal with an error once its other side is closed; both
      // finish the stream. An interrupted read leaves it open for the next call.
      close(fds[i].fd);
      *ends[i] = -1;
    }
  }
}

// Counts in all the error text since the start, so count is a total, not the number of new
// occurrences.
bool LiveProcess::WaitForErr(const std::string& text, int count, double timeoutSec) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSec);
  while (Count(err, text) < static_cast<std::size_t>(count)) {
    if (Clock::now() >= deadline || (m_out < 0 && m_err < 0)) return false;
    Pump(50);
  }
  return true;
}

// A small pipe fills after little output, so a program whose output is not being read soon blocks.
void LiveProcess::ShrinkOutputPipe() {
  if (m_out >= 0) fcntl(m_out, F_SETPIPE_SZ, 4096);
}

void LiveProcess::SignalGroup(int signo) {
  if (m_pid > 0 && !m_reaped) kill(-m_pid, signo);
}

bool LiveProcess::Exited() const {
  // With WNOHANG, success can also mean that nothing has ended yet; si_pid then stays 0. WNOWAIT
  // leaves the status for Finish to collect.
  siginfo_t info{};
  return m_pid > 0 && (m_reaped || (waitid(P_PID, static_cast<id_t>(m_pid), &info,
                                           WEXITED | WNOHANG | WNOWAIT) == 0 &&
                                    info.si_pid == m_pid));
}

// Returns the exit code, 128 plus the signal number (143 for SIGTERM, 15), or -1 if the program
// never started or had to be killed at the deadline. Output is drained first, since a program
// stuck on a full pipe would never exit.
int LiveProcess::Finish(double timeoutSec) {
  if (m_pid <= 0) return -1;
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSec);
  while ((m_out >= 0 || m_err >= 0) && Clock::now() < deadline) Pump(50);
  // Closed streams do not prove an exit: a program can close its output and run on.
  while (!Exited() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool timedOut = !Exited();
  if (timedOut) kill(-m_pid, SIGKILL);
  int status = 0;
  waitpid(m_pid, &status, 0);
  m_reaped = true;
  if (timedOut) return -1;
  m_exitedNormally = WIFEXITED(status);
  if (m_exitedNormally) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

std::vector<pid_t> ProcessesOf(const std::string& path) {
  std::vector<pid_t> found;
  std::error_code ec;
  // The exe links in /proc hold resolved paths, so symbolic links in the wanted path must be
  // resolved before comparing.
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(path, ec);
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkEc;
    // A process may end during the scan, or its link may be unreadable; it is then skipped.
    const std::filesystem::path exe = std::filesystem::read_symlink(it->path() / "exe", linkEc);
    if (!linkEc && exe == wanted) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

std::vector<pid_t> WaitUntilGone(const std::string& path, double timeoutSec) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSec);
  for (;;) {
    std::vector<pid_t> left = ProcessesOf(path);
    // The scan comes before the time check, so even a timeout of 0 looks once. An empty result
    // means all are gone.
    if (left.empty() || Clock::now() >= deadline) return left;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace kolvane::test
