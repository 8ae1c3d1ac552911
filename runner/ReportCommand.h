// kolvane-match report RESULTS [--records FILE] --html FILE: the page of a tournament on file.
#pragma once

#include <iosfwd>

#include "runner/Options.h"

namespace kolvane::runner {

// Writes the page of o.reportResults (with the moves of o.recordsPath) to o.htmlPath.
// Problems are said on `err`: kExitUsage when an input cannot be read, kExitFailed when the
// page cannot be written.
int RunReport(const RunnerOptions& o, std::ostream& err);

}  // namespace kolvane::runner
