// The hold a runner has on a results file while it writes it: a lock on FILE.lock, and one
// on the version of FILE in place (each version locked before it is renamed into place), so
// that a second runner is refused whatever name it reaches the file by.
#pragma once

#include <string>

namespace kolvane::runner {

// The lock file beside a results file.
std::string LockPath(const std::string& resultsPath);

class ResultsLock {
 public:
  explicit ResultsLock(std::string resultsPath);
  // The lock file is removed while still held.
  ~ResultsLock();
  ResultsLock(const ResultsLock&) = delete;
  ResultsLock& operator=(const ResultsLock&) = delete;

  // Takes both locks; false with `error` when another runner holds either, or they cannot be
  // taken.
  bool Take(std::string& error);
  // Holds `fd`, the version of FILE now in place (LockVersion), instead of the one before.
  void Hold(int fd);
  // Locks a version of FILE still under its temporary name.
  static void LockVersion(int fd);

 private:
  bool LockResults(std::string& error);

  const std::string m_path;
  int m_lock = -1;  // FILE.lock
  int m_held = -1;  // the version of FILE in place
};

}  // namespace kolvane::runner
