// A step-by-step protocol check of one engine against the sample engine, with the exact
// reason for every reply the referee would refuse.
#pragma once

#include <iosfwd>
#include <string>

#include "rules/Board.h"
#include "rules/Layout.h"

namespace kolvane::runner {

struct RunnerOptions;

// Walks `options.check` through a game start as first and as second mover against
// `options.opponent`. Returns 0 when every step passes, 1 otherwise.
int RunEngineCheck(const RunnerOptions& options, std::ostream& out);

// Why the referee refuses these replies; empty when it accepts them.
std::string NameProblem(const std::string& reply);
std::string ArrayProblem(const std::string& reply);
// A layout that decodes: the first rule it breaks, with the squares involved.
std::string LayoutProblem(const OwnLayout& layout);
std::string BestMoveFormProblem(const std::string& reply, Side side);
// Why `move` (board coordinates) is illegal for `side`, squares named in that side's view.
std::string IllegalMoveReason(const Board& board, Side side, Move move);

}  // namespace kolvane::runner
