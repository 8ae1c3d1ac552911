// What a finished match tells its caller beyond the verdict: whose fault a failure was,
// whether the culprit's engine had exited.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "MatchSupport.h"

namespace kolvane::test {
namespace {

using Lines = std::vector<std::string>;

// Lowers the descriptor limit so that one more descriptor can be opened: enough for the
// log, too few for a pipe.
class OneFreeDescriptor {
 public:
  OneFreeDescriptor() {
    getrlimit(RLIMIT_NOFILE, &m_saved);
    rlimit tight = m_saved;
    for (rlim_t n = 1; n < m_saved.rlim_cur; ++n) {
      int free = 0;
      for (int fd = 0; fd < static_cast<int>(n); ++fd) free += fcntl(fd, F_GETFD) < 0;
      if (free == 1) {
        tight.rlim_cur = n;
        break;
      }
    }
    setrlimit(RLIMIT_NOFILE, &tight);
  }
  ~OneFreeDescriptor() { setrlimit(RLIMIT_NOFILE, &m_saved); }

 private:
  rlimit m_saved{};
};

TEST(MatchOutcome, EngineFaultsAreToldFromTheReferees) {
  struct Case {
    const char* what;
    std::string engine;
    bool starved;  // the referee runs out of descriptors
    std::string firstBox;
    bool runnerFault;
  };
  const Case cases[] = {
      {"engine file missing", "/nonexistent/engine", false, "创建子进程失败！", false},
      {"engine exits at once", FIXTURE_EXIT, false, "", false},
      {"no descriptors for the pipes", FIXTURE_SCRIPTED, true, "创建匿名管道失败！", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.Players(kPlayerAI, c.engine, kPlayerHuman, "");
    if (c.starved) {
      OneFreeDescriptor limit;
      h.view->OnStartMatch();
    } else {
      h.view->OnStartMatch();
    }
    const MatchOutcome& o = h.view->m_lastOutcome;
    EXPECT_EQ(o.reason, EndReason::kLayoutRefused);
    EXPECT_EQ(o.culprit, 0);
    EXPECT_TRUE(o.engineSilent);
    EXPECT_TRUE(o.engineExited);  // no process of it is running
    EXPECT_EQ(o.runnerFault, c.runnerFault);
    EXPECT_FALSE(o.logMissing);
    ASSERT_FALSE(h.platform.boxes.empty());
    if (!c.firstBox.empty()) {
      EXPECT_EQ(h.platform.boxes.front(), c.firstBox);
    }
    EXPECT_EQ(h.platform.boxes.back(), "先手布局出错 比赛无法进行");
  }
}

}  // namespace
}  // namespace kolvane::test
