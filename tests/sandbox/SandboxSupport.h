// Helpers of the confinement tests: a listener on 127.0.0.1, the probe engine's results,
// processes it leaves behind, and copies of it in folders of their own.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "confine/Confinement.h"
#include "gtest/gtest.h"

namespace kolvane::test {

// A TCP listener on 127.0.0.1 that counts who connected.
class Listener {
 public:
  Listener();  // aborts when no socket can be had
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int Port() const { return m_port; }
  // Accepts the connections already waiting (the probe connects before it replies).
  int Connections();

 private:
  int m_fd = -1;
  int m_port = 0;
};

// "NAME Probe net=1 read=0" -> {net: "1", read: "0"}; a kind given twice keeps both, in order.
std::multimap<std::string, std::string> Results(const std::string& reply);
std::vector<std::string> All(const std::multimap<std::string, std::string>& results,
                             const std::string& kind);

// Pids of lingering probes left behind with `token`.
std::vector<pid_t> Lingering(const std::string& token);
// Those still there after up to `waitMs`; with `wantGone` it waits for none, else for one.
std::vector<pid_t> LingeringAfter(const std::string& token, int waitMs, bool wantGone);

// A copy of the probe in `folder` (made if needed), as a contest keeps each team's engine;
// the folder and those above it are opened to every user, as the engine user needs.
std::string InstallProbe(const std::filesystem::path& folder, const std::string& name = "probe");

// An engine in `folder` that runs the probe there with `tries` as its arguments: a script,
// since a sandboxed engine gets nothing of the runner's environment (PROBE_TRY included).
std::string ProbeScript(const std::filesystem::path& folder, const std::string& tries);

// Lets every user read and enter `path` and the folders above it.
void OpenToAll(const std::filesystem::path& path);

// `s` as a JSON string, for engines files written by hand.
std::string Quoted(const std::string& s);

// The sandbox as the runner sets it up here: a root runner runs engines as nobody.
Confinement RunnersSandbox();

// Tests that need the sandbox: skipped, with the reason, where it cannot be had.
class SandboxedTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace kolvane::test
