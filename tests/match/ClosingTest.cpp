// How a match lets go of its engines: what they started goes with them, a crash is seen
// while a helper holds the pipe, each gets a grace to exit, and an abort ends the match at
// once wherever it waits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "MatchSupport.h"
#include "confine/CgroupHold.h"

namespace kolvane::test {
namespace {

using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

long ElapsedMs(Clock::time_point since) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - since).count();
}

// A scripted engine behind a fixture that first forks a helper holding its pipes.
std::string MakeForking(const Harness& h, const std::string& name, Lines env) {
  env.push_back("FIXTURE_THEN=" FIXTURE_SCRIPTED);
  env.push_back("FIXTURE_HELPER_PIDS=" + h.dir.path() + "/" + name + ".pids");
  env.push_back("FIXTURE_LOG=" + h.In(name));
  return MakeEngine(h.dir.path(), name, FIXTURE_FORKER, env);
}

TEST(MatchClosing, NothingAnEngineStartedOutlivesItsMatch) {
  const int children = CountChildren();
  Harness h;
  h.Players(kPlayerAI, MakeForking(h, "first", {}), kPlayerAI, MakeForking(h, "second", {}));
  h.view->OnStartMatch();  // the first mover's A0A0 is refused
  ASSERT_EQ(h.view->m_lastOutcome.reason, EndReason::kMoveRefused);
  EXPECT_EQ(WaitForEnd(h.In("second")).back(), "END 2");
  for (const char* name : {"first", "second"}) {
    SCOPED_TRACE(name);
    const std::vector<pid_t> helpers = ReadPids(h.dir.path() + "/" + name + ".pids", 1);
    ASSERT_EQ(helpers.size(), 1u);
    EXPECT_TRUE(StopsRunning(helpers[0], FIXTURE_FORKER));
  }
  EXPECT_EQ(CountChildren(), children);
}

// A helper in a session of its own is out of reach of the engine's process group; the
// window's hold (a cgroup per engine) ends it with the match all the same.
TEST(MatchClosing, AHoldEndsAHelperThatLeftTheEnginesSession) {
  if (const std::string p = EngineCgroupProblem(false, false); !p.empty()) {
    GTEST_SKIP() << "no cgroup here: " << p;
  }
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held in a cgroup" : "its process group only (control)");
    Harness h;
    const std::string pids = h.dir.path() + "/helper.pids";
    const std::string first = MakeShellEngine(
        h.dir.path(), "first",
        // setsid, not a group leader here, becomes the helper: $! is its pid throughout.
        "setsid sh -c 'exec sleep 30' </dev/null >/dev/null 2>&1 &\n"
        "echo $! >> " + pids + "\n"
        // On only once the helper has left the engine's session (a bounded wait).
        "n=0; while [ \"$(readlink /proc/$!/exe)\" != /usr/bin/sleep ] && [ $n -lt 500 ]; do\n"
        "  sleep 0.01; n=$((n + 1)); done\n"
        "exec " + MakeScripted(h.dir.path(), "scripted-first") + "\n");
    if (held) {
      for (auto& hold : h.view->m_engineHolds) hold = std::make_unique<CgroupHold>();
    }
    h.Players(kPlayerAI, first, kPlayerAI, MakeScripted(h.dir.path(), "second"));
    h.view->OnStartMatch();
    ASSERT_EQ(h.view->m_lastOutcome.reason, EndReason::kMoveRefused);
    const std::vector<pid_t> helper = ReadPids(pids, 1);
    ASSERT_EQ(helper.size(), 1u);
    // Gone (or a zombie for init to reap) within a bound, or still there.
    auto gone = [](pid_t pid) {
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      do {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat;
        if (!std::getline(in, stat)) return true;
        const std::size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') {
          return true;
        }
        std::this_thread::sleep_for(milliseconds(10));
      } while (Clock::now() < deadline);
      return false;
    };
    if (held) {
      EXPECT_TRUE(gone(helper[0]));
    } else {
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      while (!RunsProgram(helper[0], "/usr/bin/sleep") && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
      }
      EXPECT_TRUE(RunsProgram(helper[0], "/usr/bin/sleep")) << "the helper outlives the match";
      kill(helper[0], SIGKILL);
    }
  }
}

TEST(MatchClosing, EngineThatCrashesWhileAHelperHoldsItsPipeLosesAtOnce) {
  Harness h;
  h.Players(kPlayerAI, MakeForking(h, "first", {"FIXTURE_MODE=crash:1"}), kPlayerAI,
            MakeScripted(h.dir.path(), "second"));
  const auto start = Clock::now();
  h.view->OnStartMatch();
  // The helper lives 30 s and the clock has 1800 s; the crash is seen when it happens.
  EXPECT_LT(ElapsedMs(start), 10000);
  const MatchOutcome& o = h.view->m_lastOutcome;
  EXPECT_EQ(o.reason, EndReason::kMoveRefused);
  EXPECT_EQ(o.culprit, 0);
  EXPECT_TRUE(o.engineSilent);
  EXPECT_TRUE(o.engineExited);
  ASSERT_GE(h.platform.boxes.size(), 3u);
  EXPECT_EQ(Lines(h.platform.boxes.begin(), h.platform.boxes.begin() + 2),
            (Lines{"读取数据失败！", "字符串长度不足"}));
  EXPECT_EQ(h.platform.boxes.back(), "先手行棋错误 游戏无法进行");
  EXPECT_EQ(WaitForEnd(h.In("second")).back(), "END 2");
  const std::vector<pid_t> helpers = ReadPids(h.dir.path() + "/first.pids", 1);
  ASSERT_EQ(helpers.size(), 1u);
  EXPECT_TRUE(StopsRunning(helpers[0], FIXTURE_FORKER));
}

TEST(MatchClosing, EnginesShareOneGraceAfterTheirLastLineAndAreReapedWhenTheyExit) {
  struct Case {
    const char* what;
    bool stubborn;         // both ignore END; otherwise both work 300 ms after it, then exit
    int noCapture;         // 10: the first moves end the match without an END line
    long minMs, maxMs;     // how long the close of the match may take
    int sliceMs = -1;      // >= 0: a window's event slices, which must go on during the grace
    int closeGraceMs = 0;  // > 0: a close during the grace cuts it to this, as a window's does
  };
  const Case cases[] = {
      {"work after END is given its time", false, 31, 250, 900},
      {"input closed at a no-capture end", false, 10, 0, 900},
      {"END ignored: killed after one grace", true, 31, 600, 1150},
      {"END ignored, in a window", true, 31, 600, 1150, 20},
      {"END ignored, in a window closed meanwhile", true, 31, 80, 450, 20, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int children = CountChildren();
    Harness h;
    h.view->m_nExitGraceMs = c.stubborn ? 600 : 1000;
    h.platform.eventSliceMs = c.sliceMs;
    const std::string moves = "FIXTURE_MOVES=H0H1 H1H0 H0H1 H1H0 H0H1 A0A0";
    std::string engines[2];
    for (Side side : {0, 1}) {
      const std::string name = side == 0 ? "first" : "second";
      engines[side] = c.stubborn ? MakeStubborn(h.dir.path(), name)
                                 : MakeScripted(h.dir.path(), name,
                                                {moves, "FIXTURE_AFTER_END=300:" + h.dir.path() +
                                                            "/" + name + ".done"});
    }
    h.Players(kPlayerAI, engines[0], kPlayerAI, engines[1]);
    h.Match(1800, c.noCapture);
    // The last repaint comes with the last line sent (or the no-capture box); then only
    // the engines' end, the box and the reset follow.
    Clock::time_point lastRepaint{};
    int eventsAtLastRepaint = 0;
    h.platform.onRepaint = [&] {
      if (h.view->m_messages.empty()) return;  // the reset's own repaint, after the close
      lastRepaint = Clock::now();
      eventsAtLastRepaint = h.platform.eventsProcessed;
    };
    h.platform.onEvents = [&] {
      if (c.closeGraceMs > 0 && h.platform.eventsProcessed - eventsAtLastRepaint >= 3) {
        h.view->m_nExitGraceMs = c.closeGraceMs;
      }
    };
    h.view->OnStartMatch();
    const long closing = ElapsedMs(lastRepaint);
    if (c.sliceMs >= 0) {
      EXPECT_GE(h.platform.eventsProcessed - eventsAtLastRepaint, c.closeGraceMs > 0 ? 3 : 10);
    }
    EXPECT_GE(closing, c.minMs);
    EXPECT_LT(closing, c.maxMs);
    EXPECT_FALSE(h.view->m_engines[0].HasProcess());
    EXPECT_FALSE(h.view->m_engines[1].HasProcess());
    EXPECT_EQ(CountChildren(), children);  // no zombie left
    if (!c.stubborn && c.noCapture == 31) {
      EXPECT_EQ(ReadFile(h.dir.path() + "/first.done"), "done\n");
      EXPECT_EQ(ReadFile(h.dir.path() + "/second.done"), "done\n");
    }
  }
}

struct AbortCase {
  const char* where;
  int delayMs;      // move delay; with it the abort comes during the delay
  int sliceMs;      // -1: waits in one piece; else the window's event slices
  bool fromEvents;  // requested inside ProcessEvents, as a window's close would
  bool logOnInterrupt;
};

TEST(MatchAbort, RequestAbortEndsTheMatchAtOnceWhereverItWaits) {
  const AbortCase cases[] = {
      {"reading a move", 0, -1, false, false},
      {"reading a move, logged", 0, -1, false, true},
      {"in the move delay", 10000, -1, false, true},
      {"reading a move, window", 0, 20, true, false},
      {"in the move delay, window", 10000, 20, true, true},
  };
  for (const AbortCase& c : cases) {
    SCOPED_TRACE(c.where);
    const int children = CountChildren();
    Harness h;
    h.view->m_logOptions.logOnInterrupt = c.logOnInterrupt;
    h.platform.realPause = true;
    h.platform.eventSliceMs = c.sliceMs;
    const Lines first = c.delayMs > 0 ? Lines{} : Lines{"FIXTURE_MODE=silent:1"};
    h.Players(kPlayerAI, MakeScripted(h.dir.path(), "first", first), kPlayerAI,
              MakeScripted(h.dir.path(), "second"));
    h.Match(1800, 31, c.delayMs);
    std::thread requester;
    if (c.fromEvents) {
      h.platform.onEvents = [&] {
        if (h.platform.eventsProcessed == 5) h.view->RequestAbort();
      };
    } else {
      requester = std::thread([&h] {
        std::this_thread::sleep_for(milliseconds(200));
        h.view->RequestAbort();
      });
    }
    const auto start = Clock::now();
    h.view->OnStartMatch();
    const long took = ElapsedMs(start);
    if (requester.joinable()) requester.join();
    EXPECT_LT(took, 5000);
    if (c.fromEvents) {
      EXPECT_GE(h.platform.eventsProcessed, 5);
    }
    ExpectIdleDefaults(*h.view);
    EXPECT_EQ(h.view->m_lastOutcome.reason, EndReason::kInterrupted);
    EXPECT_EQ(h.view->m_lastOutcome.winner, -1);
    EXPECT_TRUE(h.platform.boxes.empty());  // no verdict, no failure
    for (const char* name : {"first", "second"}) {
      const Lines in = WaitForEnd(h.In(name));
      ASSERT_FALSE(in.empty()) << name;
      EXPECT_EQ(in.back(), "END 2") << name;
    }
    EXPECT_EQ(CountChildren(), children);
    if (c.logOnInterrupt) {
      const Lines& entries = h.Entries();
      ASSERT_GE(entries.size(), 2u);
      EXPECT_EQ(Lines(entries.end() - 2, entries.end()),
                (Lines{"发送指令：END 2\n", "发送指令：END 2\n"}));
      EXPECT_EQ(GbkToUtf8(ReadFile(h.LogPath())), ExpectedLogText(entries));
    } else {
      EXPECT_FALSE(std::filesystem::exists(h.LogPath()));
    }

    // The request was used up: the next match plays on.
    h.Players(kPlayerHuman, "", kPlayerHuman, "");
    h.view->OnStartMatch();
    EXPECT_TRUE(h.view->m_bMatchRunning);
  }
}

TEST(MatchAbort, AbortMatchEndsAMatchThatWaitsForAHuman) {
  Harness h;
  h.Players(kPlayerHuman, "", kPlayerAI, MakeScripted(h.dir.path(), "second"));
  h.view->OnStartMatch();  // the engine has laid out; the human's layout is awaited
  ASSERT_TRUE(h.view->m_bMatchRunning);
  ASSERT_TRUE(h.view->m_engines[1].HasProcess());
  h.view->AbortMatch();
  ExpectIdleDefaults(*h.view);
  EXPECT_EQ(h.view->m_lastOutcome.reason, EndReason::kInterrupted);
  EXPECT_FALSE(h.view->m_engines[1].HasProcess());
  EXPECT_EQ(WaitForEnd(h.In("second")).back(), "END 2");
  EXPECT_FALSE(std::filesystem::exists(h.LogPath()));  // the window keeps no log of it
  h.view->AbortMatch();                                // nothing running: nothing happens
  EXPECT_EQ(h.view->m_lastOutcome.matchesEnded, 1);
  EXPECT_TRUE(h.platform.boxes.empty());

  // An engine that has exited after its layout cannot take END 2: the abort says nothing of it.
  const std::string quitter = MakeShellEngine(h.dir.path(), "quitter",
                                              "read l; echo 'NAME Quitter'\n"
                                              "read l; echo 'ARRAY abccddeeffggghhhiiijjkklj'; "
                                              "exit 0\n");
  h.Players(kPlayerHuman, "", kPlayerAI, quitter);
  h.view->OnStartMatch();
  ASSERT_TRUE(h.view->m_bMatchRunning);
  std::this_thread::sleep_for(milliseconds(100));  // it has gone
  h.view->AbortMatch();
  ExpectIdleDefaults(*h.view);
  EXPECT_TRUE(h.platform.boxes.empty()) << h.platform.boxes.front();
  EXPECT_FALSE(h.view->m_engines[1].HasProcess());
}

// The move delay, waited on the abort's descriptor, lasts all its time, in one piece and in a
// window's slices: the last fraction of a millisecond is waited too, not cut off.
TEST(MatchAbort, TheMoveDelayWithNoAbortIsNeverCutShort) {
  for (const int slice : {-1, 2}) {
    SCOPED_TRACE(slice);
    FakePlatform platform;
    platform.realPause = true;
    platform.eventSliceMs = slice;
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(wake, 0);
    for (int i = 0; i < 20; ++i) {
      const auto start = Clock::now();
      EXPECT_FALSE(platform.PauseMs(3, wake));
      EXPECT_GE(Clock::now() - start, milliseconds(3));
    }
    ::close(wake);
  }
}

}  // namespace
}  // namespace kolvane::test
