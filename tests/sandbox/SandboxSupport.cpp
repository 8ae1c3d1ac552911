/*
 * Installs the probe program in a folder, reads back what it reports, and finds through /proc the
 * processes it leaves running. ProbeScript goes through InstallProbe, which opens the folders to
 * other users before it copies, and LingeringAfter repeats Lingering until its condition or its
 * deadline is met. SandboxedTest asks SandboxProblem about the Confinement that RunnersSandbox
 * also hands to tests, so a skip is judged on the same settings. The helpers share nothing but the
 * file system and the process table; a Listener owns its socket until it is destroyed.
 */
#include "SandboxSupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "TestFiles.h"
#include "confine/Sandbox.h"

namespace kolvane::test {

namespace fs = std::filesystem;

Listener::Listener() {
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port is still 0 here, so bind takes a free one and getsockname has to read back which.
  if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(m_fd, 16) != 0 ||
      ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::abort();
  }
  m_port = ntohs(address.sin_port);
}

Listener::~Listener() { ::close(m_fd); }

int Listener::Connections() {
  int count = 0;
  for (;;) {
    // The socket blocks, so accept is called only once a poll with no wait reports a connection.
    // Each call counts just those not yet accepted.
    pollfd pfd{m_fd, POLLIN, 0};
    if (::poll(&pfd, 1, 0) != 1) return count;
    const int client = ::accept(m_fd, nullptr, nullptr);
    if (client < 0) return count;
    ::close(client);
    ++count;
  }
}

std::multimap<std::string, std::string> Results(const std::string& reply) {
  std::multimap<std::string, std::string> results;
  std::istringstream words(reply);
  for (std::string word; words >> word;) {
    // Splits at the first '=', so "a=b=c" gives a with "b=c"; words without one, such as NAME, are
    // dropped.
    const std::size_t eq = word.find('=');
    if (eq != std::string::npos) results.emplace(word.substr(0, eq), word.substr(eq + 1));
  }
  return results;
}

std::vector<std::string> All(const std::multimap<std::string, std::string>& results,
                             const std::string& kind) {
  std::vector<std::string> values;
  auto [from, to] = results.equal_range(kind);
  for (auto it = from; it != to; ++it) values.push_back(it->second);
  return values;
}

std::vector<pid_t> Lingering(const std::string& token) {
  std::vector<pid_t> pids;
  DIR* proc = ::opendir("/proc");
  while (const dirent* entry = proc != nullptr ? ::readdir(proc) : nullptr) {
    // Names that are not numbers, such as "self", give 0 and are skipped.
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::string cmdline = ReadFile(fs::path("/proc") / entry->d_name / "cmdline");
    // Arguments in cmdline end in NUL; as spaces, "--linger" and its token match as one text. A
    // token also matches longer ones that begin with it.
    for (char& c : cmdline) c = c == '\0' ? ' ' : c;
    if (cmdline.find("--linger " + token) != std::string::npos) pids.push_back(pid);
  }
  if (proc != nullptr) ::closedir(proc);
  return pids;
}

std::vector<pid_t> LingeringAfter(const std::string& token, int waitMs, bool wantGone) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  std::vector<pid_t> pids = Lingering(token);
  while (Clock::now() < deadline && (wantGone ? !pids.empty() : pids.empty())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pids = Lingering(token);
  }
  return pids;
}

void OpenToAll(const fs::path& path) {
  std::error_code ec;
  // Errors land in `ec` and are dropped, so a folder this user may not change is passed over.
  for (fs::path p = fs::absolute(path); p != p.root_path(); p = p.parent_path()) {
    fs::permissions(p, fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::add, ec);
  }
}

std::string ProbeScript(const fs::path& folder, const std::string& tries) {
  const std::string probe = InstallProbe(folder);
  const fs::path script = folder / "engine.sh";
  std::ofstream(script) << "#!/bin/sh\nexec " << probe << " " << tries << "\n";
  // The shell opens the script by name, so others need read as well as execute.
  fs::permissions(script, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  return script.string();
}

std::string InstallProbe(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  OpenToAll(folder);
  const fs::path program = folder / name;
  // Overwriting lets a test install twice in one folder, as ProbeScript may after InstallProbe.
  fs::copy_file(FIXTURE_SANDBOX_PROBE, program, fs::copy_options::overwrite_existing);
  return program.string();
}

std::string Quoted(const std::string& s) { return nlohmann::json(s).dump(); }

Confinement RunnersSandbox() {
  Confinement c;
  c.sandbox = true;
  if (::geteuid() == 0) ResolveEngineUser("", c);
  return c;
}

void SandboxedTest::SetUp() {
  const std::string problem = SandboxProblem(RunnersSandbox());
  if (!problem.empty()) GTEST_SKIP() << "no sandbox on this machine: " << problem;
}

}  // namespace kolvane::test
