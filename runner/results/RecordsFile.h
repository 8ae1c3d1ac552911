// The game record file: one line per finished game, written and flushed as each game ends,
// from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "match/GameRecordFile.h"
#include "runner/results/DelayedSync.h"

namespace kolvane::runner {

class RecordsWriter {
 public:
  // A finished game's line reaches the disk within this, as the journal's does.
  static constexpr int kSyncEveryMs = 1000;

  RecordsWriter() = default;
  ~RecordsWriter();
  RecordsWriter(const RecordsWriter&) = delete;
  RecordsWriter& operator=(const RecordsWriter&) = delete;

  // Creates or empties `path` (appends when `append`); false with `error` when it cannot or
  // it is not a regular file.
  bool Open(const std::string& path, bool append, std::string& error);
  // Takes a descriptor opened for appending (RunFiles::OpenRecords).
  void Adopt(int fd);
  bool IsOpen() const { return m_fd >= 0; }

  // Writes the game's line; false when it could not be written whole.
  bool Write(const RecordedGame& game) { return WriteLine(FormatRecordLine(game)); }
  // The same for a line made already (FormatRecordLine), without its line feed.
  bool WriteLine(const std::string& line);

 private:
  std::mutex m_mutex;
  int m_fd = -1;
  std::uint64_t m_size = 0;  // of the whole lines written
  std::unique_ptr<DelayedSync> m_sync;
};

}  // namespace kolvane::runner
