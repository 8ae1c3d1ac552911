// An engine as the engines file and the results file hold it: one table of keys, read and
// written side by side.
#pragma once

#include <string>
#include <vector>

#include "runner/contest/TournamentDefinition.h"
#include "runner/results/JsonReader.h"

namespace kolvane::runner {

// The engine as a results file keeps it, enough to start it again on --resume.
Json EngineToJson(const EngineDefinition& engine);
// Such an engine read back; the engines file's keys, "named", and the results counted beside
// it. False with `error` naming the problem.
bool EngineFromJson(const Json& j, EngineDefinition& engine, std::string& error);

// An engines file: a JSON array of objects with "cmd" and optionally "name", "args", "dir",
// "env", "time", "sandbox", "writable", "memory", "processes" and "ro". Unknown keys are refused. False with
// `error` naming the engine and the problem.
// One entry of such a file.
bool ParseEngineEntry(const Json& entry, EngineDefinition& engine, std::string& error);
bool ParseEngines(const std::string& text, std::vector<EngineDefinition>& engines,
                  std::string& error);

}  // namespace kolvane::runner
