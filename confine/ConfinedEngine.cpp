#include "confine/ConfinedEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "confine/CgroupPlace.h"
#include "confine/CpuSets.h"
#include "confine/FolderWalk.h"
#include "confine/Sandbox.h"
#include "confine/SyscallFilter.h"

namespace kolvane {

namespace {

long long Bytes(long mb) { return static_cast<long long>(mb) * 1024 * 1024; }

// Inside the sandbox, given "LIMIT SIGNAL FOLDER... --" before the engine's command: runs the
// engine as a child, writes "signal N" to descriptor 4 when a signal ended it, with " full"
// when that was SIGNAL (SIGXFSZ) and a file in the folders is LIMIT bytes long, where the
// limit stopped it (the kernel's signal, not one the engine sent itself), and ends the same
// way itself. Each folder is walked on its own file system only: the read-only paths and the
// engine's folder shown below /tmp are no part of it. The engine
// does not get descriptor 4.
constexpr const char* kPerl = "/usr/bin/perl";
constexpr const char* kEndWrapper =
    "open(my $s, '>&=', 4) or exit 127; my $l = shift; my $x = shift; my @d;"
    "while (@ARGV && $ARGV[0] ne '--') { push @d, shift } shift;"
    "my $n = 0;"
    "sub big { my ($f, $dev, $depth) = @_; return 0 if ++$n > 100000 || $depth > 64;"
    "  my @st = lstat $f or return 0; return 0 if defined $dev && $st[0] != $dev;"
    "  return $st[7] == $l if -f _; return 0 unless -d _; opendir(my $h, $f) or return 0;"
    "  for my $e (readdir $h) {"
    "    next if $e eq '.' || $e eq '..'; return 1 if big(\"$f/$e\", $st[0], $depth + 1) }"
    "  return 0 }"
    "my $p = fork; exit 127 unless defined $p;"
    "if (!$p) { close $s; exec { $ARGV[0] } @ARGV; exit 127 }"
    "waitpid($p, 0); my $w = $?; my $g = $w & 127;"
    "if ($g) { my $full = $g == $x && (grep { big($_, undef, 0) } @d) ? ' full' : '';"
    "  syswrite $s, \"signal $g$full\\n\"; close $s; kill $g, $$ } exit($w >> 8);";

// A file of `limit` bytes below `folder` (up to a bound of entries, without following links
// or crossing a mount): what a write stopped by the file-size limit leaves. A larger one was
// there before the limit held the engine; a file in its own folder that big is no sign.
bool HoldsFileOf(const std::string& folder, off_t limit) {
  if (folder.empty()) return false;
  std::size_t seen = 0;
  const std::string found = WalkFolder(
      RealPath(folder), [&seen, limit](int, const struct stat& st, const std::string&) {
        if (++seen > 100000) return std::string("stop");
        return S_ISREG(st.st_mode) && st.st_size == limit ? std::string("big") : std::string();
      });
  return found == "big";
}

void Close(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ConfinedEngine::~ConfinedEngine() {
  Close(m_endRead);
  Close(m_endWrite);
  Close(m_filter);
}

bool ConfinedEngine::Confine(const EngineCommand& command, const Confinement& c,
                             EngineCommand& confined, std::string& problem) {
  m_c = c;
  m_cgroup.Remove();
  Close(m_endRead);
  Close(m_endWrite);
  Close(m_filter);
  confined = command;
  // Set at the start as well as held by a cpuset cgroup: where there is none, the only hold.
  if (!c.cpus.empty()) {
    confined.cpus = ParseCpuList(c.cpus);
    if (confined.cpus.empty()) {
      problem = "the CPU list " + c.cpus + " does not parse";
      return false;
    }
  }
  if (c.memoryMb > 0 || c.processes > 0 || (!c.cpus.empty() && CpuSetsHeld())) {
    if (!m_cgroup.Create(c.memoryMb, c.processes, c.cpus, problem)) return false;
  } else {
    // Only to end what the engine leaves behind; without it its process group does that.
    std::string ignored;
    m_cgroup.Create(0, 0, {}, ignored);
  }
  confined.cgroups = m_cgroup.JoinFiles();
  if (!c.sandbox) {
    // Where it writes unless it says otherwise: where a file that met the limit is looked for.
    m_workDir = command.dir;
    if (m_workDir.empty()) {
      char cwd[PATH_MAX];
      if (::getcwd(cwd, sizeof cwd) != nullptr) m_workDir = cwd;
    }
    confined.maxFiles = c.files;
    confined.maxFileBytes = Bytes(c.diskMb);
    return true;
  }

  // The program and folder kept at the start. A link the engine puts in place of its program
  // in its own folder leads only where the sandbox shows; one in place of its folder, or of a
  // program outside it, would move what is shown, and is refused.
  if (m_c.program.empty() || m_c.folder.empty()) {
    if (const std::string p = ResolveConfinement(command, m_c); !p.empty()) {
      problem = p;
      return false;
    }
  } else if (RealPath(m_c.folder) != m_c.folder ||
             (!IsUnder(m_c.program, m_c.folder) && RealPath(m_c.program) != m_c.program)) {
    problem = "the engine's folder " + m_c.folder + " or its program " + m_c.program +
              " has been replaced by a link or removed since the run started";
    return false;
  }
  std::vector<std::string> argv;
  if (!SandboxArgs(m_c, command.env, argv, problem)) return false;
  // bwrap reads the filter from descriptor 3 and closes it before the engine runs.
  m_filter = SyscallFilterFd(problem);
  if (m_filter < 0) return false;
  confined.passFd = m_filter;
  argv.insert(argv.end() - 1, {"--seccomp", "3"});
  if (c.diskMb > 0 && ::access(kPerl, X_OK) == 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      m_endRead = fds[0];
      m_endWrite = fds[1];
      confined.passFd2 = m_endWrite;
      argv.insert(argv.end(), {kPerl, "-e", kEndWrapper, "--", std::to_string(Bytes(c.diskMb)),
                               std::to_string(SIGXFSZ), "/tmp", "/dev/shm"});
      if (c.writable) argv.push_back(m_c.folder);
      argv.push_back("--");
    }
  }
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
  if (m_c.diskMb <= 0 || waitStatus < 0) return LimitEnding::kNone;
  // Judged by the signal, never by an exit status the engine can choose.
  // And only when the kernel sent it: a file reached the limit. An engine may raise SIGXFSZ
  // itself, and the signal's origin cannot be seen from here.
  if (!m_c.sandbox) {
    return WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == SIGXFSZ &&
                   HoldsFileOf(m_workDir, static_cast<off_t>(Bytes(m_c.diskMb)))
               ? LimitEnding::kDisk
               : LimitEnding::kNone;
  }
  char said[32] = {};
  if (m_endRead < 0 || ::read(m_endRead, said, sizeof said - 1) <= 0) return LimitEnding::kNone;
  return std::string(said) == "signal " + std::to_string(SIGXFSZ) + " full\n"
             ? LimitEnding::kDisk
             : LimitEnding::kNone;
}

std::string ConfinedEngine::EndingText(LimitEnding ending) const {
  switch (ending) {
    case LimitEnding::kMemory:
      return "went over its memory limit of " + std::to_string(m_c.memoryMb) + " MiB";
    case LimitEnding::kDisk:
      return "wrote a file past its limit of " + std::to_string(m_c.diskMb) + " MiB";
    case LimitEnding::kProcesses:
      return "tried to have more than " + std::to_string(m_c.processes) +
             " tasks (processes and threads) at once";
    case LimitEnding::kNone:
      break;
  }
  return {};
}

std::string DescribeEnding(const ConfinedEngine& engine) {
  return engine.HasCgroup()
             ? "what it starts is ended with it at the end of each game (a cgroup per engine)"
             : "what it starts is ended with it at the end of each game if it stays in the "
               "engine's process group (no cgroup can be made here)";
}

}  // namespace kolvane
