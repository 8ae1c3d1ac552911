/*
 * Splits the search path at its colons and tests each candidate with stat and access, reading PATH
 * afresh on each call.
 */
#include "base/ProgramPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace kolvane {

std::string SearchPath() {
  const char* path = std::getenv("PATH");
  return path != nullptr ? path : kDefaultPath;
}

std::vector<std::string> ProgramsOnPath(const std::string& name) {
  std::vector<std::string> found;
  if (name.empty()) return found;
  const std::string dirs = SearchPath();
  // `<=` lets a trailing colon yield its empty entry: for "/bin:" (size 5) the second pass starts
  // at 5 and gives ".".
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      found.push_back(candidate);
    }
    start = end + 1;
  }
  return found;
}

}  // namespace kolvane
