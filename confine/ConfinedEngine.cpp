#include "confine/ConfinedEngine.h"

#include <signal.h>
#include <sys/wait.h>

#include <climits>
#include <cstdlib>

#include "confine/CpuSets.h"
#include "confine/Sandbox.h"

namespace kolvane {

namespace {

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

long long Bytes(long mb) { return static_cast<long long>(mb) * 1024 * 1024; }

}  // namespace

bool ConfinedEngine::Confine(const EngineCommand& command, const Confinement& c,
                             EngineCommand& confined, std::string& problem) {
  m_c = c;
  m_cgroup.Remove();
  confined = command;
  if (c.memoryMb > 0 || c.processes > 0) {
    if (!m_cgroup.Create(c.memoryMb, c.processes, problem)) return false;
  } else {
    // Only to end what the engine leaves behind; without it its process group does that.
    std::string ignored;
    m_cgroup.Create(0, 0, ignored);
  }
  confined.cgroups = m_cgroup.ProcsFiles();
  if (!c.cpus.empty()) {
    confined.cpus = ParseCpuList(c.cpus);
    if (confined.cpus.empty()) {
      problem = "the CPU list " + c.cpus + " does not parse";
      return false;
    }
  }
  if (!c.sandbox) {
    confined.maxFiles = c.files;
    confined.maxFileBytes = Bytes(c.diskMb);
    return true;
  }

  // The program and folder kept at the start; a link put in their place since is refused.
  if (m_c.program.empty() || m_c.folder.empty()) {
    if (const std::string p = ResolveConfinement(command, m_c); !p.empty()) {
      problem = p;
      return false;
    }
  } else if (RealPath(m_c.program) != m_c.program || RealPath(m_c.folder) != m_c.folder) {
    problem = "the engine's program " + m_c.program + " or its folder " + m_c.folder +
              " has been replaced by a link or removed since the run started";
    return false;
  }
  std::vector<std::string> argv;
  if (!SandboxArgs(m_c, command.env, argv, problem)) return false;
  if (c.files > 0 || c.diskMb > 0) {
    // Set inside the sandbox, so that only the engine is held to them, not bwrap.
    const std::string prlimit = FindTool("prlimit");
    if (prlimit.empty()) {
      problem = "prlimit (util-linux) is not installed";
      return false;
    }
    if (!IsUnder(prlimit, "/usr")) {
      problem = "prlimit lies outside /usr and cannot be run inside the sandbox";
      return false;
    }
    argv.push_back(prlimit);
    if (c.files > 0) {
      const std::string n = std::to_string(c.files);
      argv.push_back("--nofile=" + n + ":" + n);
    }
    if (c.diskMb > 0) {
      const std::string n = std::to_string(Bytes(c.diskMb));
      argv.push_back("--fsize=" + n + ":" + n);
    }
    argv.push_back("--");
  }
  argv.push_back(m_c.program);
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  confined.program = argv.front();
  confined.args.assign(argv.begin() + 1, argv.end());
  // bwrap sets the working directory and the environment inside; outside it gets neither.
  confined.dir.clear();
  confined.env.clear();
  confined.clearEnv = true;
  confined.uid = m_c.uid;
  confined.gid = m_c.gid;
  return true;
}

LimitEnding ConfinedEngine::Ending(int waitStatus) const {
  if (const LimitEnding hit = m_cgroup.LimitHit(); hit != LimitEnding::kNone) return hit;
  if (m_c.diskMb > 0 && waitStatus >= 0) {
    // bwrap passes an ending by signal on as the exit status 128 + signal.
    const bool bySignal = WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == SIGXFSZ;
    const bool inSandbox = m_c.sandbox && WIFEXITED(waitStatus) &&
                           WEXITSTATUS(waitStatus) == SandboxedSignalStatus(SIGXFSZ);
    if (bySignal || inSandbox) return LimitEnding::kDisk;
  }
  return LimitEnding::kNone;
}

std::string DescribeEnding(const ConfinedEngine& engine) {
  return engine.HasCgroup()
             ? "what it starts is ended with it at the end of each game (a cgroup per engine)"
             : "what it starts is ended with it at the end of each game if it stays in the "
               "engine's process group (no cgroup can be made here)";
}

}  // namespace kolvane
