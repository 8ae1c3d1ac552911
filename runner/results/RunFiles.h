// The files one run writes (results file, its journal and lock, records, page, logs folder),
// known by what they are: each one open, compared with the others by device and inode, so that
// no two of them are one file under two names (a symlink, a hard link, the same path twice).
// A symlink in place of any of them is refused, never followed, and so is what is not a
// regular file (a folder for the logs). Nothing is created, emptied or written here: a file
// not there yet is known by its folder and its name.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "runner/results/RunSettings.h"

namespace kolvane::runner {

class RunFiles {
 public:
  RunFiles() = default;
  ~RunFiles();
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  // Checks every file of `run` and takes the lock on the records file that is there, so that a
  // second runner writing the same records (through a copy of the results file) is refused.
  // False with the whole message in `error`.
  bool Open(const RunSettings& run, std::string& error);

  // The records file, for appending (emptied when `fresh`) and locked; the descriptor is the
  // caller's. -1 with `error` when it cannot be opened or another runner holds it.
  int OpenRecords(bool fresh, std::string& error);

 private:
  struct Entry {
    std::string role;  // as the messages name it
    std::string path;
    bool exists = false;
    dev_t dev = 0;  // of the file, or of its folder while it is not there
    ino_t ino = 0;
    std::string name;  // in its folder, while it is not there
  };

  bool Add(const std::string& role, const std::string& path, bool folder, std::string& error);
  bool LockRecords(int fd, std::string& error);

  std::vector<Entry> m_entries;
  std::string m_recordsPath;
  int m_recordsFd = -1;  // locked while the run lasts
};

}  // namespace kolvane::runner
