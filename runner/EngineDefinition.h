// The engines of a tournament: from --engine paths or an engines file, with their names made
// unique and every one checked before the first game.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/EngineLink.h"
#include "confine/Confinement.h"
#include "runner/contest/TournamentDefinition.h"
#include "runner/results/EngineJson.h"

namespace kolvane::runner {

// An engine given by its path alone.
EngineDefinition EngineFromPath(const std::string& path);

// Reads an engines file (see ParseEngines). False with `error` naming the engine and the
// problem.
bool LoadEnginesFile(const std::string& path, std::vector<EngineDefinition>& engines,
                     std::string& error);

// Names from the file names where none was given; names shared by several engines get #1,
// #2, ... in their order. False when a given name is not unique.
bool AssignNames(std::vector<EngineDefinition>& engines, std::string& error);

// Finds the program (a file path, or a bare name looked up on PATH when no such file is here)
// and checks that it and the working directory can be used; the reason when not.
// The trial start runs confined as `confine` asks.
std::string ResolveEngine(EngineDefinition& engine, const Confinement& confine = {});

// Why `path` cannot be started as an engine, or empty when it can. The trial start runs
// confined as `confine` asks, so an engine to be sandboxed never runs outside the sandbox.
std::string EngineProblem(const std::string& path, const Confinement& confine = {});
// The same for a whole command: arguments, working directory and environment.
std::string EngineProblem(const EngineCommand& command, const Confinement& confine = {});

// The command that starts `engine` for a game of pair seed `seed`.
EngineCommand CommandOf(const EngineDefinition& engine, uint64_t seed);

}  // namespace kolvane::runner
