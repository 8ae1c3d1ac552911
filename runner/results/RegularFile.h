// Files the runner reads or writes are regular files, checked on the descriptor: a FIFO or a
// device in their place would hang the run or feed it endless bytes.
#pragma once

#include <ext/stdio_filebuf.h>
#include <sys/types.h>

#include <istream>
#include <memory>
#include <string>

namespace kolvane::runner {

// Opens `path` with `flags` (O_CLOEXEC added) without blocking on a FIFO, and keeps the
// descriptor only for a regular file. -1 with `error` ("is not a regular file", "is a
// symlink" under O_NOFOLLOW, or the system's reason) and errno set otherwise.
int OpenRegular(const std::string& path, int flags, mode_t mode, std::string& error);
// The same relative to the folder open at `dirFd`.
int OpenRegularAt(int dirFd, const std::string& name, int flags, mode_t mode, std::string& error);

// A regular file read as a stream; failed, with problem() saying why, when it is not one or
// cannot be opened.
class RegularInput : public std::istream {
 public:
  explicit RegularInput(const std::string& path);
  ~RegularInput() override;
  RegularInput(const RegularInput&) = delete;
  RegularInput& operator=(const RegularInput&) = delete;

  const std::string& problem() const { return m_problem; }

 private:
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> m_buf;
  std::string m_problem;
};

}  // namespace kolvane::runner
