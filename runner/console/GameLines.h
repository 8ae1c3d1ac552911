// The lines a finished game and the endings of a run are printed as.
#pragma once

#include <string>

#include "runner/contest/GameResult.h"

namespace kolvane::runner {

// "game 7/100: A (先手) beat B: flag taken, 57 moves, log ./x.log"; engine bytes escaped.
std::string GameLine(const GameResult& record, int games, const EngineNames& names);

// "Endings: flag 3, time 0, ..."
std::string EndingsLine(const Tally& tally);

}  // namespace kolvane::runner
