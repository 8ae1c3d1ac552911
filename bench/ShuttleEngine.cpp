// A trivial engine for the match benchmark: lays out the standard arrangement and answers
// every GO at once with the same piece shuttling between H0 and the empty camp H1.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace {

bool WriteAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main() {
  std::string pending;
  char buffer[4096];
  bool out = true;
  for (;;) {
    const std::size_t end = pending.find('\n');
    if (end == std::string::npos) {
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;
      pending.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    const std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    std::string_view reply;
    switch (line.empty() ? '\0' : line[0]) {
      case 'I':
        reply = "NAME Shuttle\n";
        break;
      case 'S':
        reply = "ARRAY abccddeeffggghhhiiijjkklj\n";
        break;
      case 'G':
        reply = out ? "BESTMOVE H0H1\n" : "BESTMOVE H1H0\n";
        out = !out;
        break;
      case 'E':
        return 0;
      default:
        continue;  // RESULT wants no reply
    }
    if (!WriteAll(reply)) return 0;
  }
}
