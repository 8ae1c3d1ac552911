#include "runner/EngineDefinition.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/EngineLink.h"
#include "runner/Confinement.h"
#include "runner/results/EngineJson.h"

namespace kolvane::runner {

namespace {

constexpr const char* kSeedVariable = "KOLVANE_SEED";

std::string BaseName(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

// The first executable file called `name` in the directories of PATH; empty when none.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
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

std::string ResolveEngine(EngineDefinition& e, const ConfineSpec& confine) {
  e.program = e.cmd;
  struct stat st {};
  if (e.cmd.find('/') == std::string::npos && ::stat(e.cmd.c_str(), &st) != 0) {
    const std::string found = FindOnPath(e.cmd);
    if (found.empty()) return "not a file here and not found on PATH";
    e.program = found;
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
  return EngineProblem(EngineCommand{e.program, e.args, e.dir, e.env}, confine);
}

namespace {

// Starts `command` as the engine would be started, confined as asked, and stops it at once;
// it gets end of input and is killed.
bool TrialStart(const EngineCommand& command, const ConfineSpec& confine, std::string& problem) {
  GameConfinement confinement;
  EngineCommand confined;
  if (!confinement.Confine(0, command, confine, confined, problem)) return false;
  EngineLink probe;
  const LinkStatus started = probe.Start(confined);
  probe.Terminate();
  return started == LinkStatus::kOk;
}

}  // namespace

std::string EngineProblem(const std::string& path, const ConfineSpec& confine) {
  if (path.empty()) return "empty path";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (::access(path.c_str(), X_OK) != 0) return "not executable";
  // Only starting it shows whether this system can run it (format, interpreter, libraries
  // aside).
  EngineCommand command;
  command.program = path;
  std::string problem;
  if (!TrialStart(command, confine, problem)) {
    return problem.empty() ? "not a program this system can start" : problem;
  }
  return {};
}

std::string EngineProblem(const EngineCommand& command, const ConfineSpec& confine) {
  if (const std::string p = EngineProblem(command.program, confine); !p.empty()) return p;
  if (command.args.empty() && command.dir.empty() && command.env.empty()) return {};
  std::string problem;
  if (!TrialStart(command, confine, problem)) {
    return problem.empty() ? "cannot be started with its arguments, directory and environment"
                           : problem;
  }
  return {};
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
