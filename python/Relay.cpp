// The engine program behind which a Python function plays: the referee starts it like any
// engine, and it passes the lines both ways through a local socket to the caller's process.
//   kolvane-relay SOCKET
// Each message from the socket is one reply, written to standard output in one write, so
// the referee reads it as the function gave it. Ends when either side ends.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/WriteAll.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kolvane-relay SOCKET\n");
    return 2;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(argv[1]) >= sizeof address.sun_path) {
    std::fprintf(stderr, "kolvane-relay: socket path too long\n");
    return 2;
  }
  std::strcpy(address.sun_path, argv[1]);
  const int sock = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (sock < 0 || ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "kolvane-relay: cannot reach the caller: %s\n", std::strerror(errno));
    return 1;
  }
  char buffer[4096];
  pollfd fds[2] = {{0, POLLIN, 0}, {sock, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) {
      const ssize_t n = ::read(0, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || ::send(sock, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
    }
    if (fds[1].revents != 0) {
      const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (!kolvane::WriteAll(1, std::string_view(buffer, static_cast<std::size_t>(n)))) break;
    }
  }
  ::close(sock);
  return 0;
}
