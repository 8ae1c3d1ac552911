// The game record file: one line per finished game, written and flushed as each game ends,
// from any thread.
#pragma once

#include <mutex>
#include <string>

#include "match/GameRecordFile.h"

namespace kolvane::runner {

class RecordsWriter {
 public:
  RecordsWriter() = default;
  ~RecordsWriter();
  RecordsWriter(const RecordsWriter&) = delete;
  RecordsWriter& operator=(const RecordsWriter&) = delete;

  // Creates or empties `path` (appends when `append`); false with `error` when it cannot.
  bool Open(const std::string& path, bool append, std::string& error);
  bool IsOpen() const { return m_fd >= 0; }

  // Writes the game's line; false when it could not be written whole.
  bool Write(const RecordedGame& game);

 private:
  std::mutex m_mutex;
  int m_fd = -1;
};

}  // namespace kolvane::runner
