// The bubblewrap sandbox of an engine: no network, no other process, the system read-only,
// its own folder, a private /tmp, /dev/shm and HOME, a clean environment and its own session.
#pragma once

#include <string>
#include <vector>

#include "confine/Confinement.h"
#include "engine/EngineLink.h"

namespace kolvane {

// The folder an engine may see inside the sandbox: its working directory when one is given,
// else the folder that holds its program. Empty when the program cannot be found.
std::string EngineFolder(const EngineCommand& command);

// The engine's program as the link would start it: no PATH search, and a relative name is
// taken from the engine's working directory when it has one. Empty when it is not there.
std::string ResolveProgram(const EngineCommand& command);

// A tool looked up in PATH, as the shell would, with no link in the path; empty when none.
std::string FindTool(const std::string& name);

// `path` with no link, no "." and no ".." in it; empty when it is not there.
std::string RealPath(const std::string& path);

// `path` itself or a path below `folder`.
bool IsUnder(const std::string& path, const std::string& folder);

// The bwrap command line up to and including its "--", for an engine whose kept program and
// folder are in `c`; the engine's environment `env` is set inside the sandbox only. False with
// `problem` when bwrap is missing.
bool SandboxArgs(const Confinement& c,
                 const std::vector<std::pair<std::string, std::string>>& env,
                 std::vector<std::string>& argv, std::string& problem);

// Why engines cannot be sandboxed on this machine as `c` runs them (bwrap missing, or it
// cannot make its namespaces here, with bwrap's own words), or empty when they can. Runs
// bwrap once, as the engine user of `c`.
std::string SandboxProblem(const Confinement& c = {});

}  // namespace kolvane
