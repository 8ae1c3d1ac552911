// The match log: one file per match end, named after the local time, in GBK with CR LF.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace kolvane {

// UTF-8 to GBK; bytes that are not valid UTF-8, or characters GBK lacks, pass through unchanged.
std::string Utf8ToGbk(std::string_view text);

// "%d年%d月%d日%d时%d分%d秒.log" (UTF-8) for the given local time.
std::string LogFileName(const std::tm& local);

// Every entry followed by a line end, each line feed written as CR LF, in GBK.
std::string FormatLog(const std::vector<std::string>& entries);

// Appends the formatted entries to `dir`/name (dir empty: the current directory) in one write.
// With `unique`, a name already taken gets a "-2", "-3"... suffix instead of being appended to.
// Returns false with `error` set when the file cannot be created or written.
bool WriteLogFile(const std::string& dir, const std::tm& local, bool unique,
                  const std::vector<std::string>& entries, std::string& path, std::string& error);

}  // namespace kolvane
