// How much a run says on standard error: a plain value the run's settings keep.
#pragma once

namespace kolvane::runner {

enum class Verbosity : int { kQuiet = 0, kNormal = 1, kVerbose = 2 };

}  // namespace kolvane::runner
