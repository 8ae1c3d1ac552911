#include "match/FileReplacement.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <limits>

#include "base/WriteAll.h"

namespace kolvane {

namespace {

// The folder and the last name of `path`.
void Split(const std::string& path, std::string& folder, std::string& name) {
  const std::filesystem::path p(path);
  folder = p.parent_path().empty() ? "." : p.parent_path().string();
  name = p.filename().string();
}

constexpr const char* kTempInfix = ".tmp.";

}  // namespace

std::string TempPath(const std::string& path) {
  return path + kTempInfix + std::to_string(::getpid());
}

FileReplacement::~FileReplacement() {
  if (m_fd >= 0) ::close(m_fd);
  if (!m_committed && !m_tempName.empty() && m_dir >= 0) ::unlinkat(m_dir, m_tempName.c_str(), 0);
  if (m_dir >= 0) ::close(m_dir);
}

bool FileReplacement::Open(const std::string& path, mode_t mode, int flags) {
  std::string folder;
  Split(path, folder, m_name);
  m_tempName = m_name + kTempInfix + std::to_string(::getpid());
  m_tempPath = TempPath(path);
  m_dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_dir < 0) return false;
  struct stat st {};
  const bool kept =
      ::fstatat(m_dir, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
  const int how = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | flags;
  // A new file's mode is narrowed by the umask as any file's; a kept one is set below.
  const mode_t first = kept ? 0600 : mode;
  m_fd = ::openat(m_dir, m_tempName.c_str(), how, first);
  if (m_fd < 0 && errno == EEXIST) {
    // Ours by its name: left by a write of this process that never ended, or of a process
    // gone whose number this one has.
    ::unlinkat(m_dir, m_tempName.c_str(), 0);
    m_fd = ::openat(m_dir, m_tempName.c_str(), how, first);
  }
  if (m_fd < 0) {
    m_tempName.clear();
    return false;
  }
  return !kept || ::fchmod(m_fd, st.st_mode & 0777) == 0;
}

bool FileReplacement::Write(std::string_view bytes) { return WriteAll(m_fd, bytes); }

bool FileReplacement::Commit(Over over, const struct stat* was) {
  if (m_fd < 0 || m_committed) {
    errno = EBADF;
    return false;
  }
  if (::fsync(m_fd) != 0) return false;
  if (over != Over::kAny) {
    struct stat now {};
    const bool there = ::fstatat(m_dir, m_name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    const bool fits =
        over == Over::kNothing
            ? !there
            : there && was != nullptr && now.st_dev == was->st_dev && now.st_ino == was->st_ino;
    if (!fits) {
      errno = ESTALE;
      return false;
    }
  }
  if (::renameat(m_dir, m_tempName.c_str(), m_dir, m_name.c_str()) != 0) return false;
  m_committed = true;
  // The rename itself reaches the disk with the folder.
  ::fsync(m_dir);
  return true;
}

int FileReplacement::Release() {
  const int fd = m_fd;
  m_fd = -1;
  return fd;
}

void RemoveLeftoverTemps(const std::string& path) {
  std::string folder, name;
  Split(path, folder, name);
  const std::string prefix = name + kTempInfix;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), last; !ec && it != last;
       it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) continue;
    long long pid = 0;
    const char* digits = entry.c_str() + prefix.size();
    const auto [end, err] = std::from_chars(digits, entry.c_str() + entry.size(), pid);
    if (err != std::errc() || *end != '\0' || pid <= 0 || pid > std::numeric_limits<pid_t>::max()) {
      continue;
    }
    if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(dir, entry.c_str(), 0);
  }
  ::close(dir);
}

}  // namespace kolvane
