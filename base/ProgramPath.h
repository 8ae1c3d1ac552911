// Where a program given by its bare name is found, as the shell and execvp find it.
#pragma once

#include <string>
#include <vector>

namespace kolvane {

// The folders searched when PATH is not set.
inline constexpr const char* kDefaultPath = "/usr/bin:/bin";

// PATH of this process, or kDefaultPath when it is not set.
std::string SearchPath();

// Every executable regular file called `name` in the folders of SearchPath(), in its order
// ("folder/name"); an empty entry, first, last or between two colons, is the current folder.
std::vector<std::string> ProgramsOnPath(const std::string& name);

}  // namespace kolvane
