// An engine the runner may not signal (set-user-ID root, the runner an ordinary user): the
// game ends in bounded time, and its line and record say the engine was left running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "LiveProcess.h"
#include "TestSupport.h"

namespace kolvane::test {
namespace {

TEST(UnkillableEngine, IsLeftRunningAndSaidSoWithoutHangingTheRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a set-user-ID program";
  TempDir dir;
  struct statvfs fs {};
  if (statvfs(dir.path().c_str(), &fs) == 0 && (fs.f_flag & ST_NOSUID) != 0) {
    GTEST_SKIP() << "the temporary folder is mounted nosuid";
  }
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string engine = CopyProgram(dir, FIXTURE_ROOTSELF, "rootself");
  ASSERT_EQ(chown(engine.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(engine.c_str(), 04755), 0);
  const std::string jsonPath = (dir / "r.json").string();
  // The runner as the user nobody.
  const ProcessResult r = RunProcess(
      {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", kMatch, "--first",
       kChess, "--second", engine, "--log-dir", dir.str(), "--json", jsonPath, "--verbose"},
      {}, 60);
  // A run of another user (root here) leaves alone what the gone run of nobody left, even
  // what became root: it is not that run's to end.
  const ProcessResult other = RunMatch(
      {"--first", kChess, "--second", kChess, "--games", "2", "--limit", "10", "--no-logs"});
  EXPECT_EQ(other.exitCode, 0) << other.err;
  const std::vector<pid_t> left = ProcessesOf(engine);
  for (pid_t pid : left) kill(pid, SIGKILL);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The game's engine; the probe start of the option check may have left one too.
  EXPECT_GE(left.size(), 1u);
  EXPECT_NE(r.err.find(", an engine could not be stopped and was left running, log "),
            std::string::npos)
      << r.err;
  ASSERT_EQ(ParseGameLines(r.err).size(), 1u) << r.err;
  const nlohmann::json report = nlohmann::json::parse(ReadFile(jsonPath), nullptr, false);
  ASSERT_FALSE(report.is_discarded());
  EXPECT_EQ(report["records"][0]["engine_left_running"], true);
  EXPECT_TRUE(WaitUntilGone(engine, 5).empty());
}

}  // namespace
}  // namespace kolvane::test
