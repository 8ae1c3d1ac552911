// A game's result as the results file and the journal hold it: one line of JSON, written and
// read side by side.
#pragma once

#include <string>

#include "runner/contest/GameResult.h"
#include "runner/contest/Schedule.h"
#include "runner/results/JsonReader.h"

namespace kolvane::runner {

// One line of JSON, no line feed.
std::string ResultToJson(const GameResult& result, const EngineNames& names);

// A result read back; false when it is not one of a game of `schedule` between `names`.
bool ResultFromJson(const Json& j, const EngineNames& names, const Schedule& schedule,
                    GameResult& result);

// What the files hold: paths from the command line need not be UTF-8.
std::string DumpJson(const Json& j, int indent = -1);

}  // namespace kolvane::runner
