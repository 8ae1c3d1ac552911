/*
 * Asks the file system about paths a run will write, without creating or changing anything. The
 * two Problem functions return a phrase that callers put after the option and path, or an empty
 * string when nothing stands in the way.
 */
#include "runner/OutputPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kolvane::runner {

std::string DirectoryProblem(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "not a directory";
  // Making a file in a folder takes both write and search permission.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return {};
}

std::string OutputFileProblem(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // "out.json" has an empty parent, which stands for the current folder.
  if (const std::string p = DirectoryProblem(parent.empty() ? "." : parent.string()); !p.empty()) {
    return "cannot be written: " + p;
  }
  struct stat st {};
  // A failed stat is taken as no file there yet.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    if (::access(path.c_str(), W_OK) != 0)
      return std::string("cannot be written: ") + std::strerror(errno);
  }
  return {};
}

std::string WrittenPath(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return path;
  const fs::path name = absolute.filename();
  // "logs/" and ".." have no last name to keep, so the whole path is resolved.
  if (name.empty() || name == "." || name == "..") {
    const fs::path resolved = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.string() : resolved.string();
  }
  // The name itself stays: a symlink there is refused, never followed.
  const fs::path folder = fs::weakly_canonical(absolute.parent_path(), ec);
  return ec ? absolute.string() : (folder / name).string();
}

bool NonEmptyFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // Equal words match even when no such file exists, where equivalent reports an error and false.
  return a == b || std::filesystem::equivalent(a, b, ec);
}

}  // namespace kolvane::runner
