#include "runner/results/ResultsLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "runner/results/RegularFile.h"

namespace kolvane::runner {

namespace {

// Never "Success": a step that failed without saying why is an I/O error.
std::string SystemError(const std::string& what) {
  return what + ": " + std::strerror(errno != 0 ? errno : EIO);
}

}  // namespace

std::string LockPath(const std::string& resultsPath) { return resultsPath + ".lock"; }

ResultsLock::ResultsLock(std::string path) : m_path(std::move(path)) {}

ResultsLock::~ResultsLock() {
  if (m_held >= 0) ::close(m_held);
  if (m_lock >= 0) {
    // Removed while held, so that no one can take a lock on a file that is going.
    ::unlink(LockPath(m_path).c_str());
    ::close(m_lock);
  }
}

bool ResultsLock::Take(std::string& error) {
  const std::string path = LockPath(m_path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = SystemError("the lock " + path + " cannot be created");
      return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int saved = errno;
      ::close(fd);
      errno = saved;
      error = saved == EWOULDBLOCK
                  ? "another kolvane-match is writing these results (it holds " + path + ")"
                  : SystemError("the lock " + path + " cannot be taken");
      return false;
    }
    // The lock counts only on the file that is there now, not on one its holder removed.
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      m_lock = fd;
      return LockResults(error);
    }
    ::close(fd);
  }
  error = "the lock " + path + " keeps changing";
  return false;
}

bool ResultsLock::LockResults(std::string& error) {
  std::string why;
  const int fd = OpenRegular(m_path, O_RDONLY | O_NOFOLLOW, 0, why);
  if (fd < 0) {
    if (errno == ENOENT) return true;  // each version is locked before it is put in place
    error = m_path + " " + why;
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int saved = errno;
    ::close(fd);
    error = saved == EWOULDBLOCK
                ? "another kolvane-match is writing these results under "
                  "another name (a hard link of " +
                      m_path + ")"
                : "the results " + m_path + " cannot be locked: " + std::strerror(saved);
    return false;
  }
  m_held = fd;
  return true;
}

void ResultsLock::Hold(int fd) {
  if (m_held >= 0) ::close(m_held);
  m_held = fd;
}

void ResultsLock::LockVersion(int fd) { ::flock(fd, LOCK_EX | LOCK_NB); }

}  // namespace kolvane::runner
