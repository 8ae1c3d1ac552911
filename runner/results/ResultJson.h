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

// A journal line: the result, and when the run keeps game records the game's records line
// too, so that the records file can be brought up to date from the journal:
//   {"result": RESULT, "game": RECORD}
// `resultAt` and `resultLength` say where RESULT stands in the line. No line feed.
std::string JournalLine(const GameResult& result, const EngineNames& names,
                        std::size_t& resultAt, std::size_t& resultLength);
// A journal line read back: the result, and the records line when it has one (empty when
// not). Lines of the first journal version hold the result alone.
bool JournalLineFrom(const Json& j, const EngineNames& names, const Schedule& schedule,
                     GameResult& result);

// What the files hold: paths from the command line need not be UTF-8.
std::string DumpJson(const Json& j, int indent = -1);

}  // namespace kolvane::runner
