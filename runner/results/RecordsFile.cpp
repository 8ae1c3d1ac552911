#include "runner/results/RecordsFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace kolvane::runner {

RecordsWriter::~RecordsWriter() {
  if (m_fd >= 0) ::close(m_fd);
}

bool RecordsWriter::Open(const std::string& path, bool append, std::string& error) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
  return true;
}

bool RecordsWriter::Write(const RecordedGame& game) {
  const std::string line = FormatRecordLine(game) + "\n";
  std::lock_guard lock(m_mutex);
  if (m_fd < 0) return false;
  // Unbuffered: the line is in the file when this returns.
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(m_fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace kolvane::runner
