/*
 * Makes sure the files a run writes are distinct files, and holds the records file's lock. Open
 * passes each configured path through Add, which reduces it to a device, an inode and, for a file
 * not there yet, a name, and refuses a match with an earlier entry. It then locks the records file
 * if that exists and keeps the descriptor. OpenRecords comes after Open, which sets the path it
 * uses, and hands out the locked descriptor or locks the file now at that path.
 */
#include "runner/results/RunFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "match/FileReplacement.h"
#include "runner/console/Printable.h"
#include "runner/results/RegularFile.h"
#include "runner/results/ResultsFile.h"

namespace kolvane::runner {

namespace {

std::string Quoted(const std::string& role, const std::string& path) {
  return role + " '" + Printable(path) + "'";
}

}  // namespace

// The descriptor is still here only when OpenRecords did not hand it over; closing it gives up the
// lock.
RunFiles::~RunFiles() {
  if (m_recordsFd >= 0) ::close(m_recordsFd);
}

// Entries are equal when existence, device, inode and name all agree. Two missing files "a.json"
// and "./a.json" share folder and name and are refused; "a.json" and "b.json" share only the
// folder and pass.
bool RunFiles::Add(const std::string& role, const std::string& path, bool folder,
                   std::string& error) {
  Entry e;
  e.role = role;
  e.path = path;
  struct stat st {};
  if (folder) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      error = Quoted(role, path) + " cannot be opened: " + std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return false;
    }
    ::close(fd);
    e.exists = true;
  } else {
    const std::filesystem::path p(path);
    // "out.json" has an empty parent and is looked up in "."; "runs/out.json" in "runs".
    const std::string parent = p.parent_path().empty() ? "." : p.parent_path().string();
    const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
      error = Quoted(role, path) + ": its folder cannot be opened: " + std::strerror(errno);
      return false;
    }
    e.name = p.filename().string();
    std::string why;
    // Looked up through the open folder, so the name and the folder's inode used below belong
    // together.
    const int fd = OpenRegularAt(dir, e.name, O_RDONLY | O_NOFOLLOW, 0, why);
    if (fd >= 0) {
      e.exists = ::fstat(fd, &st) == 0;
      ::close(fd);
    } else if (errno == ENOENT) {
      // For a missing file, st describes the folder instead.
      e.exists = false;
      ::fstat(dir, &st);
    } else {
      ::close(dir);
      error = Quoted(role, path) + " " + why +
              (why == "is a symlink" ? "; give the file itself, not a link to it" : "");
      return false;
    }
    ::close(dir);
  }
  e.dev = st.st_dev;
  e.ino = st.st_ino;
  // An existing file is known by its inode alone, so two hard links with different names still
  // clash.
  if (e.exists) e.name.clear();
  for (const Entry& other : m_entries) {
    // Comparing existence keeps a log folder apart from a missing file inside it: both carry that
    // folder's device and inode.
    if (other.exists == e.exists && other.dev == e.dev && other.ino == e.ino &&
        other.name == e.name) {
      error = Quoted(other.role, other.path) + " and " + Quoted(role, path) +
              " are one file; give each a file of its own";
      return false;
    }
  }
  m_entries.push_back(std::move(e));
  return true;
}

bool RunFiles::LockRecords(int fd, std::string& error) {
  // Does not wait. An flock belongs to the open descriptor, so even this process is refused when
  // it opens the file again and tries to lock it.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  error = errno == EWOULDBLOCK
              ? "another kolvane-match is writing these results (it holds " +
                    Quoted("--records", m_recordsPath) +
                    ", through this results file or a copy or link of it)"
              : Quoted("--records", m_recordsPath) + " cannot be locked: " + std::strerror(errno);
  return false;
}

bool RunFiles::Open(const RunSettings& run, std::string& error) {
  if (!run.jsonPath.empty()) {
    if (!Add("--json", run.jsonPath, false, error) ||
        !Add("the journal of --json", JournalPath(run.jsonPath), false, error) ||
        !Add("the lock of --json", LockPath(run.jsonPath), false, error)) {
      return false;
    }
  }
  if (!run.recordsPath.empty() && !Add("--records", run.recordsPath, false, error)) return false;
  if (!run.htmlPath.empty() && !Add("--html", run.htmlPath, false, error)) return false;
  if (!run.noLogs && !Add("--log-dir", run.logDir, true, error)) return false;
  // Set before LockRecords, whose messages name this path.
  m_recordsPath = run.recordsPath;
  if (m_recordsPath.empty()) return true;
  std::string why;
  // Without O_CREAT, so a missing file stays missing and OpenRecords creates it.
  const int fd = OpenRegular(m_recordsPath, O_WRONLY | O_APPEND | O_NOFOLLOW, 0, why);
  if (fd < 0) {
    if (errno == ENOENT) return true;  // locked once made
    error = Quoted("--records", m_recordsPath) + " cannot be written: " + why;
    return false;
  }
  if (!LockRecords(fd, error)) {
    ::close(fd);
    return false;
  }
  m_recordsFd = fd;
  // Only once the lock is held, when no other runner holding it can be at work on this file.
  RemoveLeftoverTemps(m_recordsPath);
  return true;
}

int RunFiles::OpenRecords(bool fresh, std::string& error) {
  std::string why;
  // Appended to, never written at an offset: after a write cut short by a full disk the
  // file is cut back, and the next line must follow the last whole one.
  const int fd =
      OpenRegular(m_recordsPath, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0644, why);
  if (fd < 0) {
    error = Quoted("--records", m_recordsPath) + " cannot be written: " + why;
    return -1;
  }
  struct stat now {}, held {};
  // The path may name another file than the one Open locked, for instance after a replacement by
  // rename. Then the new file needs a lock of its own, and the old descriptor stays with this
  // object until it is destroyed.
  const bool same = m_recordsFd >= 0 && ::fstat(fd, &now) == 0 &&
                    ::fstat(m_recordsFd, &held) == 0 && now.st_dev == held.st_dev &&
                    now.st_ino == held.st_ino;
  int mine = fd;
  if (same) {
    // The lock is on the descriptor taken first.
    ::close(fd);
    mine = m_recordsFd;
    // Ownership passes to the caller, so the destructor must not close it.
    m_recordsFd = -1;
  } else if (!LockRecords(fd, error)) {
    ::close(fd);
    return -1;
  }
  // Emptied only after locking; O_TRUNC in the open above would wipe a file another runner is
  // still writing.
  if (fresh && ::ftruncate(mine, 0) != 0) {
    error = Quoted("--records", m_recordsPath) + " cannot be emptied: " + std::strerror(errno);
    ::close(mine);
    return -1;
  }
  return mine;
}

}  // namespace kolvane::runner
