// The command line of kolvane-match read into RunnerOptions: parsed, checked whole, and only
// then acted on (the log folder made).
#pragma once

#include <iosfwd>
#include <string>

#include "runner/RunnerOptions.h"
#include "runner/console/ExitStatus.h"

namespace kolvane::runner {

// Parses the command line. Returns -1 when the program should go on, otherwise the exit status
// to leave with (0 after --help, kExitUsage after an error, which is written to `err`).
int ParseOptions(int argc, const char* const* argv, RunnerOptions& options, std::ostream& out,
                 std::ostream& err);

// The version this program prints.
const char* Version();

// The sample engine to check against: the one built beside this program, or the one in the
// directory of the running binary.
std::string DefaultOpponent();

}  // namespace kolvane::runner
