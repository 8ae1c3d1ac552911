// A tournament's definition and its run settings as the results file and the journal keep
// them: the "settings" and "engines" of their headers, written and read side by side.
#pragma once

#include <string>

#include "runner/contest/TournamentDefinition.h"
#include "runner/results/JsonReader.h"
#include "runner/results/RunSettings.h"

namespace kolvane::runner {

// The SPRT's settings, as the settings and the summary show them.
Json SprtSettingsToJson(const SprtSettings& settings);

// {"settings": {...}, "engines": [...]}
Json DefinitionToJson(const TournamentDefinition& tournament, const RunSettings& run);

// The tournament of a header, every value held to the range the command line takes; false
// with `error` saying which value is wrong. `run` gets the settings of the run that wrote it.
bool DefinitionFromJson(const Json& header, TournamentDefinition& tournament, RunSettings& run,
                        std::string& error);

}  // namespace kolvane::runner
