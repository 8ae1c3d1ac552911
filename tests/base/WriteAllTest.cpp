// The one loop every writer uses: all of a buffer, whatever the descriptor, or errno says why not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "base/WriteAll.h"

namespace kolvane {
namespace {

// Many times what a pipe holds, into a pipe that does not block: the writer waits for the
// reader instead of giving up when the pipe is full.
TEST(WriteAll, WritesEveryByteIntoAPipeThatDoesNotBlock) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  std::string bytes(4 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  std::string got;
  std::thread reader([&] {
    char buffer[1000];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
      got.append(buffer, static_cast<std::size_t>(n));
    }
  });
  EXPECT_TRUE(WriteAll(fds[1], bytes)) << std::strerror(errno);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_TRUE(got == bytes) << got.size() << " of " << bytes.size() << " bytes";
}

TEST(WriteAll, SaysWhyAWriteFailed) {
  struct sigaction ignore {}, before{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
  int gone[2];
  ASSERT_EQ(::pipe2(gone, O_CLOEXEC), 0);
  ::close(gone[0]);
  const struct {
    const char* what;
    int fd;
    int err;
  } cases[] = {
      {"a full disk", ::open("/dev/full", O_WRONLY | O_CLOEXEC), ENOSPC},
      {"a reader that has gone", gone[1], EPIPE},
      {"a file open for reading", ::open("/dev/null", O_RDONLY | O_CLOEXEC), EBADF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(c.fd, 0);
    errno = 0;
    EXPECT_FALSE(WriteAll(c.fd, std::string(100000, 'x')));
    EXPECT_EQ(errno, c.err) << std::strerror(errno);
    ::close(c.fd);
  }
  ::sigaction(SIGPIPE, &before, nullptr);
}

}  // namespace
}  // namespace kolvane
