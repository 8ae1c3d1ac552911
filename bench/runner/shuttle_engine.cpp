// An engine that answers at once and never fights: it moves the piece on its G1 into the
// empty camp H1 and back, so a game lasts exactly as many moves as the no-capture limit.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

bool WriteAll(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main() {
  std::string pending;
  bool out = true;
  char buffer[4096];
  for (;;) {
    std::size_t end;
    while ((end = pending.find('\n')) == std::string::npos) {
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;
      pending.append(buffer, static_cast<std::size_t>(n));
    }
    const char first = pending[0];
    pending.erase(0, end + 1);
    const char* reply = nullptr;
    switch (first) {
      case 'I':
        reply = "NAME Shuttle\n";
        break;
      case 'S':
        reply = "ARRAY abccddeeffggghhhiiijjkklj\n";
        break;
      case 'G':
        reply = out ? "BESTMOVE G1H1\n" : "BESTMOVE H1G1\n";
        out = !out;
        break;
      case 'R':
        break;
      default:  // END, or anything it does not know
        return 0;
    }
    if (reply != nullptr && !WriteAll(reply)) return 0;
  }
}
