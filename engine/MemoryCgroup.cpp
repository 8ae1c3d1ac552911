/*
 * Finds the memory cgroup this process runs in, makes a child group with a limit below it, and
 * later reads the kernel's kill counter there and tears the group down. Create looks the parent up
 * afresh on each call and records the new directory and its v1 or v2 layout in the object; the
 * other methods work from those two values and treat an empty directory as "no group". LimitHit
 * has to be asked before Remove, which forgets the directory. MemoryCgroupProblem runs the same
 * creation path once as a trial, after sweeping out groups of dead processes.
 */
#include "engine/MemoryCgroup.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace kolvane {

namespace {

// Create builds names with this and RemoveLeftovers recognises them by it, so the two must keep
// sharing one prefix.
constexpr const char* kPrefix = "kolvane-";

struct Parent {
  std::string dir;  // the referee's own memory cgroup
  bool unified = false;
};

// Empty parts in the middle are kept but a trailing one is not: "a,,b" gives three parts, "a,"
// gives one, and an empty text gives none.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

bool HasWord(const std::string& list, const std::string& word, char sep) {
  for (const std::string& w : Split(list, sep)) {
    if (w == word) return true;
  }
  return false;
}

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

bool WriteFile(const std::string& path, const std::string& value) {
  std::ofstream out(path);
  if (!out) return false;
  out << value;
  // The kernel judges the value when the write reaches it, so without the flush a refused limit
  // would still look like success here.
  out.flush();
  return static_cast<bool>(out);
}

// "oom_kill 3" in a key-value file such as memory.oom_control or memory.events.
long CounterIn(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string name;
  long value = 0;
  while (in >> name >> value) {
    // The whole name is compared, so "oom_kill_disable 0" ahead of it is not taken for "oom_kill".
    if (name == key) return value;
  }
  return 0;
}

// Where the memory controller is mounted and the referee's cgroup below it, from
// /proc/self/mountinfo and /proc/self/cgroup; v1 is preferred, as on hybrid machines the
// memory controller lives there.
bool FindParent(Parent& parent, std::string& problem) {
  std::string mounts;
  std::string groups;
  if (!ReadFile("/proc/self/mountinfo", mounts) || !ReadFile("/proc/self/cgroup", groups)) {
    problem = "cannot read /proc/self/mountinfo or /proc/self/cgroup";
    return false;
  }
  std::string v1Mount, v1Root, v2Mount, v2Root;
  for (const std::string& line : Split(mounts, '\n')) {
    // The number of optional fields before " - " varies from line to line, so the fields after it
    // can only be found from the separator.
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream head(line.substr(0, dash));
    std::string id, parentId, device, root, point;
    head >> id >> parentId >> device >> root >> point;
    std::istringstream tail(line.substr(dash + 3));
    std::string type, source, options;
    tail >> type >> source >> options;
    if (type == "cgroup" && HasWord(options, "memory", ',') && v1Mount.empty()) {
      v1Mount = point;
      v1Root = root;
    } else if (type == "cgroup2" && v2Mount.empty()) {
      v2Mount = point;
      v2Root = root;
    }
  }
  std::string v1Path, v2Path;
  bool haveV2Path = false;
  for (const std::string& line : Split(groups, '\n')) {
    const std::size_t a = line.find(':');
    // Only the first two colons separate fields. "4:memory:/a" gives controllers "memory" and path
    // "/a"; the v2 line "0::/a" gives empty controllers, which is how it is recognised below.
    const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    const std::string path = line.substr(b + 1);
    if (HasWord(controllers, "memory", ',')) v1Path = path;
    if (controllers.empty()) {
      v2Path = path;
      haveV2Path = true;
    }
  }
  auto join = [](const std::string& mount, const std::string& root, std::string path) {
    // A mount may show only a subtree of the hierarchy. With root "/box" mounted at "/mnt", the
    // path "/box/a" becomes "/mnt/a", and "/box" itself becomes "/mnt".
    if (root != "/" && path.compare(0, root.size(), root) == 0) path.erase(0, root.size());
    if (path == "/") path.clear();
    return mount + path;
  };
  if (!v1Mount.empty() && !v1Path.empty()) {
    parent.dir = join(v1Mount, v1Root, v1Path);
    parent.unified = false;
    return true;
  }
  if (!v2Mount.empty() && haveV2Path) {
    parent.dir = join(v2Mount, v2Root, v2Path);
    parent.unified = true;
    std::string enabled;
    // The line break is cut off first, as otherwise the last controller in the list would be
    // compared as "memory\n" and missed.
    if (ReadFile(parent.dir + "/cgroup.subtree_control", enabled) &&
        HasWord(enabled.substr(0, enabled.find('\n')), "memory", ' ')) {
      return true;
    }
    // Changes the parent group itself, and nothing here switches the controller off again.
    if (WriteFile(parent.dir + "/cgroup.subtree_control", "+memory")) return true;
    problem = "the memory controller is not enabled for cgroups below " + parent.dir +
              " and cannot be (a cgroup v2 that holds processes cannot hand it on)";
    return false;
  }
  problem = "no memory cgroup controller is mounted";
  return false;
}

void SleepMs(long ms) {
  const timespec pause{ms / 1000, (ms % 1000) * 1000 * 1000};
  nanosleep(&pause, nullptr);
}

// Kills what is left in `dir` and removes it, trying for at most about two seconds: processes
// that were just killed leave their cgroup a moment after they die, mostly within a
// millisecond or two.
bool KillAndRemove(const std::string& dir, bool unified) {
  // 20 pauses of 1 ms and 200 of 10 ms add up to 2020 ms, so quick exits are noticed early and
  // slow ones still get time.
  for (int attempt = 0; attempt < 220; ++attempt) {
    // Removal comes first in each round, so an empty group goes without any signal; one that has
    // already vanished counts as removed.
    if (::rmdir(dir.c_str()) == 0 || errno == ENOENT) return true;
    if (errno != EBUSY) return false;
    // cgroup.kill takes the whole group at once. On v1, or where that write fails, the pids are
    // signalled one by one, and the list is read again each round to catch processes forked
    // meanwhile.
    if (!unified || !WriteFile(dir + "/cgroup.kill", "1")) {
      std::string procs;
      if (ReadFile(dir + "/cgroup.procs", procs)) {
        for (const std::string& pid : Split(procs, '\n')) {
          const long n = std::atol(pid.c_str());
          // A line without a number parses as 0, and kill with pid 0 would hit the referee's own
          // process group.
          if (n > 0) ::kill(static_cast<pid_t>(n), SIGKILL);
        }
      }
    }
    SleepMs(attempt < 20 ? 1 : 10);
  }
  return false;
}

// Cgroups named kolvane-<pid>-<n> whose referee has gone and that hold no process.
void RemoveLeftovers(const Parent& parent) {
  DIR* d = ::opendir(parent.dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name.compare(0, std::strlen(kPrefix), kPrefix) != 0) continue;
    // atol stops at the second dash: "kolvane-1234-5" gives 1234.
    const long owner = std::atol(name.c_str() + std::strlen(kPrefix));
    // Groups of this very process may belong to other live MemoryCgroup objects.
    if (owner <= 0 || owner == ::getpid()) continue;
    // Signal 0 only tests whether the pid exists. Just ESRCH proves the owner gone; EPERM means it
    // runs under another user.
    if (::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
    stale.push_back(parent.dir + "/" + name);
  }
  ::closedir(d);
  // rmdir fails on a group that still holds processes, so such a group stays, and nothing is
  // killed here.
  for (const std::string& dir : stale) ::rmdir(dir.c_str());
}

// Shared by all objects of the process, so that together with the pid each group gets its own
// name, also when threads create them at once.
std::atomic<unsigned> g_next{0};

}  // namespace

MemoryCgroup::~MemoryCgroup() { Remove(); }

bool MemoryCgroup::Create(long limitMb, std::string& problem) {
  // Calling Create again gives up the former group and ends the processes in it.
  Remove();
  Parent parent;
  if (!FindParent(parent, problem)) return false;
  const std::string dir =
      parent.dir + "/" + kPrefix + std::to_string(::getpid()) + "-" + std::to_string(g_next++);
  if (::mkdir(dir.c_str(), 0755) != 0) {
    problem = "cannot make the cgroup " + dir + ": " + std::strerror(errno);
    return false;
  }
  // Stored before the limits are written, so that Remove can take the directory away again if that
  // fails.
  m_dir = dir;
  m_unified = parent.unified;
  // Widened before multiplying, so a 32-bit long cannot overflow: 64 becomes 67108864.
  const std::string bytes = std::to_string(static_cast<long long>(limitMb) * 1024 * 1024);
  bool limited;
  if (m_unified) {
    limited = WriteFile(dir + "/memory.max", bytes);
    WriteFile(dir + "/memory.swap.max", "0");  // absent without swap accounting
  } else {
    // Must come before the memsw limit, as v1 refuses a memsw limit that is lower than the memory
    // limit.
    limited = WriteFile(dir + "/memory.limit_in_bytes", bytes);
    // Without this the engine would be pushed to swap rather than ended.
    if (!WriteFile(dir + "/memory.memsw.limit_in_bytes", bytes)) {
      WriteFile(dir + "/memory.swappiness", "0");
    }
  }
  if (!limited) {
    problem = "cannot set the memory limit of the cgroup " + dir;
    Remove();
    return false;
  }
  return true;
}

std::string MemoryCgroup::ProcsFile() const {
  return m_dir.empty() ? std::string() : m_dir + "/cgroup.procs";
}

bool MemoryCgroup::LimitHit() const {
  if (m_dir.empty()) return false;
  std::string text;
  // Both files use the key oom_kill. A file that cannot be read counts as no hit.
  if (!ReadFile(m_dir + (m_unified ? "/memory.events" : "/memory.oom_control"), text)) {
    return false;
  }
  return CounterIn(text, "oom_kill") > 0;
}

void MemoryCgroup::Remove() {
  if (m_dir.empty()) return;
  KillAndRemove(m_dir, m_unified);
  // Forgotten even if the removal timed out; a later referee can sweep the directory once this pid
  // is gone.
  m_dir.clear();
}

std::string MemoryCgroupProblem() {
  Parent parent;
  std::string problem;
  if (!FindParent(parent, problem)) return problem;
  RemoveLeftovers(parent);
  MemoryCgroup probe;
  // No process joins the probe, and its destructor removes the group on every return below.
  if (!probe.Create(64, problem)) return problem;
  std::string text;
  if (!ReadFile(probe.Dir() + (parent.unified ? "/memory.events" : "/memory.oom_control"), text) ||
      text.find("oom_kill") == std::string::npos) {
    return "the kernel does not count memory-limit kills in " + probe.Dir();
  }
  return {};
}

}  // namespace kolvane
