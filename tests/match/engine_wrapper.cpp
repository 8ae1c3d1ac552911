// Engine wrapper for match tests. The referee starts it under a per-test name (a symlink to
// this program) with no arguments, so everything it needs comes from "<name>.env": KEY=VALUE
// lines that become its environment. ENGINE names the real engine program.
//
// Without RECORD in the environment it simply becomes ENGINE. With RECORD set it stays in
// front of the engine and appends every byte the referee writes to "<name>.in"; the engine
// alone holds the referee's output pipe, and the wrapper ends when the engine does, so the
// referee sees an exited engine as it would without the wrapper.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void LoadEnvironment(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return;
  char line[4096];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    setenv(text.substr(0, eq).c_str(), text.substr(eq + 1).c_str(), 1);
  }
  std::fclose(file);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int, char** argv) {
  const std::string self = argv[0];
  LoadEnvironment(self + ".env");
  const char* engine = std::getenv("ENGINE");
  if (engine == nullptr) return 2;
  char* engineArgv[] = {const_cast<char*>(engine), nullptr};
  if (std::getenv("RECORD") == nullptr) {
    execv(engine, engineArgv);
    return 127;
  }

  int toEngine[2];
  if (pipe(toEngine) != 0) return 2;
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    dup2(toEngine[0], STDIN_FILENO);
    close(toEngine[0]);
    close(toEngine[1]);
    execv(engine, engineArgv);
    _exit(127);
  }
  close(toEngine[0]);
  signal(SIGPIPE, SIG_IGN);
  // Let go of the referee's output pipe: only the engine writes there.
  const int devNull = open("/dev/null", O_WRONLY);
  dup2(devNull, STDOUT_FILENO);
  dup2(devNull, STDERR_FILENO);
  close(devNull);

  const int log = open((self + ".in").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  char buffer[4096];
  for (;;) {
    // POLLERR on our write end means the engine has closed its input: it has exited.
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {toEngine[1], 0, 0}};
    const int ready = poll(fds, 2, 60000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (fds[1].revents & (POLLERR | POLLHUP))) break;
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (log >= 0) WriteAll(log, buffer, static_cast<std::size_t>(n));
    if (!WriteAll(toEngine[1], buffer, static_cast<std::size_t>(n))) break;
  }
  if (log >= 0) close(log);
  close(toEngine[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
