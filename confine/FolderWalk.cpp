#include "confine/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kolvane {

namespace {

// Deeper than any engine's folder; bounds the descriptors a walk holds.
constexpr int kMaxDepth = 64;

std::string Failed(const std::string& what, const std::string& path) {
  return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

// The names in the folder open at `dirfd`, "." and ".." left out.
bool Names(int dirfd, std::vector<std::string>& names) {
  const int copy = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return false;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const bool ok = errno == 0;
  ::closedir(dir);
  return ok;
}

std::string Walk(int dirfd, const struct stat& top, const std::string& path, int depth,
                 const FolderVisit& each) {
  if (depth > kMaxDepth) return path + " lies too deep";
  std::vector<std::string> names;
  if (!Names(dirfd, names)) return Failed("read", path);
  for (const std::string& name : names) {
    const std::string sub = path + "/" + name;
    // O_PATH with O_NOFOLLOW: a link is the link itself, never what it points to.
    const int fd = ::openat(dirfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      return Failed("open", sub);
    }
    struct stat st {};
    std::string problem;
    if (::fstat(fd, &st) != 0) {
      problem = Failed("read", sub);
    } else if (st.st_dev != top.st_dev) {
      // Another mount: not the folder's.
    } else if (S_ISDIR(st.st_mode)) {
      // Opened again to be read; the same folder, or it was swapped meanwhile and is left.
      const int dir = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat again {};
      if (dir >= 0 && ::fstat(dir, &again) == 0 && again.st_dev == st.st_dev &&
          again.st_ino == st.st_ino) {
        problem = each(dir, again, sub);
        if (problem.empty()) problem = Walk(dir, top, sub, depth + 1, each);
      }
      if (dir >= 0) ::close(dir);
    } else {
      problem = each(fd, st, sub);
    }
    ::close(fd);
    if (!problem.empty()) return problem;
  }
  return {};
}

}  // namespace

std::string WalkFolder(const std::string& folder, const FolderVisit& each) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Failed("open", folder);
  struct stat st {};
  std::string problem;
  if (::fstat(fd, &st) != 0) {
    problem = Failed("read", folder);
  } else {
    problem = each(fd, st, folder);
    if (problem.empty()) problem = Walk(fd, st, folder, 0, each);
  }
  ::close(fd);
  return problem;
}

std::string HandFolderOver(const std::string& folder, uid_t uid, gid_t gid,
                           const struct stat* expected) {
  bool top = true;
  return WalkFolder(folder, [&](int fd, const struct stat& st, const std::string& path) {
    if (top && expected != nullptr &&
        (st.st_dev != expected->st_dev || st.st_ino != expected->st_ino)) {
      return path + " is not the folder found when the run started";
    }
    top = false;
    if (S_ISLNK(st.st_mode) || (!S_ISDIR(st.st_mode) && st.st_nlink > 1)) return std::string();
    if (st.st_uid == uid && st.st_gid == gid) return std::string();
    // The very file that was looked at, whatever its name now leads to.
    if (::fchownat(fd, "", uid, gid, AT_EMPTY_PATH) != 0) return Failed("hand over", path);
    return std::string();
  });
}

}  // namespace kolvane
