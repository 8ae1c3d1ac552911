#include "match/MatchLog.h"

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kolvane {

namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 if it is not one.
std::size_t Utf8SequenceLength(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len = b0 < 0x80           ? 1
                    : (b0 >> 5) == 0x6  ? 2
                    : (b0 >> 4) == 0xE  ? 3
                    : (b0 >> 3) == 0x1E ? 4
                                        : 0;
  if (len == 0 || len > s.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0;
  }
  return len;
}

}  // namespace

std::string Utf8ToGbk(std::string_view text) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);

  // GBK takes no more bytes than UTF-8 for any character, so a buffer the size of the input
  // lets iconv run once. Small chunks made glibc redo its internal step for each of them,
  // which for a long match's log cost more than all the judging of its moves.
  std::string out;
  out.reserve(text.size());
  std::string buffer(text.size() + 16, '\0');
  while (!text.empty()) {
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    const int err = errno;
    out.append(buffer.data(), outPtr - buffer.data());
    text.remove_prefix(text.size() - inLeft);
    if (rc != static_cast<std::size_t>(-1) || err == E2BIG) continue;
    // Invalid or unconvertible input: keep the original bytes, a whole character where valid.
    const std::size_t keep =
        err == EINVAL ? text.size() : std::max<std::size_t>(1, Utf8SequenceLength(text));
    out.append(text.substr(0, keep));
    text.remove_prefix(keep);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

std::string LogFileName(const std::tm& local) {
  char name[128];
  std::snprintf(name, sizeof name, "%d年%d月%d日%d时%d分%d秒.log", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return name;
}

std::string FormatLog(const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& entry : entries) {
    for (char ch : entry) {
      if (ch == '\n') text += '\r';
      text += ch;
    }
    text += "\r\n";
  }
  return Utf8ToGbk(text);
}

bool WriteLogFile(const LogOptions& options, const std::tm& local,
                  const std::vector<std::string>& entries, std::string& path, std::string& error) {
  const std::string name = LogFileName(local);
  const std::string base = options.dir.empty() ? name : options.dir + "/" + name;
  int fd = -1;
  path = base;
  if (!options.uniqueNames) {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  } else {
    const std::string stem = base.substr(0, base.size() - 4);  // without ".log"
    const std::string tagged = stem + options.tag;
    // Bounded only by what a folder can hold: each try either creates the file or finds it taken.
    for (long n = 0; n < 10000000; ++n) {
      if (n == 1 && options.tag.empty()) continue;
      path = n == 0 ? base : n == 1 ? tagged + ".log" : tagged + "-" + std::to_string(n) + ".log";
      fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0 || errno != EEXIST) break;
    }
  }
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }

  // One write, so logs of games that end together never interleave.
  const std::string content = FormatLog(entries);
  std::size_t done = 0;
  bool ok = true;
  while (done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      error = std::strerror(n < 0 ? errno : EIO);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    error = std::strerror(errno);
  }
  return ok;
}

}  // namespace kolvane
