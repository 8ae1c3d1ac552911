/*
 * Prepares and times a floor run: BareScriptOf recovers the sent lines from a match log,
 * WriteTranscript stores them as text, and RunFloors starts the floor processes, releases them
 * together and reads their times from their output. The order of a script matters, since the side
 * of a GO, RESULT or END line follows from its place in the log.
 */
#include "bench/runner/BareExchange.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "match/MatchLog.h"
#include "match/Messages.h"

extern char** environ;

namespace kolvane::runner {

std::vector<BareLine> BareScriptOf(const std::string& logPath) {
  std::ifstream in(logPath, std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The log is searched as GBK bytes, so the UTF-8 message texts are converted before comparing.
  const std::string sent = Utf8ToGbk(msg::kSentPrefix);
  // END lines go to the winner first, and to the first mover first when there is none.
  const Side firstEnd = log.find(Utf8ToGbk(msg::kWins[kSecondMover])) != std::string::npos
                            ? kSecondMover
                            : kFirstMover;
  std::vector<BareLine> script;
  int handshakes = 0, gos = 0, ends = 0;
  Side lastGo = kFirstMover;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find("\r\n", at);
    if (end == std::string::npos) end = log.size();
    const std::string_view line = std::string_view(log).substr(at, end - at);
    at = end + 2;
    if (!line.starts_with(sent)) continue;
    const std::string text = std::string(line.substr(sent.size())) + "\n";
    // The referee's order: each side's two handshake lines, then GO and RESULT to the mover.
    if (text.starts_with("INFORMATION") || text.starts_with("START")) {
      // Integer division pairs the lines: counts 0 and 1 give side 0, counts 2 and 3 give side 1.
      script.push_back({handshakes++ / 2, text, true});
    } else if (text.starts_with("GO")) {
      // Kept because a RESULT line names no side: it belongs to the mover of the GO before it.
      lastGo = gos++ % 2;
      script.push_back({lastGo, text, true});
    } else if (text.starts_with("RESULT")) {
      script.push_back({lastGo, text, false});
    } else if (text.starts_with("END") && ends < 2) {
      // A third END line falls through to the else and empties the whole script.
      script.push_back({ends++ == 0 ? firstEnd : 1 - firstEnd, text, false});
    } else {
      return {};
    }
  }
  return script;
}

bool WriteTranscript(const std::vector<BareLine>& script, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const BareLine& line : script) {
    out << line.side << ' ' << (line.reply ? 1 : 0) << ' ' << line.text;
  }
  return static_cast<bool>(out.flush());
}

bool RunFloors(const std::string& program, const std::vector<FloorProcess>& processes,
               double& seconds) {
  struct Running {
    pid_t pid = -1;
    int go = -1;      // its standard input: closed to let it start
    int report = -1;  // its standard output
  };
  std::vector<Running> running;
  bool ok = true;
  for (const FloorProcess& p : processes) {
    int in[2], out[2];
    // Those started already are released, drained and reaped below.
    if (::pipe2(in, O_CLOEXEC) != 0) {
      ok = false;
      break;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      ok = false;
      break;
    }
    std::vector<std::string> words = {program};
    words.insert(words.end(), p.args.begin(), p.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    Running r;
    // A failed spawn is still recorded below, so that the loops after this one close its two pipe
    // ends.
    if (::posix_spawn(&r.pid, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) {
      r.pid = -1;
      ok = false;
    }
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    r.go = in[1];
    r.report = out[0];
    running.push_back(r);
    if (!ok) break;
  }
  // End of file on its input is what lets a child start. O_CLOEXEC on the pipes keeps later
  // children from inheriting these write ends, which would hold back the release.
  for (Running& r : running) ::close(r.go);
  double first = 1e300, last = -1e300;
  for (std::size_t i = 0; i < running.size(); ++i) {
    Running& r = running[i];
    std::string text;
    char buffer[256];
    // Read to end of file before waiting, so that a child never blocks on a full pipe while this
    // process waits for its exit.
    for (ssize_t n; (n = ::read(r.report, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(r.report);
    int status = 0;
    if (r.pid > 0) {
      while (::waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    double a = 0, b = 0;
    const int figures = std::sscanf(text.c_str(), "%lf %lf", &a, &b);
    if (r.pid <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || figures < 1) ok = false;
    if (figures == 1) {
      // One figure is seconds per game: 0.002 with 500 games becomes a span from 0 to 1.
      b = a * processes[i].games;
      a = 0;
    }
    first = std::min(first, a);
    last = std::max(last, b);
  }
  // The overall span, not a sum: runs of 10.0 to 14.0 and 10.1 to 14.5 give 4.5. Use it only when
  // the result is true, as a child without figures counts as 0 here.
  seconds = last - first;
  return ok && !running.empty();
}

}  // namespace kolvane::runner
