// What a tournament prints on standard output for its users and their tools: a line per
// finished game, the running score of a two-engine match, the standings with the pairings'
// statistics, and the SPRT.
#pragma once

#include <string>
#include <vector>

#include "runner/contest/Field.h"
#include "runner/contest/PairStats.h"
#include "runner/contest/SprtReport.h"
#include "runner/contest/Ratings.h"
#include "runner/contest/Sprt.h"
#include "runner/contest/Standings.h"

namespace kolvane::runner {

// "1-0" (first mover won), "0-1", "1/2-1/2", or "*" when the game was not finished.
std::string ResultToken(bool finished, int winnerSide);

// "Finished game 7 (A vs B): 1-0 {flag taken}"; A is the first mover.
std::string FinishedLine(int index, const std::string& first, const std::string& second,
                         const std::string& result, const std::string& ending);

// "Score of A vs B: 3 - 1 - 2  [0.667] 6", from a's side.
std::string ScoreLine(const std::string& a, const std::string& b, const PairingTally& t);

// "+52.5", "-inf", "n/a" (NaN); `signedValue` false for margins: "53.7".
std::string EloText(double value, bool signedValue = true);
// The 95% Elo interval's two ends, "[+0.0, +107.6]"; "n/a" without a spread.
std::string EloInterval(const PentanomialEstimate& e);
// The likelihood of superiority with two decimals, "97.51%": one says too little near 100%.
std::string LosPercent(double fraction);

// The standings table, then one line of statistics per pairing, then the SPRT line when
// `sprt` is given. `names` are the engines' names by index. With `field`, the table has each
// engine's rating of the whole field, a field of three or more has the tie-break rule under
// it, and a round robin of three or more its crosstable after the pairings.
std::string StandingsText(const std::string& heading, const std::vector<std::string>& names,
                          const std::vector<Standing>& standings,
                          const std::vector<PairingTally>& pairings, const SprtReport* sprt,
                          const FieldSummary* field = nullptr);

// Row engine's points against each column engine, in standings order.
std::string CrosstableText(const std::vector<std::string>& names,
                           const std::vector<Standing>& standings,
                           const std::vector<PairingTally>& pairings);

// "Endings by engine:" and a line per engine: how it won, lost and drew, in standings order.
std::string EngineEndingsText(const std::vector<std::string>& names,
                              const std::vector<Standing>& standings, const FieldSummary& field);

// "SPRT: H1 accepted (LLR 3.01 >= upper bound 2.94)", or that it did not decide.
std::string SprtSummary(const SprtReport& sprt);

}  // namespace kolvane::runner
