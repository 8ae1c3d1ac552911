// The engines of a tournament: from --engine paths or an engines file, with their names made
// unique and every one checked before the first game.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

#include "confine/Confinement.h"

namespace kolvane::runner {

struct EngineDefinition {
  std::string name;     // unique in the tournament
  bool named = false;   // the name was given, not taken from the file name
  std::string cmd;      // as given
  std::string program;  // what is started: cmd, or where it was found on PATH
  std::vector<std::string> args;
  std::string dir;  // working directory; empty: the runner's
  std::vector<std::pair<std::string, std::string>> env;
  int timeSec = 0;        // own thinking time per game; 0: the tournament's
  Confinement confine;  // its own "sandbox", "writable", "memory", "processes", "ro"
};

// An engine given by its path alone.
EngineDefinition EngineFromPath(const std::string& path);

// Reads an engines file: a JSON array of objects with "cmd" and optionally "name", "args",
// "dir", "env" and "time". Unknown keys are refused. False with `error` naming the engine and
// the problem.
bool LoadEnginesFile(const std::string& path, std::vector<EngineDefinition>& engines,
                     std::string& error);
bool ParseEngines(const std::string& text, std::vector<EngineDefinition>& engines,
                  std::string& error);
// One entry of such a file.
bool ParseEngineEntry(const nlohmann::json& entry, EngineDefinition& engine, std::string& error);

// Names from the file names where none was given; names shared by several engines get #1,
// #2, ... in their order. False when a given name is not unique.
bool AssignNames(std::vector<EngineDefinition>& engines, std::string& error);

// Finds the program (a file path, or a bare name looked up on PATH when no such file is here)
// and checks that it and the working directory can be used; the reason when not.
// The trial start runs confined as `confine` asks.
std::string ResolveEngine(EngineDefinition& engine, const Confinement& confine = {});

}  // namespace kolvane::runner
