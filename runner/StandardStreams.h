// Standard input, output and error of the runner itself.
#pragma once

#include <string_view>

namespace kolvane::runner {

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, so that no file the
// runner opens later (a match log, a pipe) takes one of their numbers. Call it first.
void OpenStandardStreams();

// Writes all of `text` to standard output; false when it could not (a full disk, a closed
// pipe), so the caller can say the summary was not delivered.
bool WriteStdout(std::string_view text);

}  // namespace kolvane::runner
