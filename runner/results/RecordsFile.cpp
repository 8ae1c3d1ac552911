#include "runner/results/RecordsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <unordered_map>

#include "base/WriteAll.h"
#include "runner/results/RegularFile.h"

namespace kolvane::runner {

RecordsWriter::~RecordsWriter() {
  m_sync.reset();  // before its descriptor goes
  if (m_fd >= 0) ::close(m_fd);
}

bool RecordsWriter::Open(const std::string& path, bool append, std::string& error) {
  // Always appended to: after a write cut short the file is cut back, and a descriptor's
  // own offset would stay past its end.
  const int fd = OpenRegular(path, O_WRONLY | O_CREAT | O_APPEND, 0644, error);
  if (fd < 0) return false;
  if (!append && ::ftruncate(fd, 0) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  Adopt(fd);
  return true;
}

void RecordsWriter::Adopt(int fd) {
  m_sync.reset();
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
  struct stat st {};
  m_size = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  m_sync = std::make_unique<DelayedSync>(m_fd, std::chrono::milliseconds(kSyncEveryMs));
}

bool RecordsWriter::WriteLine(const std::string& text) {
  const std::string line = text + "\n";
  std::lock_guard lock(m_mutex);
  if (m_fd < 0) return false;
  // Unbuffered: the line is in the file when this returns.
  if (!WriteAll(m_fd, line)) {
    // A line cut short (a full disk) would spoil the next one.
    const int saved = errno;
    (void)!::ftruncate(m_fd, static_cast<off_t>(m_size));
    errno = saved;
    return false;
  }
  m_size += line.size();
  if (m_sync) m_sync->Ask();
  return true;
}

}  // namespace kolvane::runner
