#include "confine/EngineCgroup.h"

#include "confine/CgroupFiles.h"
#include "confine/CgroupPlace.h"
#include "engine/ProcessFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace kolvane {

namespace {

using cgroupfile::Split;

constexpr const char* kPrefix = "kolvane-";

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// "oom_kill 3" in a key-value file such as memory.oom_control, memory.events, pids.events.
long CounterIn(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string name;
  long value = 0;
  while (in >> name >> value) {
    if (name == key) return value;
  }
  return 0;
}

void SleepMs(long ms) {
  const timespec pause{ms / 1000, (ms % 1000) * 1000 * 1000};
  nanosleep(&pause, nullptr);
}

// Whether the process `pid` is in the cgroup `dir` now, by its own /proc/PID/cgroup.
bool InCgroup(pid_t pid, const std::string& dir) {
  std::string lines;
  if (!cgroupfile::Read("/proc/" + std::to_string(pid) + "/cgroup", lines)) return false;
  for (const std::string& line : Split(lines, '\n')) {
    // "4:memory:/a/b" (v1) or "0::/a/b" (v2): the path is under the hierarchy's mount.
    const std::size_t colon = line.find(':', line.find(':') + 1);
    if (colon == std::string::npos) continue;
    const std::string path = line.substr(colon + 1);
    if (path.size() > 1 && dir.size() > path.size() &&
        dir.compare(dir.size() - path.size(), path.size(), path) == 0) {
      return true;
    }
  }
  return false;
}

// Each process listed in `dir`, through a descriptor for it and only while it is still there:
// a listed process that died since may have been reaped, its pid taken by a stranger.
void KillAll(const std::string& dir) {
  std::string procs;
  if (!cgroupfile::Read(dir + "/cgroup.procs", procs)) return;
  for (const std::string& text : Split(procs, '\n')) {
    const long n = std::atol(text.c_str());
    if (n <= 0) continue;
    const pid_t pid = static_cast<pid_t>(n);
    const int fd = OpenProcessFd(pid);
    if (fd < 0 && errno == ESRCH) continue;
    if (InCgroup(pid, dir)) KillProcess(pid, fd);
    if (fd >= 0) ::close(fd);
  }
}

// Kills what is in `dir` (once more each round: a process may fork while it is being killed)
// until `done` says so, trying for at most about two seconds: processes that were just killed
// leave their cgroup a moment after they die, mostly within a millisecond or two.
template <class Done>
bool KillUntil(const std::string& dir, bool unified, Done done) {
  for (int attempt = 0; attempt < 220; ++attempt) {
    if (const int d = done(); d != 0) return d > 0;
    if (!unified || !cgroupfile::Write(dir + "/cgroup.kill", "1")) KillAll(dir);
    SleepMs(attempt < 20 ? 1 : 10);
  }
  return false;
}

bool KillAndRemove(const std::string& dir, bool unified) {
  return KillUntil(dir, unified, [&dir] {
    if (::rmdir(dir.c_str()) == 0 || errno == ENOENT) return 1;
    return errno == EBUSY ? 0 : -1;
  });
}

// Whether `dir` holds no process once what is in it is killed; false when it cannot be read.
bool Emptied(const std::string& dir, bool unified) {
  const std::string procs = dir + "/cgroup.procs";
  return KillUntil(dir, unified, [&procs] {
    const int fd = ::open(procs.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char some[16];
    const ssize_t got = ::read(fd, some, sizeof some);
    ::close(fd);
    return got == 0 ? 1 : got > 0 ? 0 : -1;
  });
}

// The one T of the process, never destroyed: `End` runs at exit instead, before the statics
// it uses go.
template <class T, void (T::*End)()>
T& UntilExit() {
  static T* one = [] {
    auto* t = new T;
    std::atexit([] { (UntilExit<T, End>().*End)(); });
    return t;
  }();
  return *one;
}

// Cgroups that only hold an engine's processes, emptied and kept for the next engine: making
// and removing one costs more than the rest of an engine's start (a v1 memory cgroup, 0.3 ms).
// Limited ones are never kept, as their counters and charges belong to one engine. Those kept
// are removed at exit, and a runner killed with -9 leaves them to the next run's clean-up.
class HoldPool {
 public:
  static HoldPool& Get() { return UntilExit<HoldPool, &HoldPool::RemoveAll>(); }
  bool Take(std::string& path, bool& unified) {
    std::lock_guard lock(m_mutex);
    if (m_free.empty()) return false;
    path = m_free.back().first;
    unified = m_free.back().second;
    m_free.pop_back();
    return true;
  }
  void Put(const std::string& path, bool unified) {
    std::lock_guard lock(m_mutex);
    m_free.emplace_back(path, unified);
  }
  void RemoveAll() {
    std::lock_guard lock(m_mutex);
    for (const auto& [path, unified] : m_free) KillAndRemove(path, unified);
    m_free.clear();
  }

 private:
  std::mutex m_mutex;
  std::vector<std::pair<std::string, bool>> m_free;
};

std::atomic<unsigned> g_next{0};

// The kernel only refuses a fork over the process limit, and the engine may play on; an
// engine that goes over is ended instead, so that it loses with that reason. The counter gives
// no notice on every hierarchy, so a thread looks at the limited cgroups every few
// milliseconds while there are any.
class ProcessLimitWatch {
 public:
  static ProcessLimitWatch& Get() {
    return UntilExit<ProcessLimitWatch, &ProcessLimitWatch::Stop>();
  }
  void Add(const std::string& dir) {
    std::lock_guard lock(m_mutex);
    m_dirs.push_back(dir);
    if (m_running) return;
    if (m_thread.joinable()) m_thread.join();  // one that found none left and ended
    m_running = true;
    m_thread = std::thread([this] { Run(); });
  }
  void Remove(const std::string& dir) {
    std::lock_guard lock(m_mutex);
    std::erase(m_dirs, dir);
  }
  void Stop() {
    {
      std::lock_guard lock(m_mutex);
      m_dirs.clear();
    }
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  void Run() {
    for (;;) {
      std::vector<std::string> dirs;
      {
        std::lock_guard lock(m_mutex);
        if (m_dirs.empty()) {
          m_running = false;
          return;
        }
        dirs = m_dirs;
      }
      for (const std::string& dir : dirs) {
        std::string text;
        if (cgroupfile::Read(dir + "/pids.events", text) && CounterIn(text, "max") > 0) KillAll(dir);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::mutex m_mutex;
  std::vector<std::string> m_dirs;
  bool m_running = false;
  std::thread m_thread;
};

}  // namespace

namespace detail {

std::vector<std::string> GoneOwners(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> gone;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return gone;
  while (const dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const long owner = std::atol(name.c_str() + prefix.size());
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
    gone.push_back(name);
  }
  ::closedir(d);
  return gone;
}

void RemoveLeftovers(const std::string& dir, bool unified) {
  for (const std::string& name : GoneOwners(dir, kPrefix)) KillAndRemove(dir + "/" + name, unified);
}

void EndKeptCgroups() { HoldPool::Get().RemoveAll(); }

}  // namespace detail

EngineCgroup::~EngineCgroup() { Remove(); }

const std::string& EngineCgroup::Dir() const {
  static const std::string kNone;
  return m_dirs.empty() ? kNone : m_dirs.front().path;
}

bool EngineCgroup::Create(long memoryMb, int processes, const std::string& cpus,
                          std::string& problem) {
  Remove();
  // Each controller asked for, in the hierarchy that has it; with no limit, whichever
  // hierarchy there is, to hold the processes.
  std::vector<std::string> controllers;
  if (memoryMb > 0) controllers.push_back("memory");
  if (processes > 0) controllers.push_back("pids");
  if (!cpus.empty()) {
    std::string parentDir, why;
    bool unified = false;
    if (EngineCgroupParent("cpuset", parentDir, unified, why)) {
      controllers.push_back("cpuset");
    } else if (!why.empty()) {
      problem = why;
      return false;
    }
  }
  const bool holdOnly = controllers.empty();
  if (holdOnly) {
    Place kept;
    if (HoldPool::Get().Take(kept.path, kept.unified)) {
      m_dirs.push_back(kept);
      m_holdOnly = true;
      return true;
    }
    controllers = {""};  // whichever hierarchy there is; v1: memory, the cheaper to join
  }
  const std::string name =
      std::string(kPrefix) + std::to_string(::getpid()) + "-" + std::to_string(g_next++);
  for (const std::string& controller : controllers) {
    std::string parentDir;
    bool unified = false;
    std::string why;
    if (!EngineCgroupParent(holdOnly ? std::string() : controller, parentDir, unified, why)) {
      if (holdOnly) break;
      problem = why;
      Remove();
      return false;
    }
    const std::string path = parentDir + "/" + name;
    Place* dir = nullptr;
    for (Place& d : m_dirs) {
      if (d.path == path) dir = &d;  // v2: one cgroup for every controller
    }
    if (dir == nullptr) {
      if (::mkdir(path.c_str(), 0755) != 0) {
        if (holdOnly) continue;
        problem = "cannot make the cgroup " + path + ": " + std::strerror(errno);
        Remove();
        return false;
      }
      m_dirs.push_back(Place{path, unified});
      dir = &m_dirs.back();
    }
    bool limited = true;
    if (controller == "memory" && memoryMb > 0) {
      dir->memory = true;
      const std::string bytes = std::to_string(static_cast<long long>(memoryMb) * 1024 * 1024);
      if (dir->unified) {
        limited = cgroupfile::Write(path + "/memory.max", bytes);
        cgroupfile::Write(path + "/memory.swap.max", "0");  // absent without swap accounting
      } else {
        limited = cgroupfile::Write(path + "/memory.limit_in_bytes", bytes);
        // Without this the engine would be pushed to swap rather than ended.
        if (!cgroupfile::Write(path + "/memory.memsw.limit_in_bytes", bytes)) {
          cgroupfile::Write(path + "/memory.swappiness", "0");
        }
      }
    } else if (controller == "pids" && processes > 0) {
      dir->pids = true;
      limited = cgroupfile::Write(path + "/pids.max", std::to_string(processes));
      if (limited) ProcessLimitWatch::Get().Add(path);
    } else if (controller == "cpuset") {
      limited = cgroupfile::Write(path + "/cpuset.cpus", cpus);
      if (limited && !dir->unified) {
        // v1 admits no task while its memory nodes are unset: the parent's.
        std::string mems;
        if (!cgroupfile::Read(parentDir + "/cpuset.mems", mems) || FirstLine(mems).empty()) {
          cgroupfile::Read(parentDir + "/cpuset.effective_mems", mems);
        }
        limited = !FirstLine(mems).empty() &&
                  cgroupfile::Write(path + "/cpuset.mems", FirstLine(mems));
      }
    }
    if (!limited) {
      problem = "cannot set the " + controller + " limit of the cgroup " + path;
      Remove();
      return false;
    }
    if (holdOnly) break;  // one hierarchy is enough to hold them
  }
  if (m_dirs.empty()) {
    problem = "no cgroup can be made for the engine";
    return false;
  }
  m_holdOnly = holdOnly;
  return true;
}

std::vector<std::string> EngineCgroup::JoinFiles() const {
  // v1: the start's one thread joins by "tasks", which the kernel lets a thread moving only
  // itself do without the lock that "cgroup.procs" takes (whose wait was up to 30 ms here).
  std::vector<std::string> files;
  for (const Place& d : m_dirs) files.push_back(d.path + (d.unified ? "/cgroup.procs" : "/tasks"));
  return files;
}

LimitEnding EngineCgroup::LimitHit() const {
  for (const Place& d : m_dirs) {
    std::string text;
    if (d.memory &&
        cgroupfile::Read(d.path + (d.unified ? "/memory.events" : "/memory.oom_control"), text) &&
        CounterIn(text, "oom_kill") > 0) {
      return LimitEnding::kMemory;
    }
  }
  for (const Place& d : m_dirs) {
    std::string text;
    if (d.pids && cgroupfile::Read(d.path + "/pids.events", text) && CounterIn(text, "max") > 0) {
      return LimitEnding::kProcesses;
    }
  }
  return LimitEnding::kNone;
}

void EngineCgroup::Remove() {
  for (const Place& d : m_dirs) {
    if (d.pids) ProcessLimitWatch::Get().Remove(d.path);
    if (!m_holdOnly) {
      KillAndRemove(d.path, d.unified);
    } else if (Emptied(d.path, d.unified)) {
      HoldPool::Get().Put(d.path, d.unified);
    } else {
      ::rmdir(d.path.c_str());  // still busy after the kills: left to the next run's clean-up
    }
  }
  m_dirs.clear();
  m_holdOnly = false;
}

std::string EngineCgroupProblem(bool memory, bool processes) {
  const CgroupMachine& m = MachineCgroups();
  const CgroupPlan plan = PlanCgroups(m);
  if (!memory && !processes) {
    return plan.way == CgroupPlan::Way::kNone
               ? (plan.whyNot.empty() ? "no cgroup can be had" : plan.whyNot)
               : std::string();
  }
  return LimitProblem(m, plan, memory, processes);
}

}  // namespace kolvane
