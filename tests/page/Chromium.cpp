/*
 * Runs a headless browser as a child process and talks to it in JSON messages, each ended by a
 * null byte, over two pipes. Start must succeed first, then Open, which sets the session that page
 * commands carry. Everything goes through Call, which writes one command and reads until the
 * answer with its id arrives, handing other messages to Look. Look updates the load flag and the
 * request list, so these move only while some method is reading. No thread is involved.
 */
#include "Chromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

extern char** environ;

namespace kolvane::test {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Clamps at 0 because poll takes a negative timeout as "wait forever". At 0, Read still hands out
// a message that is already buffered.
int MsLeft(Clock::time_point deadline) {
  return static_cast<int>(std::max<long>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

}  // namespace

// The first executable match in PATH order wins; an unset PATH gives an empty result.
std::string FindChromium() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/chromium";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

bool Chromium::Start(std::string& error) {
  const std::string program = FindChromium();
  if (program.empty()) {
    error = "chromium is not on PATH (bash scripts/deps.sh test installs it)";
    return false;
  }
  // A browser that has died must fail the call, not kill the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  int toBrowser[2], fromBrowser[2];
  // Close-on-exec keeps these descriptors out of the browser; the copies made by dup2 on 3 and 4
  // lose the flag and stay open there.
  if (::pipe2(toBrowser, O_CLOEXEC) != 0) return false;
  if (::pipe2(fromBrowser, O_CLOEXEC) != 0) {
    ::close(toBrowser[0]);
    ::close(toBrowser[1]);
    return false;
  }
  std::vector<std::string> args = {program,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + m_profile.str(),
                                   "--remote-debugging-pipe",
                                   "--window-size=1280,1000"};
  // Chromium refuses to run as root with its sandbox on.
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back("about:blank");
  // Pointers are taken only once args is complete, since a later push_back could move the strings
  // they point into.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The browser reads commands on descriptor 3 and writes answers on 4.
  posix_spawn_file_actions_adddup2(&actions, toBrowser[0], 3);
  posix_spawn_file_actions_adddup2(&actions, fromBrowser[1], 4);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 makes the browser leader of a new group whose id equals m_pid; the destructor's
  // kill(-m_pid) depends on this to reach its helpers.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  const int rc = ::posix_spawn(&m_pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(toBrowser[0]);
  ::close(fromBrowser[1]);
  m_in = toBrowser[1];
  m_out = fromBrowser[0];
  if (rc != 0) {
    // The destructor signals and reaps only when m_pid is positive, so a failed spawn must leave
    // it at -1.
    m_pid = -1;
    error = "chromium cannot be started";
    return false;
  }
  // No page exists yet, so this goes to the browser itself. The command can wait in the pipe while
  // the browser starts up.
  const json version = Call("Browser.getVersion", json::object(), false);
  if (!version.contains("product")) {
    error = "chromium does not answer on its DevTools pipe";
    return false;
  }
  return true;
}

Chromium::~Chromium() {
  if (m_pid > 0) {
    Call("Browser.close", json::object(), false);
    // After the close request the browser gets five seconds to exit, checked every 20 ms, before
    // its whole group is killed.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(-m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        break;
      }
      ::usleep(20000);
    }
    // Helpers of the browser that outlived it.
    ::kill(-m_pid, SIGKILL);
  }
  if (m_in >= 0) ::close(m_in);
  if (m_out >= 0) ::close(m_out);
}

bool Chromium::Read(json& message, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // One read may bring several messages or part of one. With {"id":1}, a null and {"id"
    // buffered, end is 8: the first 8 bytes are parsed, 9 are erased, and the rest waits for more
    // data. Text that does not parse returns false, as a timeout does.
    if (const std::size_t end = m_buffer.find('\0'); end != std::string::npos) {
      message = json::parse(m_buffer.substr(0, end), nullptr, false);
      m_buffer.erase(0, end + 1);
      return !message.is_discarded();
    }
    pollfd p{m_out, POLLIN, 0};
    if (::poll(&p, 1, MsLeft(deadline)) <= 0) return false;
    char chunk[65536];
    const ssize_t n = ::read(m_out, chunk, sizeof chunk);
    if (n <= 0) return false;
    m_buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

void Chromium::Look(const json& event) {
  // Pages opened before this one may still speak; only this page's events count.
  if (event.value("sessionId", "") != m_session) return;
  const std::string method = event.value("method", "");
  if (method == "Network.requestWillBeSent") {
    // Redirects and subresources are listed too, in the order their events are read.
    m_requests.push_back(event["params"]["request"].value("url", ""));
  } else if (method == "Page.loadEventFired") {
    m_loaded = true;
  }
}

json Chromium::Call(const std::string& method, const json& params, bool toPage) {
  if (m_in < 0) return nullptr;
  const int id = m_nextId++;
  json command = {{"id", id}, {"method", method}, {"params", params}};
  // The session id routes the command to the attached page; without it the browser itself answers.
  if (toPage && !m_session.empty()) command["sessionId"] = m_session;
  const std::string bytes = command.dump() + '\0';
  if (::write(m_in, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    return nullptr;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  json message;
  while (Read(message, MsLeft(deadline))) {
    // Ids start at 1 and events carry none, so the default 0 never matches. A late answer to an
    // earlier call fails the test too, and Look ignores it for want of a method.
    if (message.value("id", 0) == id)
      return message.contains("result") ? message["result"] : json();
    Look(message);
  }
  return nullptr;
}

bool Chromium::Open(const std::string& url, std::string& error) {
  const json target = Call("Target.createTarget", {{"url", "about:blank"}}, false);
  if (!target.contains("targetId")) {
    error = "no page could be opened";
    return false;
  }
  // With flatten, page messages travel on the same pipe, marked by a top-level sessionId, which
  // Call and Look rely on.
  const json attached =
      Call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}}, false);
  if (!attached.contains("sessionId")) {
    error = "the page could not be attached";
    return false;
  }
  m_session = attached["sessionId"].get<std::string>();
  Call("Network.enable", json::object());
  Call("Page.enable", json::object());
  // Reset before navigating, because the Call below may already read the new page's requests and
  // even its load event before its own answer.
  m_requests.clear();
  m_loaded = false;
  const json nav = Call("Page.navigate", {{"url", url}});
  if (nav.is_null() || nav.contains("errorText")) {
    error = "navigation failed";
    return false;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  json message;
  while (!m_loaded && Read(message, MsLeft(deadline))) Look(message);
  if (!m_loaded) error = "the page did not load in time";
  return m_loaded;
}

bool Chromium::WaitForLoad(int timeoutMs) {
  // Forgets the load seen by Open, so only a load event read from here on counts.
  m_loaded = false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  json message;
  while (!m_loaded && Read(message, MsLeft(deadline))) Look(message);
  return m_loaded;
}

json Chromium::Eval(const std::string& expression) {
  const json r = Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
  // The outer result is the protocol's answer and the inner one the script's value. A script that
  // throws gives null, and so does one that yields undefined, which has no value field.
  if (!r.contains("result") || r.contains("exceptionDetails")) return nullptr;
  return r["result"].value("value", json());
}

void Chromium::Key(const std::string& key, int modifiers) {
  // Each Call waits for its answer, so the release is sent only after the press was answered. The
  // name serves as both key and code.
  for (const char* type : {"keyDown", "keyUp"}) {
    Call("Input.dispatchKeyEvent",
         {{"type", type}, {"key", key}, {"code", key}, {"modifiers", modifiers}});
  }
}

}  // namespace kolvane::test
