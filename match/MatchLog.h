// The match log: one file per match end, named after the local time, in GBK with CR LF.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace kolvane {

// Where and how match logs are written.
struct LogOptions {
  std::string dir;           // empty: the current directory
  bool uniqueNames = false;  // false: append to a same-named file; true: pick a fresh name
  // With uniqueNames: tried first when the plain name is taken ("-g7" gives "…秒-g7.log"),
  // so callers that end many matches a second rarely probe.
  std::string tag;
  // The file's name without ".log", instead of the match's start time (the runner's
  // "game-7-alpha-vs-bravo"); with uniqueNames a taken one gets "-2", "-3", ...
  std::string stem;
  // A match ended by an abort request leaves a log only when this is set.
  bool logOnInterrupt = false;
  bool off = false;  // no log at all (the runner's --no-logs)
};

// Bytes of an entry that came from an engine: written to the log exactly as received.
struct RawSpan {
  std::size_t entry;  // index in the entry list
  std::size_t begin;  // offset in the entry
  std::size_t size;
};

// UTF-8 to GBK; bytes that are not valid UTF-8, or characters GBK lacks, pass through unchanged.
std::string Utf8ToGbk(std::string_view text);

// "%d年%d月%d日%d时%d分%d秒.log" (UTF-8) for the given local time.
std::string LogFileName(const std::tm& local);

// Every entry followed by a line end, each line feed written as CR LF; the referee's text in
// GBK, the `raw` spans as they are.
std::string FormatLog(const std::vector<std::string>& entries,
                      const std::vector<RawSpan>& raw = {});

// Appends the formatted entries to the dated file in one write. With uniqueNames a name
// already taken is never appended to: the tag, then "-2", "-3"... are tried instead.
// Returns false with `error` set when the file cannot be created or written; what this call
// added to the folder is then taken away again. With `options.off` nothing is written, and
// `path` is empty. `path` is the file's absolute name.
bool WriteLogFile(const LogOptions& options, const std::tm& local,
                  const std::vector<std::string>& entries, std::string& path, std::string& error,
                  const std::vector<RawSpan>& raw = {});

}  // namespace kolvane
