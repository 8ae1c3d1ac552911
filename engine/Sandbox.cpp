#include "engine/Sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace kolvane {

namespace {

// Top-level names that Debian keeps as links into /usr (or as folders on older layouts).
constexpr const char* kSystemLinks[] = {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `path` itself or a path below `folder`.
bool IsUnder(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          path[folder.size()] == '/');
}

// A tool is looked up in PATH, as the shell would.
std::string FindTool(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0 && !IsDirectory(candidate)) {
      return RealPath(candidate);
    }
    start = end + 1;
  }
  return {};
}

// The engine's program as the link would start it: no PATH search, and a relative name is
// taken from the engine's working directory when it has one.
std::string ResolveProgram(const EngineCommand& command) {
  if (command.program.empty()) return {};
  if (command.program[0] != '/' && !command.dir.empty()) {
    return RealPath(command.dir + "/" + command.program);
  }
  return RealPath(command.program);
}

std::string MiB(long mb) { return std::to_string(static_cast<long long>(mb) * 1024 * 1024); }

// Namespaces, system folders, a private /tmp: everything but the engine's own folder.
void AddSandboxBase(std::vector<std::string>& argv, long tmpMb) {
  argv.insert(argv.end(), {"--unshare-net", "--unshare-pid", "--unshare-ipc", "--unshare-uts",
                           "--unshare-cgroup-try", "--die-with-parent"});
  // Root keeps no capabilities inside; an unprivileged bwrap has none to drop and refuses.
  if (::geteuid() == 0) argv.insert(argv.end(), {"--cap-drop", "ALL"});
  argv.insert(argv.end(), {"--ro-bind", "/usr", "/usr"});
  for (const char* name : kSystemLinks) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(name, target, sizeof target - 1);
    if (n > 0) {
      argv.insert(argv.end(),
                  {"--symlink", std::string(target, static_cast<std::size_t>(n)), name});
    } else if (IsDirectory(name)) {
      argv.insert(argv.end(), {"--ro-bind", name, name});
    }
  }
  argv.insert(argv.end(), {"--ro-bind", "/etc", "/etc", "--proc", "/proc", "--dev", "/dev"});
  if (tmpMb > 0) argv.insert(argv.end(), {"--size", MiB(tmpMb)});
  argv.insert(argv.end(), {"--tmpfs", "/tmp"});
}

// Runs `argv` with standard input and output on /dev/null and its standard error captured,
// for at most `timeoutMs`. Returns the wait status, or -1 when it could not be run or was
// killed for taking too long.
int RunCaptured(const std::vector<std::string>& argv, int timeoutMs, std::string& err) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return -1;
  }

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool late = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      late = true;
      break;
    }
    pollfd pfd{fds[0], POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      late = ready == 0;
      break;
    }
    char buffer[512];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of file: the program has closed its standard error
    if (err.size() < 4096) err.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (late) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return late ? -1 : status;
}

std::string TrimEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

std::string EngineFolder(const EngineCommand& command) {
  if (!command.dir.empty()) return RealPath(command.dir);
  const std::string program = ResolveProgram(command);
  if (program.empty()) return {};
  return program.substr(0, std::max<std::size_t>(1, program.rfind('/')));
}

bool ConfineCommand(const EngineCommand& command, const ConfineSpec& spec,
                    const std::string& cgroupProcs, EngineCommand& confined, std::string& problem) {
  confined = command;
  if (!spec.Any() && cgroupProcs.empty()) return true;

  const std::string program = ResolveProgram(command);
  if (program.empty()) {
    problem = "cannot find the engine program " + command.program;
    return false;
  }
  std::vector<std::string> argv;
  // Joining the memory cgroup first means that every process of the engine, bwrap included,
  // is charged to it from its first page on.
  if (!cgroupProcs.empty()) {
    argv.insert(argv.end(), {"/bin/sh", "-c", "echo $$ > \"$1\" && shift && exec \"$@\"",
                             "kolvane-confine", cgroupProcs});
  }
  if (!spec.cpus.empty()) {
    const std::string taskset = FindTool("taskset");
    if (taskset.empty()) {
      problem = "taskset (util-linux) is not installed";
      return false;
    }
    argv.insert(argv.end(), {taskset, "-c", spec.cpus});
  }
  if (spec.sandbox) {
    const std::string bwrap = FindTool("bwrap");
    if (bwrap.empty()) {
      problem = "bwrap (bubblewrap) is not installed";
      return false;
    }
    const std::string folder = EngineFolder(command);
    if (folder.empty() || !IsDirectory(folder)) {
      problem = "the engine's folder " + (command.dir.empty() ? program : command.dir) +
                " cannot be found";
      return false;
    }
    if (folder == "/") {
      problem = "the engine's folder is /, which would show the sandbox everything";
      return false;
    }
    argv.push_back(bwrap);
    AddSandboxBase(argv, spec.diskMb);
    argv.insert(argv.end(), {spec.writable ? "--bind" : "--ro-bind", folder, folder});
    if (!IsUnder(program, folder) && !IsUnder(program, "/usr")) {
      argv.insert(argv.end(), {"--ro-bind", program, program});
    }
    argv.insert(argv.end(), {"--chdir", folder, "--"});
  }
  if (spec.files > 0 || spec.diskMb > 0) {
    const std::string prlimit = FindTool("prlimit");
    if (prlimit.empty()) {
      problem = "prlimit (util-linux) is not installed";
      return false;
    }
    if (spec.sandbox && !IsUnder(prlimit, "/usr")) {
      problem = "prlimit lies outside /usr and cannot be run inside the sandbox";
      return false;
    }
    argv.push_back(prlimit);
    if (spec.files > 0) {
      const std::string n = std::to_string(spec.files);
      argv.push_back("--nofile=" + n + ":" + n);
    }
    if (spec.diskMb > 0) argv.push_back("--fsize=" + MiB(spec.diskMb) + ":" + MiB(spec.diskMb));
    argv.push_back("--");
  }
  argv.push_back(program);
  argv.insert(argv.end(), command.args.begin(), command.args.end());

  confined.program = argv.front();
  confined.args.assign(argv.begin() + 1, argv.end());
  // Inside the sandbox the working directory is set by bwrap; outside it stays as asked.
  if (spec.sandbox) confined.dir.clear();
  return true;
}

std::string SandboxProblem() {
  const std::string bwrap = FindTool("bwrap");
  if (bwrap.empty()) return "bwrap (bubblewrap) is not installed or not on PATH";
  // Inside the test sandbox only /usr is there to run.
  const std::string truth = "/usr/bin/true";
  if (::access(truth.c_str(), X_OK) != 0) return "no " + truth + " to test bwrap with";
  std::vector<std::string> argv{bwrap};
  AddSandboxBase(argv, 0);
  argv.insert(argv.end(), {"--", truth});
  std::string err;
  const int status = RunCaptured(argv, 10000, err);
  if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  err = TrimEnd(err);
  if (status < 0) return "bwrap did not finish its test run" + (err.empty() ? "" : ": " + err);
  return "bwrap cannot create its namespaces here" + (err.empty() ? "" : ": " + err);
}

}  // namespace kolvane
