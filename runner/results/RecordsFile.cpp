#include "runner/results/RecordsFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <unordered_map>

namespace kolvane::runner {

bool RepairRecords(const std::string& path, const std::function<bool(const RecordedGame&)>& keep,
                   int& dropped, std::string& error) {
  dropped = 0;
  std::unordered_map<int, long> last;  // game -> its line that stays
  long lines = 0;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;  // nothing yet
    for (std::string line; std::getline(in, line);) {
      ++lines;
      RecordedGame g;
      std::string why;
      if (in.eof()) break;  // no line feed: cut short
      if (ParseRecordLine(line, g, why) && keep(g)) last[g.index] = lines;
    }
  }
  if (static_cast<long>(last.size()) == lines) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // Whole, every line kept: nothing to write back.
    if (in && in.tellg() > 0) {
      in.seekg(-1, std::ios::end);
      if (in.get() == '\n') return true;
    } else {
      return true;
    }
  }
  const std::string temp = path + ".tmp." + std::to_string(::getpid());
  {
    std::ifstream in(path, std::ios::binary);
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    long number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      if (in.eof()) break;
      RecordedGame g;
      std::string why;
      const bool stays = ParseRecordLine(line, g, why) && last.count(g.index) > 0 &&
                         last[g.index] == number;
      if (stays) {
        out << line << '\n';
      }
    }
    dropped = static_cast<int>(lines - static_cast<long>(last.size()));
    out.flush();
    if (!out || in.bad()) {
      error = std::strerror(errno != 0 ? errno : EIO);
      ::unlink(temp.c_str());
      return false;
    }
  }
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!synced || ::rename(temp.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno != 0 ? errno : EIO);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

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
