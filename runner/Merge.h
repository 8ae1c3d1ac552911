// kolvane-match merge: the results files and game record files of a tournament's shards made
// into the results of the whole.
#pragma once

#include <iosfwd>

#include "runner/Options.h"

namespace kolvane::runner {

// Reads o.mergeInputs (each a results file or a game record file, told apart by their
// contents), checks that the results files are shards of one tournament whose games agree,
// prints the standings of all their games to `out`, and writes o.jsonPath and o.recordsPath
// when given. Returns the exit status; problems go to `err`.
int RunMerge(const RunnerOptions& o, std::ostream& out, std::ostream& err);

}  // namespace kolvane::runner
