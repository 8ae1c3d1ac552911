// Writing the page whole or not at all (a temporary beside it, renamed over it), and filling
// one from a results file and its game records.
#pragma once

#include <map>
#include <string>

#include "runner/html/TournamentPage.h"
#include "runner/results/ResultsFile.h"

namespace kolvane::runner::html {

// Replaces `path` with `bytes` atomically; false with `error` when it cannot.
bool WritePage(const std::string& path, const std::string& bytes, std::string& error);

// What a page shows of a results file, read once: the tournament, the last result of each
// game, the SPRT verdict and the shards merged.
struct PageResults {
  TournamentDefinition tournament;
  RunSettings run;
  std::map<int, GameResult> games;
  SprtReport verdict;
  MergedShards shards;
};
bool ReadPageResults(const std::string& resultsPath, PageResults& results, std::string& error);

// Fills a page with `results` (read from `resultsPath`) and, with `recordsPath`, the moves
// of its games from a game record file. False with `error` when that cannot be read or is
// not of these results.
bool FillPage(const std::string& resultsPath, const PageResults& results,
              const std::string& recordsPath, TournamentPage& page, std::string& error);
// Both: false with `error` when either file cannot be read.
bool LoadPage(const std::string& resultsPath, const std::string& recordsPath, TournamentPage& page,
              std::string& error);

}  // namespace kolvane::runner::html
