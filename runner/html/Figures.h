// The figures of the page's ratings, crosstable and endings sections: the contest's own, as
// the standings text and the results file give them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "runner/contest/Scoreboard.h"
#include "runner/contest/Ratings.h"

namespace kolvane::runner::html {

// What the page keeps of a game besides its moves.
struct GameSummary {
  int index = 0;  // 0: no result filed
  int firstEngine = 0;
  int secondEngine = 1;
  int winnerSide = -1;  // -1 draw or not finished
  int culpritSide = -1;
  Ending ending = Ending::kFailed;
  LimitEnding limit = LimitEnding::kNone;
  int moves = 0;
  std::string log;  // as the record names it
};

struct Figures {
  std::vector<EngineRating> ratings;  // by engine index
  // scores[i][j]: engine i's points against j; games[i][j]: their games.
  std::vector<std::vector<double>> scores;
  std::vector<std::vector<int>> games;
  std::vector<EngineEndings> endings;  // by engine index
};

Figures FiguresOf(const Scoreboard& contest);

}  // namespace kolvane::runner::html
