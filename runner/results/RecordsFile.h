// The game record file: one line per finished game, written and flushed as each game ends,
// from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "match/GameRecordFile.h"

namespace kolvane::runner {

// Brings a records file back in line with the results on file before a resumed run appends
// to it: of each game only its last whole line that `keep` accepts stays, in file order; a
// last line cut short by a kill or a full disk goes, and so do lines of games the results do
// not hold with that result. `dropped` counts the lines that went. False with `error` when the
// file cannot be read or written back; it is then left as it was.
bool RepairRecords(const std::string& path, const std::function<bool(const RecordedGame&)>& keep,
                   int& dropped, std::string& error);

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
