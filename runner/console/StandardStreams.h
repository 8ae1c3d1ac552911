// Standard input, output and error of the runner itself.
#pragma once

namespace kolvane::runner {

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, so that no file the
// runner opens later (a match log, a pipe) takes one of their numbers. Call it first.
void OpenStandardStreams();

}  // namespace kolvane::runner
