// Writing the page whole or not at all (a temporary beside it, renamed over it), and filling
// one from a results file and its game records.
#pragma once

#include <string>

#include "runner/html/TournamentPage.h"

namespace kolvane::runner::html {

// Replaces `path` with `bytes` atomically; false with `error` when it cannot.
bool WritePage(const std::string& path, const std::string& bytes, std::string& error);

// Fills a page with what a results file holds and, with `recordsPath`, the moves of its
// games from a game record file. False with `error` when either cannot be read.
bool LoadPage(const std::string& resultsPath, const std::string& recordsPath, TournamentPage& page,
              std::string& error);

}  // namespace kolvane::runner::html
