#include "runner/EngineDefinition.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/Deadline.h"
#include "base/ProgramPath.h"
#include "engine/EngineLink.h"
#include "engine/Protocol.h"
#include "confine/ConfinedEngine.h"
#include "confine/Sandbox.h"
#include "match/Settings.h"
#include "runner/console/Printable.h"
#include "runner/results/EngineJson.h"

namespace kolvane::runner {

namespace {

constexpr const char* kSeedVariable = "KOLVANE_SEED";

std::string BaseName(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

// Whether `path` is within what a sandbox shows read-only besides the engine's own folder.
bool SandboxShows(const std::string& path, const Confinement& confine) {
  if (IsUnder(path, "/usr")) return true;
  for (const std::string& shown : confine.readOnly) {
    const std::string real = RealPath(shown);
    if (!real.empty() && IsUnder(path, real)) return true;
  }
  return false;
}

// `name` on PATH as a sandboxed engine can run it: the real file (a link followed), and only
// one the sandbox shows; `outside` is set to the first found that it does not (a pyenv shim
// in a home folder, say).
std::string FindOnPathInSandbox(const std::string& name, const Confinement& confine,
                                std::string& outside) {
  for (const std::string& candidate : ProgramsOnPath(name)) {
    if (candidate[0] != '/') continue;  // a relative PATH entry means nothing inside
    const std::string real = RealPath(candidate);
    if (!real.empty() && SandboxShows(real, confine)) return real;
    if (outside.empty()) outside = candidate;
  }
  return {};
}

// Whether `uid`/`gid` may enter every folder on the way to `folder` and read it, by the
// permission bits (supplementary groups aside).
bool UserCanRead(const std::string& folder, uid_t uid, gid_t gid) {
  std::filesystem::path at = "/";
  const std::filesystem::path whole = folder;
  auto allowed = [uid, gid](const struct stat& st, mode_t owner, mode_t group, mode_t other) {
    if (st.st_uid == uid) return (st.st_mode & owner) == owner;
    if (st.st_gid == gid) return (st.st_mode & group) == group;
    return (st.st_mode & other) == other;
  };
  for (auto it = whole.begin(); it != whole.end(); ++it) {
    if (*it != "/") at /= *it;
    struct stat st {};
    if (::stat(at.c_str(), &st) != 0) return false;
    if (!allowed(st, S_IXUSR, S_IXGRP, S_IXOTH)) return false;
  }
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 &&
         allowed(st, S_IRUSR | S_IXUSR, S_IRGRP | S_IXGRP, S_IROTH | S_IXOTH);
}

}  // namespace

EngineDefinition EngineFromPath(const std::string& path) {
  EngineDefinition e;
  e.cmd = path;
  return e;
}

bool LoadEnginesFile(const std::string& path, std::vector<EngineDefinition>& engines,
                     std::string& error) {
  std::string text;
  return ReadSmallFile(path, text, error) && ParseEngines(text, engines, error);
}

bool AssignNames(std::vector<EngineDefinition>& engines, std::string& error) {
  for (EngineDefinition& e : engines) {
    if (!e.named) e.name = BaseName(e.cmd);
  }
  std::map<std::string, int> count;
  for (const EngineDefinition& e : engines) ++count[e.name];
  for (const EngineDefinition& e : engines) {
    if (e.named && count[e.name] > 1) {
      error = "the name '" + e.name + "' is used by more than one engine";
      return false;
    }
  }
  std::map<std::string, int> seen;
  for (EngineDefinition& e : engines) {
    if (count[e.name] > 1) {
      const std::string base = e.name;
      e.name = base + "#" + std::to_string(++seen[base]);
    }
  }
  // A made-up "x#2" could meet an engine called that already.
  std::map<std::string, int> final;
  for (const EngineDefinition& e : engines) {
    if (++final[e.name] > 1) {
      error = "the name '" + e.name + "' is used by more than one engine";
      return false;
    }
  }
  return true;
}

std::string ResolveEngine(EngineDefinition& e, const Confinement& confine) {
  e.program = e.cmd;
  struct stat st {};
  bool onPath = false;
  if (e.cmd.find('/') == std::string::npos && ::stat(e.cmd.c_str(), &st) != 0) {
    onPath = true;
    if (confine.sandbox) {
      std::string outside;
      const std::string found = FindOnPathInSandbox(e.cmd, confine, outside);
      if (found.empty() && !outside.empty()) {
        return "'" + e.cmd + "' is on PATH only as " + outside +
               ", which the sandbox does not show (it shows /usr and the --sandbox-ro paths); "
               "give the program under /usr, or --sandbox-ro for its folder";
      }
      if (found.empty()) return "not a file here and not found on PATH";
      e.program = found;
    } else {
      const std::vector<std::string> found = ProgramsOnPath(e.cmd);
      if (found.empty()) return "not a file here and not found on PATH";
      e.program = found.front();
    }
  }
  // An interpreter from PATH in a sandbox runs its script as the user means it: the script
  // named relative to where the runner started, and its folder the engine's own, instead of
  // the interpreter's.
  if (onPath && confine.sandbox && e.dir.empty()) {
    for (std::string& arg : e.args) {
      if (arg.empty() || arg[0] == '-') continue;
      if (::stat(arg.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      const std::string script = RealPath(arg);
      if (script.empty()) break;
      arg = script;
      e.dir = std::filesystem::path(script).parent_path().string();
      break;
    }
  }
  if (!e.dir.empty()) {
    if (::stat(e.dir.c_str(), &st) != 0) {
      return "working directory '" + e.dir + "': " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) return "working directory '" + e.dir + "' is not a directory";
    if (::access(e.dir.c_str(), X_OK) != 0) {
      return "working directory '" + e.dir + "': " + std::strerror(errno);
    }
    // The engine starts inside `dir`; a relative program path still means one from here.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(e.program, ec);
    if (!ec) e.program = absolute.string();
  }
  EngineCommand command;
  command.program = e.program;
  command.args = e.args;
  command.dir = e.dir;
  command.env = e.env;
  Confinement c = confine;
  // The trial shows the folder read-only: whether it may be written is decided after.
  c.writable = false;
  if (c.sandbox) {
    // Found once and kept for the whole run: a link the engine puts in their place later
    // cannot point the sandbox elsewhere.
    if (const std::string p = ResolveConfinement(command, c); !p.empty()) return p;
    if (c.uid != static_cast<uid_t>(-1) && !UserCanRead(c.folder, c.uid, c.gid)) {
      return "it runs as " + (c.user.empty() ? std::string("nobody") : c.user) +
             ", who cannot read its folder " + c.folder +
             " (give that user read access, or put the engine elsewhere)";
    }
    e.program = command.program = c.program;
    e.confine.program = c.program;
    e.confine.folder = c.folder;
    e.confine.programId = c.programId;
    e.confine.folderId = c.folderId;
  }
  return EngineProblem(command, c);
}

namespace {

// How long a sandboxed engine may take to give its name at the start check.
constexpr int kTrialNameMs = 10000;

// Starts `command` as the engine would be started, confined as asked, and stops it at once;
// it gets end of input and is killed. A sandboxed engine is asked for its name first: one
// that cannot run inside the sandbox (an interpreter outside what it shows) is refused here,
// with what it and bwrap said, rather than losing every game.
bool TrialStart(const EngineCommand& command, const Confinement& confine, std::string& problem) {
  ConfinedEngine engine;
  EngineCommand confined;
  if (!engine.Confine(command, confine, confined, problem)) return false;
  EngineLink probe;
  if (probe.Start(confined) != LinkStatus::kOk) {
    // The confinement's own steps are named; a program that cannot run is said by the caller.
    if (probe.FailedStep() != StartStep::kExec) problem = probe.StartProblem();
    return false;
  }
  if (confine.sandbox && probe.Write(BuildInformation()) == LinkStatus::kOk) {
    const Deadline deadline = Deadline::In(kTrialNameMs);
    std::string said;
    for (;;) {
      const int left = deadline.LeftMs();
      std::string piece;
      const LinkStatus status = left > 0 ? probe.Read(piece, left) : LinkStatus::kTimedOut;
      if (status == LinkStatus::kTimedOut) break;  // slow, but running: the games will tell
      if (status != LinkStatus::kOk) {
        while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
        probe.Terminate();
        // A limit that ended it is the reason, whatever it said before.
        const LimitEnding limit = engine.Ending(probe.LastWaitStatus());
        problem = "it cannot start inside the sandbox" +
                  (limit != LimitEnding::kNone ? ": it " + engine.EndingText(limit) +
                                                     " before it gave its name"
                   : said.empty()              ? std::string()
                                               : ": " + Printable(said));
        return false;
      }
      if (said.size() < 1000) said += piece;
      if (said.find("NAME") != std::string::npos && said.find('\n') != std::string::npos) break;
    }
  }
  probe.Terminate();
  return true;
}

// What keeps `path` from being an engine program, before any start.
std::string FileProblem(const std::string& path) {
  if (path.empty()) return "empty path";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (::access(path.c_str(), X_OK) != 0) return "not executable";
  return {};
}

}  // namespace

std::string EngineProblem(const std::string& path, const Confinement& confine) {
  EngineCommand command;
  command.program = path;
  return EngineProblem(command, confine);
}

std::string EngineProblem(const EngineCommand& command, const Confinement& confine) {
  if (const std::string p = FileProblem(command.program); !p.empty()) return p;
  // Only starting it, as it will be started, shows whether this system can run it (format,
  // interpreter, libraries), and with what it is given.
  std::string problem;
  if (TrialStart(command, confine, problem)) return {};
  if (!problem.empty()) return problem;
  return command.args.empty() && command.dir.empty() && command.env.empty()
             ? "not a program this system can start"
             : "cannot be started with its arguments, directory and environment";
}

EngineCommand CommandOf(const EngineDefinition& e, uint64_t seed) {
  EngineCommand c{e.program.empty() ? e.cmd : e.program, e.args, e.dir, {}};
  for (const auto& [name, value] : e.env) {
    if (name != kSeedVariable) c.env.emplace_back(name, value);
  }
  c.env.emplace_back(kSeedVariable, std::to_string(seed));
  return c;
}

}  // namespace kolvane::runner
