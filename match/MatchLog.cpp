#include "match/MatchLog.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/Utf8.h"
#include "base/WriteAll.h"
#include "match/SystemError.h"

namespace kolvane {

namespace {

// This thread's converter from UTF-8 to GBK, opened once: opening one costs more than all the
// conversions of a match. Null when the system has none.
iconv_t GbkConverter() {
  struct Held {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    ~Held() {
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
  };
  thread_local const Held held;
  return held.cd == reinterpret_cast<iconv_t>(-1) ? nullptr : held.cd;
}

// Appends `text` in GBK; bytes that are not UTF-8, and characters GBK lacks, as they are.
void AppendRunInGbk(std::string& out, std::string_view text) {
  iconv_t cd = GbkConverter();
  if (cd == nullptr) {
    out += text;
    return;
  }
  // GBK takes no more bytes than UTF-8 for any character, so room for the input at the end of
  // `out` lets iconv convert it in one call. Small chunks made glibc redo its internal step for
  // each of them, which for a long match's log cost more than all the judging of its moves.
  std::size_t at = out.size();
  out.resize(at + text.size());
  while (!text.empty()) {
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* to = out.data() + at;
    std::size_t room = out.size() - at;
    const std::size_t rc = iconv(cd, &in, &inLeft, &to, &room);
    const int err = errno;
    at = static_cast<std::size_t>(to - out.data());
    text.remove_prefix(text.size() - inLeft);
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (err == E2BIG) {
      out.resize(out.size() + text.size() + 16);
      continue;
    }
    // Invalid or unconvertible: the original bytes, a whole character where it is one.
    const std::size_t keep =
        err == EINVAL ? text.size() : std::max<std::size_t>(1, utf8::CharAt(text));
    out.replace(at, keep, text.data(), keep);
    at += keep;
    text.remove_prefix(keep);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(at);
}

constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t kLowBits = 0x0101010101010101ull;

// The bytes of `word` that are zero, each marked by its high bit.
constexpr uint64_t ZeroBytes(uint64_t word) { return (word - kLowBits) & ~word & kHighBits; }

// The first byte that `mask` marks in the word at `i`: on a little-endian machine the word's
// low byte is the first in memory. Elsewhere the loops below go on byte by byte instead.
constexpr bool kLittle = std::endian::native == std::endian::little;
std::size_t FirstMarked(std::size_t i, uint64_t mask) {
  return i + static_cast<std::size_t>(std::countr_zero(mask) / 8);
}

// Length of the run at the start of `s` that holds no line feed and, when `asciiOnly`, no
// byte outside ASCII; eight bytes at a time. The lowest byte ZeroBytes marks is always a true
// zero (only bytes above one can be marked falsely), so the first marked byte is exact.
std::size_t PlainLength(std::string_view s, bool asciiOnly) {
  std::size_t i = 0;
  for (uint64_t word; i + 8 <= s.size(); i += 8) {
    std::memcpy(&word, s.data() + i, 8);
    const uint64_t stop = ZeroBytes(word ^ ('\n' * kLowBits)) | (asciiOnly ? word & kHighBits : 0);
    if (stop != 0) {
      if constexpr (kLittle) return FirstMarked(i, stop);
      break;
    }
  }
  while (i < s.size() && s[i] != '\n' && (!asciiOnly || static_cast<unsigned char>(s[i]) < 0x80))
    ++i;
  return i;
}

// Length of the run at the start of `s` of bytes outside ASCII.
std::size_t OtherLength(std::string_view s) {
  std::size_t i = 0;
  for (uint64_t word; i + 8 <= s.size(); i += 8) {
    std::memcpy(&word, s.data() + i, 8);
    if (const uint64_t stop = ~word & kHighBits; stop != 0) {
      if constexpr (kLittle) return FirstMarked(i, stop);
      break;
    }
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x80) ++i;
  return i;
}

// Appends `text` with each line feed as CR LF, in GBK or as it is. ASCII is the same in GBK,
// and no UTF-8 sequence holds an ASCII byte: only the runs of other bytes are converted.
void AppendLines(std::string& out, std::string_view text, bool toGbk) {
  while (!text.empty()) {
    const std::size_t plain = PlainLength(text, toGbk);
    out.append(text.data(), plain);
    text.remove_prefix(plain);
    if (text.empty()) return;
    if (text[0] == '\n') {
      out += "\r\n";
      text.remove_prefix(1);
      continue;
    }
    const std::size_t other = OtherLength(text);
    AppendRunInGbk(out, text.substr(0, other));
    text.remove_prefix(other);
  }
}

bool SpanBefore(const RawSpan& a, const RawSpan& b) {
  return a.entry != b.entry ? a.entry < b.entry : a.begin < b.begin;
}

}  // namespace

std::string Utf8ToGbk(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t ascii = 0;
    while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
    out.append(text.data(), ascii);
    text.remove_prefix(ascii);
    if (text.empty()) break;
    const std::size_t other = OtherLength(text);
    AppendRunInGbk(out, text.substr(0, other));
    text.remove_prefix(other);
  }
  return out;
}

std::string LogFileName(const std::tm& local) {
  char name[128];
  std::snprintf(name, sizeof name, "%d年%d月%d日%d时%d分%d秒.log", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return name;
}

std::string FormatLog(const std::vector<std::string>& entries, const std::vector<RawSpan>& raw) {
  // Each piece on its own: the conversion works run by run, and every seam between the
  // referee's text and an engine's bytes, like every line end, falls on plain ASCII.
  // The view records them in order; only spans given otherwise are sorted, in a copy.
  std::vector<RawSpan> sorted;
  if (!std::is_sorted(raw.begin(), raw.end(), SpanBefore)) {
    sorted = raw;
    std::sort(sorted.begin(), sorted.end(), SpanBefore);
  }
  const std::vector<RawSpan>& spans = sorted.empty() ? raw : sorted;
  std::size_t size = 0;
  for (const std::string& entry : entries) size += entry.size() + 4;
  std::string text;
  text.reserve(size);
  auto span = spans.begin();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string_view entry = entries[i];
    std::size_t pos = 0;
    for (; span != spans.end() && span->entry <= i; ++span) {
      if (span->entry < i || span->begin < pos || span->begin >= entry.size()) continue;
      AppendLines(text, entry.substr(pos, span->begin - pos), true);
      const std::string_view bytes = entry.substr(span->begin, span->size);
      AppendLines(text, bytes, false);
      pos = span->begin + bytes.size();
    }
    AppendLines(text, entry.substr(pos), true);
    text += "\r\n";
  }
  return text;
}

bool WriteLogFile(const LogOptions& options, const std::tm& local,
                  const std::vector<std::string>& entries, std::string& path, std::string& error,
                  const std::vector<RawSpan>& raw) {
  if (options.off) {
    path.clear();
    return true;
  }
  const std::string name = options.stem.empty() ? LogFileName(local) : options.stem + ".log";
  std::string base = options.dir.empty() ? name : options.dir + "/" + name;
  // Named absolutely, so a record that names it still finds it from any directory.
  if (base.front() != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) base = std::string(cwd) + "/" + base;
  }
  int fd = -1;
  bool created = true;
  path = base;
  if (!options.uniqueNames) {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
      created = false;
      fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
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
    error = SystemErrorText(errno);
    return false;
  }

  // What was there before, so that a failed append can be taken back.
  struct stat before {};
  if (!created && fstat(fd, &before) != 0) before.st_size = -1;

  // One write, so logs of games that end together never interleave.
  const std::string content = FormatLog(entries, raw);
  bool ok = WriteAll(fd, content);
  if (!ok) error = SystemErrorText(errno);
  if (!ok && !created && before.st_size >= 0) {
    // Best effort: the old content stays, the partial append goes.
    (void)!ftruncate(fd, before.st_size);
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    error = SystemErrorText(errno);
  }
  // A file this call made and could not fill is not left behind empty or cut.
  if (!ok && created) unlink(path.c_str());
  return ok;
}

}  // namespace kolvane
