// A walk through a folder by descriptors: each folder opened relative to its parent with
// O_NOFOLLOW, so that a sub-folder swapped for a link during the walk leads nowhere, and never
// into another mount.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

namespace kolvane {

// Calls `each` for `folder` itself and every file below it, links not followed: `fd` is the
// file opened O_PATH (a folder: O_DIRECTORY), `st` what it is, `path` its name for messages.
// Stops at the first non-empty answer of `each` and returns it; empty when all went through.
using FolderVisit =
    std::function<std::string(int fd, const struct stat& st, const std::string& path)>;
std::string WalkFolder(const std::string& folder, const FolderVisit& each);

// Hands `folder` and everything in it to `uid`:`gid` through WalkFolder: links are left as
// they are, and so are files with more than one name (a hard link may be another's file).
// With `expected`, `folder` must be that folder (device and inode), or nothing is handed over.
std::string HandFolderOver(const std::string& folder, uid_t uid, gid_t gid,
                           const struct stat* expected = nullptr);

}  // namespace kolvane
