/*
 * Gathers an engine's error output on a background thread while the referee goes on with other
 * work. Open makes the pipe and an eventfd and starts the thread; Finish signals the eventfd,
 * joins the thread and hands over the text. The text and the drop count have no lock: the thread
 * alone touches them until the join.
 */
#include "engine/ErrorCapture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/WriteAll.h"

namespace kolvane {
namespace {

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ErrorCapture::~ErrorCapture() { Finish(); }

std::string DroppedNote(std::size_t bytes) {
  return "\n[... " + std::to_string(bytes) + " more bytes dropped]\n";
}

bool ErrorCapture::Open() {
  if (IsOpen()) return true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Only the read end is non-blocking: the last reads after a stop must end with EAGAIN on an
  // empty pipe, while the writer still has an ordinary blocking one.
  if (m_stopFd < 0 || ::fcntl(fds[0], F_SETFL, O_NONBLOCK) != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    CloseFd(m_stopFd);
    return false;
  }
  m_readFd = fds[0];
  m_writeFd = fds[1];
  try {
    m_worker = std::thread([this] { Collect(); });
  } catch (...) {
    CloseFd(m_readFd);
    CloseFd(m_writeFd);
    CloseFd(m_stopFd);
    return false;
  }
  return true;
}

void ErrorCapture::CloseWriteEnd() { CloseFd(m_writeFd); }

void ErrorCapture::Collect() {
  char buffer[4096];
  bool stopping = false;
  // Once stopping, what a helper the engine left still writes is not waited for.
  int readsLeft = 64;
  for (;;) {
    // Up to 64 passes of 4096 bytes, 256 KiB, so a process that keeps writing cannot hold Finish
    // back.
    if (stopping && readsLeft-- == 0) return;
    if (!stopping) {
      pollfd fds[2] = {{m_readFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      stopping = (fds[1].revents & POLLIN) != 0;
    }
    const ssize_t n = ::read(m_readFd, buffer, sizeof buffer);
    if (n == 0) return;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Stopping: all that was written before is taken. Else a spurious wake.
      if (errno == EAGAIN && !stopping) continue;
      return;
    }
    const std::size_t got = static_cast<std::size_t>(n);
    // The text never outgrows kMaxBytes, so this cannot wrap. With 1048000 bytes held and 4096
    // read, room is 576: 576 are kept and 3520 counted as dropped.
    const std::size_t room = kMaxBytes - m_text.size();
    const std::size_t kept = got < room ? got : room;
    m_text.append(buffer, kept);
    m_dropped += got - kept;
  }
}

std::string ErrorCapture::Finish() {
  CloseWriteEnd();
  if (m_worker.joinable()) {
    const std::uint64_t one = 1;
    while (::write(m_stopFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    // Must come before the descriptors are closed and the text is moved, as the thread uses them
    // all.
    m_worker.join();
  }
  CloseFd(m_readFd);
  CloseFd(m_stopFd);
  std::string text = std::move(m_text);
  if (m_dropped > 0) text += DroppedNote(m_dropped);
  m_text.clear();
  m_dropped = 0;
  return text;
}

bool WriteErrorFile(const std::string& path, const std::string& text, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  if (!WriteAll(fd, text)) {
    error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace kolvane
