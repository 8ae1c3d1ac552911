// The parts of the results file that sum a tournament up, for it and for tools that merge
// results: the engines with their results, the standings, the pairings with their
// statistics, the SPRT (and its verdict read back), the field's ratings.
#pragma once

#include <vector>

#include "runner/contest/Scoreboard.h"
#include "runner/contest/TournamentDefinition.h"
#include "runner/results/JsonReader.h"

namespace kolvane::runner {

Json StandingsJson(const std::vector<Standing>& standings, const EngineNames& names);
Json PairingsJson(const std::vector<PairingTally>& pairings, const EngineNames& names);
Json SprtJson(const SprtReport& sprt);
// The SPRT verdict a results document keeps (SprtJson); kContinue when it keeps none.
SprtReport VerdictFrom(const Json& doc);
// The field's ratings, crosstable, endings by engine and repeated games, added to `doc`.
void FieldJson(Json& doc, const Scoreboard& scoreboard, const std::vector<Standing>& standings,
               const EngineNames& names);

// Each engine as --resume starts it again, with its wins, losses, draws and score.
Json EnginesJson(const std::vector<EngineDefinition>& engines,
                 const std::vector<Standing>& standings);
// Everything after the seed: standings, pairings, SPRT, the two engines' Elo, endings, the
// field, the crashes by limit, added to `doc` in that order.
void SummaryJson(Json& doc, const Scoreboard& scoreboard, const std::vector<Standing>& standings,
                 const EngineNames& names);

}  // namespace kolvane::runner
