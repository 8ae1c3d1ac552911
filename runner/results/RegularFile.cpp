/*
 * Opens a path and hands back its descriptor only once fstat shows a regular file. OpenRegular and
 * RegularInput both end in OpenRegularAt, the stream then reading through the descriptor it
 * returns.
 */
#include "runner/results/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kolvane::runner {

int OpenRegularAt(int dirFd, const std::string& name, int flags, mode_t mode, std::string& error) {
  // O_NONBLOCK lets a FIFO without a writer open for reading at once, to be refused by the type
  // check below.
  const int fd = ::openat(dirFd, name.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0) {
    // A FIFO without a reader refuses a writer at once.
    error = errno == ELOOP && (flags & O_NOFOLLOW) != 0 ? "is a symlink"
            : errno == ENXIO                             ? "is not a regular file"
                                                         : std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file";
    ::close(fd);
    // Set after close, which may change errno; a failed fstat leaves st zeroed and gives EINVAL.
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  // F_SETFL replaces the status flags together, so they are read first to keep O_APPEND.
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int saved = errno;
    error = std::strerror(saved);
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

int OpenRegular(const std::string& path, int flags, mode_t mode, std::string& error) {
  return OpenRegularAt(AT_FDCWD, path, flags, mode, error);
}

RegularInput::RegularInput(const std::string& path) : std::istream(nullptr) {
  const int fd = OpenRegular(path, O_RDONLY, 0, m_problem);
  if (fd < 0) {
    setstate(std::ios::failbit);
    return;
  }
  m_buf = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::in | std::ios::binary);
  // Also clears the badbit that the null buffer set.
  rdbuf(m_buf.get());
}

RegularInput::~RegularInput() = default;  // the buffer closes its descriptor

}  // namespace kolvane::runner
