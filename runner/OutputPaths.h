// The files and folders a run writes: whether they can be used, and where they lead.
#pragma once

#include <string>

namespace kolvane::runner {

// A place the logs or the JSON file can go; empty when fine, else why not.
std::string DirectoryProblem(const std::string& dir);
// Where a file the run writes can go; empty when fine, else why not.
std::string OutputFileProblem(const std::string& path);
// Where a path the run writes leads: absolute, so that --resume works from any folder, its
// folders resolved once; its last name is kept as given (a symlink there is refused).
std::string WrittenPath(const std::string& path);
// Whether two paths name one file (or are the same words).
bool SameFile(const std::string& a, const std::string& b);
// Whether a regular file is there and holds something.
bool NonEmptyFile(const std::string& path);

}  // namespace kolvane::runner
