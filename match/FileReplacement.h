// A file replaced whole or not at all: written under a temporary name in its own folder,
// brought to the disk, renamed over the file, and the folder brought to the disk so that the
// rename lasts. The folder is opened once and both names are taken relative to it, never
// through a link; a file replaced keeps its permissions.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace kolvane {

class FileReplacement {
 public:
  FileReplacement() = default;
  // An uncommitted temporary is removed; the descriptor is closed unless released.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Opens the folder of `path` and a fresh temporary in it (TempPath), for reading and
  // writing with `flags` (O_APPEND, say). The permissions of a file at `path` are kept; a
  // new one gets `mode` less the umask. False with errno set.
  bool Open(const std::string& path, mode_t mode = 0666, int flags = 0);
  int fd() const { return m_fd; }
  const std::string& tempPath() const { return m_tempPath; }

  // Writes all of `bytes` at the end; false with errno set.
  bool Write(std::string_view bytes);

  // What may be at the path when the temporary takes its place.
  enum class Over {
    kAny,      // whatever is there
    kNothing,  // no file: one put there meanwhile is not ours to replace
    kSame,     // the file of `was` (device and inode), as it was read
  };
  // Syncs the temporary, renames it over the path and syncs the folder. False with errno
  // set, ESTALE when the path holds another file than `over` allows; the temporary is then
  // removed and the path left as it was.
  bool Commit(Over over = Over::kAny, const struct stat* was = nullptr);

  // The descriptor, the file's once committed; the caller's to close.
  int Release();

 private:
  int m_dir = -1;
  int m_fd = -1;
  std::string m_name, m_tempName, m_tempPath;
  bool m_committed = false;
};

// The temporary beside `path` of this process alone, so that a stray second runner never
// writes into ours.
std::string TempPath(const std::string& path);

// Removes the temporaries beside `path` that a process now gone left (TempPath of a process
// that is not running); never one of a process still running.
void RemoveLeftoverTemps(const std::string& path);

}  // namespace kolvane
