#include "confine/Sandbox.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "base/ProgramPath.h"

namespace kolvane {

namespace {

// Top-level names that Debian keeps as links into /usr (or as folders on older layouts).
constexpr const char* kSystemLinks[] = {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};

// Where a sandboxed engine's HOME is: its private /tmp.
constexpr const char* kSandboxHome = "/tmp";

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Bytes(long mb) { return std::to_string(static_cast<long long>(mb) * 1024 * 1024); }

// Namespaces, the system read-only, private /tmp and /dev/shm: everything but the engine's
// own folder and its environment.
void AddSandboxBase(std::vector<std::string>& argv, const Confinement& c) {
  // A new session: the engine cannot reach the runner's terminal (TIOCSTI).
  argv.insert(argv.end(), {"--unshare-net", "--unshare-pid", "--unshare-ipc", "--unshare-uts",
                           "--unshare-cgroup-try", "--die-with-parent", "--new-session"});
  // A bwrap left with root (a root runner without an engine user) keeps no capabilities.
  if (::geteuid() == 0 && c.uid == static_cast<uid_t>(-1)) {
    argv.insert(argv.end(), {"--cap-drop", "ALL"});
  }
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
  argv.insert(argv.end(), {"--ro-bind", "/etc", "/etc"});
  // The kernel's settings stay read-only even for a root inside.
  argv.insert(argv.end(), {"--proc", "/proc", "--ro-bind", "/proc/sys", "/proc/sys"});
  // /dev holds only the standard nodes and is read-only; /dev/shm is capped as /tmp is.
  argv.insert(argv.end(), {"--dev", "/dev"});
  argv.insert(argv.end(), {"--size", Bytes(c.TmpMb()), "--tmpfs", "/dev/shm", "--remount-ro", "/dev"});
  argv.insert(argv.end(), {"--size", Bytes(c.TmpMb()), "--tmpfs", "/tmp"});
  // After /tmp, which would hide what lies below it.
  for (const std::string& path : c.readOnly) argv.insert(argv.end(), {"--ro-bind", path, path});
}

}  // namespace

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

bool IsUnder(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          path[folder.size()] == '/');
}

std::string FindTool(const std::string& name) {
  const std::vector<std::string> found = ProgramsOnPath(name);
  return found.empty() ? std::string() : RealPath(found.front());
}

std::string ResolveProgram(const EngineCommand& command) {
  if (command.program.empty()) return {};
  if (command.program[0] != '/' && !command.dir.empty()) {
    return RealPath(command.dir + "/" + command.program);
  }
  return RealPath(command.program);
}

std::string EngineFolder(const EngineCommand& command) {
  if (!command.dir.empty()) return RealPath(command.dir);
  const std::string program = ResolveProgram(command);
  if (program.empty()) return {};
  return program.substr(0, std::max<std::size_t>(1, program.rfind('/')));
}

bool SandboxArgs(const Confinement& c,
                 const std::vector<std::pair<std::string, std::string>>& env,
                 std::vector<std::string>& argv, std::string& problem) {
  const std::string bwrap = FindTool("bwrap");
  if (bwrap.empty()) {
    problem = "bwrap (bubblewrap) is not installed";
    return false;
  }
  argv.push_back(bwrap);
  AddSandboxBase(argv, c);
  if (!c.folder.empty()) {
    // bwrap mounts every bind nosuid and nodev.
    argv.insert(argv.end(), {c.writable ? "--bind" : "--ro-bind", c.folder, c.folder});
    if (!c.program.empty() && !IsUnder(c.program, c.folder) && !IsUnder(c.program, "/usr")) {
      argv.insert(argv.end(), {"--ro-bind", c.program, c.program});
    }
  }
  // Nothing more can be made at the top: the sandbox's root is read-only too.
  argv.insert(argv.end(), {"--remount-ro", "/"});
  // A clean environment: the runner's own variables (tokens, LD_PRELOAD) stay outside.
  argv.push_back("--clearenv");
  auto set = [&argv](const std::string& name, const std::string& value) {
    argv.insert(argv.end(), {"--setenv", name, value});
  };
  set("PATH", SearchPath());
  set("HOME", kSandboxHome);
  if (const char* lang = std::getenv("LANG"); lang != nullptr) set("LANG", lang);
  for (const auto& kv : env) set(kv.first, kv.second);
  if (!c.folder.empty()) argv.insert(argv.end(), {"--chdir", c.folder});
  argv.push_back("--");
  return true;
}

std::string SandboxProblem(const Confinement& c) {
  // Inside the test sandbox only /usr is there to run.
  const std::string truth = "/usr/bin/true";
  if (::access(truth.c_str(), X_OK) != 0) return "no " + truth + " to test bwrap with";
  EngineCommand command;
  std::string problem;
  Confinement test = c;
  test.folder.clear();
  test.program.clear();
  if (!SandboxArgs(test, {}, command.args, problem)) {
    return "bwrap (bubblewrap) is not installed or not on PATH";
  }
  command.program = command.args.front();
  command.args.erase(command.args.begin());
  command.args.push_back(truth);
  command.clearEnv = true;
  command.uid = c.uid;
  command.gid = c.gid;
  std::string said;
  const int status = RunToEnd(command, 10000, said);
  while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
  if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (status == -1) return "bwrap cannot be started as the engine user";
  if (status < 0) return "bwrap did not finish its test run" + (said.empty() ? "" : ": " + said);
  return "bwrap cannot create its namespaces here" + (said.empty() ? "" : ": " + said);
}

}  // namespace kolvane
