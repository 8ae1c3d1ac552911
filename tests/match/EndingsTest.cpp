// The ways an engine match ends: a refused move, a clock that runs out (measured or stalled),
// the no-capture limit, and an engine that never answers its handshake.
#include <gtest/gtest.h>

#include <chrono>

#include "MatchSupport.h"

namespace kolvane::test {
namespace {

using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// Returns the whole list when it is shorter than n, which keeps the iterator from going before the
// start; the comparison then fails and prints what there was.
Lines Tail(const Lines& all, std::size_t n) {
  return n > all.size() ? all : Lines(all.end() - static_cast<std::ptrdiff_t>(n), all.end());
}

struct RefusedCase {
  const char* what;
  Side side;  // the engine whose move is refused
  // One fixture setting, or empty for an engine without scripted moves, which then answers A0A0.
  std::string env;
  std::string go;     // the GO line it answered
  std::string reply;  // its reply as received, or empty when the read failed
  // The boxes shown before the verdict. It is empty when the reply was well formed and the move
  // itself was refused.
  Lines boxes;
};

// Plays up to the refused reply, then checks the boxes, the last five entries and the last line
// each engine received.
TEST(MatchEndings, RefusedEngineMoveAbortsWithEnd2ToBoth) {
  // The second GO carries the first mover's H0H1 turned into the second mover's view: row 7
  // becomes 11 - 7 = 4, column 0 becomes 4, so H0 reads E4 and H1 reads E3.
  const std::string firstGo = "GO 0000 0 00\n", secondGo = "GO E4E3 3 00\n";
  // The first two replies fail on their length and the next three on a square outside rows A to L
  // or columns 0 to 4. M is row 12, which turns into -1 for the second mover. The last four are
  // readable, so only the verdict box appears.
  const RefusedCase cases[] = {
      {"square word too short",
       0,
       "FIXTURE_MOVES=G0F",
       firstGo,
       "BESTMOVE G0F",
       {"字符串长度不足"}},
      {"garbage keyword",
       0,
       "FIXTURE_MODE=garbage:1",
       firstGo,
       "%s%n%x garbage",
       {"字符串长度不足"}},
      {"lower-case rows", 0, "FIXTURE_MOVES=g0f0", firstGo, "BESTMOVE g0f0", {"下标越界"}},
      {"column off the board", 0, "FIXTURE_MOVES=G0F5", firstGo, "BESTMOVE G0F5", {"下标越界"}},
      {"row off the board, turned",
       1,
       "FIXTURE_MOVES=M0A0",
       secondGo,
       "BESTMOVE M0A0",
       {"下标越界"}},
      {"railway run through a piece", 0, "FIXTURE_MOVES=G0E0", firstGo, "BESTMOVE G0E0", {}},
      {"the opponent's piece", 0, "FIXTURE_MOVES=F0E0", firstGo, "BESTMOVE F0E0", {}},
      {"no move found", 0, "", firstGo, "BESTMOVE A0A0", {}},
      {"no move found, second mover", 1, "", secondGo, "BESTMOVE A0A0", {}},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    // The first mover needs a good move when the second is at fault. When the first is at fault
    // itself, the next statement replaces this list, so H0H1 is not played before the bad reply.
    Lines env0 = {"FIXTURE_MOVES=H0H1"}, env1;
    (c.side == 0 ? env0 : env1) = c.env.empty() ? Lines{} : Lines{c.env};
    h.Players(kPlayerAI, MakeScripted(h.dir.path(), "first", env0), kPlayerAI,
              MakeScripted(h.dir.path(), "second", env1));
    h.view->OnStartMatch();
    ExpectIdleDefaults(*h.view);
    const std::string mover = c.side == 0 ? "先手" : "后手";
    Lines boxes = c.boxes;
    boxes.push_back(mover + "行棋错误 游戏无法进行");  // the verdict, shown last
    EXPECT_EQ(h.platform.boxes, boxes);
    EXPECT_EQ(Tail(h.Entries(), 5),
              (Lines{"发送指令：" + c.go, "收到指令：" + c.reply + "\n\n",
                     mover + "行棋错误 游戏无法进行", "发送指令：END 2\n", "发送指令：END 2\n"}));
    for (const char* name : {"first", "second"}) {
      const Lines in = WaitForEnd(h.In(name));
      ASSERT_FALSE(in.empty());
      EXPECT_EQ(in.back(), "END 2") << name;
    }
  }
}

TEST(MatchEndings, EngineThatExitsMidMatchLosesTheLinkNotTheReferee) {
  Harness h;
  h.Players(kPlayerAI, MakeScripted(h.dir.path(), "first", {"FIXTURE_MODE=crash:1"}), kPlayerAI,
            MakeScripted(h.dir.path(), "second"));
  h.view->OnStartMatch();
  ExpectIdleDefaults(*h.view);
  // The read finds the engine gone and the empty reply is malformed. Whether END 2 still
  // fits into the pipe depends on how far the engine's exit has got; either way it is judged.
  Lines boxes = h.platform.boxes;
  // The failed read, the malformed reply and the verdict are certain; a failed write of END 2 may
  // add a fourth box before the verdict.
  ASSERT_GE(boxes.size(), 3u);
  EXPECT_EQ(Lines(boxes.begin(), boxes.begin() + 2), (Lines{"读取数据失败！", "字符串长度不足"}));
  EXPECT_EQ(boxes.back(), "先手行棋错误 游戏无法进行");
  // With the verdict taken off, two boxes mean that both END lines went out and three mean that
  // one was lost.
  boxes.pop_back();
  const bool endLost = boxes.size() == 3;
  if (endLost) {
    EXPECT_EQ(boxes[2], "写入数据失败！");
  }
  EXPECT_LE(boxes.size(), 3u);
  // An END that could not be written leaves no entry, so the expected tail has three entries or
  // four.
  Lines tail = {"发送指令：GO 0000 0 00\n", "先手行棋错误 游戏无法进行", "发送指令：END 2\n"};
  if (!endLost) tail.push_back("发送指令：END 2\n");
  EXPECT_EQ(Tail(h.Entries(), tail.size()), tail);
  EXPECT_EQ(WaitForEnd(h.In("second")).back(), "END 2");
}

struct TimeLossCase {
  Side loser;
  // Counted over the whole match at three calls a turn, so 3 falls after the first mover's reply
  // and 6 after the second mover's.
  int jumpAtTick;  // the tick call at which 2,000,000 ms have passed
  Lines tail;
  Lines received0, received1;
};

// The jump of 2,000,000 ms exceeds the 1,800,000 ms on the clock, so the reply arrives too late.
// The move is still recorded and answered with RESULT, and then the match ends, with END 1 going
// to the winner before END 0 goes to the loser.
TEST(MatchEndings, EngineThatAnswersAfterItsTimeLosesOnTime) {
  const TimeLossCase cases[] = {
      // Ticks: turn start, after GO, after the reply. The late move still counts.
      {0,
       3,
       {"1-先手: H0H1 结果:3 ", "后手胜利 比赛结束", "发送指令：END 1\n", "发送指令：END 0\n"},
       {"INFORMATION 1.0", "START 0 1800 31", "GO 0000 0 00", "RESULT 3 00", "END 0"},
       {"INFORMATION 1.0", "START 1 1800 31", "END 1"}},
      {1,
       6,
       {"2-后手: E4E3 结果:3", "先手胜利 比赛结束", "发送指令：END 1\n", "发送指令：END 0\n"},
       {"INFORMATION 1.0", "START 0 1800 31", "GO 0000 0 00", "RESULT 3 00", "END 1"},
       {"INFORMATION 1.0", "START 1 1800 31", "GO E4E3 3 00", "RESULT 3 00", "END 0"}},
  };
  for (const TimeLossCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "loser " << c.loser);
    Harness h;
    // Time depends on the number of calls and not on the real clock, which lets the clocks be
    // checked to the millisecond.
    h.platform.tick = [&h, &c]() -> uint32_t {
      return h.platform.tickCalls >= c.jumpAtTick ? 2000000 : 0;
    };
    h.Players(kPlayerAI, MakeScripted(h.dir.path(), "first", {"FIXTURE_MOVES=H0H1"}), kPlayerAI,
              MakeScripted(h.dir.path(), "second", {"FIXTURE_MOVES=H0H1"}));
    std::array<int32_t, 2> clocksAtBox{};
    // The clocks are copied while a box is up, because the reset that follows puts the defaults
    // back. The last box, the verdict, leaves the values checked below.
    h.platform.onBox = [&](const std::string&) { clocksAtBox = h.view->m_nTimeLeft; };
    h.view->OnStartMatch();
    ExpectIdleDefaults(*h.view);
    EXPECT_EQ(h.platform.boxes, (Lines{c.loser == 0 ? "先手超时失败" : "后手超时失败",
                                       c.loser == 0 ? "后手胜利 比赛结束" : "先手胜利 比赛结束"}));
    // The overrun is cut off at 0 and does not go negative, while the opponent's ticks were all 0
    // and cost it nothing.
    EXPECT_EQ(clocksAtBox[c.loser], 0);
    EXPECT_EQ(clocksAtBox[1 - c.loser], 1800000);
    EXPECT_EQ(Tail(h.Entries(), c.tail.size()), c.tail);
    EXPECT_EQ(WaitForLines(h.In("first"), c.received0.size()), c.received0);
    EXPECT_EQ(WaitForLines(h.In("second"), c.received1.size()), c.received1);
  }
}

struct StallCase {
  Side stalled;
  // The number is the GO that gets no answer: with silent:2 the second mover answers its first GO
  // and stalls at the next.
  const char* mode;
  Lines tail;
};

// Unlike the late answer above, no reply comes at all, so the wait itself must end when the clock
// runs out. The unanswered GO is followed directly by the verdict, with no record and no RESULT.
TEST(MatchEndings, StalledEngineLosesOnTimeWithinItsRemainingTime) {
  const StallCase cases[] = {
      {0,
       "FIXTURE_MODE=silent:1",
       {"开始行棋", "发送指令：GO 0000 0 00\n", "后手胜利 比赛结束", "发送指令：END 1\n",
        "发送指令：END 0\n"}},
      {1,
       "FIXTURE_MODE=silent:2",
       {"3-先手: H1H0 结果:3 ", "发送指令：GO E3E4 3 00\n", "先手胜利 比赛结束",
        "发送指令：END 1\n", "发送指令：END 0\n"}},
  };
  for (const StallCase& c : cases) {
    SCOPED_TRACE(c.mode);
    Harness h;
    // The moves are copied before the mode is added, so only the stalled engine gets it.
    Lines env0 = {"FIXTURE_MOVES=H0H1 H1H0"}, env1 = env0;
    (c.stalled == 0 ? env0 : env1).push_back(c.mode);
    h.Players(kPlayerAI, MakeScripted(h.dir.path(), "first", env0), kPlayerAI,
              MakeScripted(h.dir.path(), "second", env1));
    // Two seconds keep the real wait short.
    h.Match(2, 31);
    std::array<int32_t, 2> clocksAtBox{};
    h.platform.onBox = [&](const std::string&) { clocksAtBox = h.view->m_nTimeLeft; };
    const auto started = Clock::now();
    h.view->OnStartMatch();
    const auto took = Clock::now() - started;
    // The lower bound shows that the engine was given its time, the upper one that its silence
    // does not hold up the match.
    EXPECT_GE(took, std::chrono::milliseconds(1500));
    EXPECT_LT(took, std::chrono::seconds(10));
    ExpectIdleDefaults(*h.view);
    // No read failure: the silence is a loss on time.
    EXPECT_EQ(h.platform.boxes,
              (Lines{c.stalled == 0 ? "先手超时失败" : "后手超时失败",
                     c.stalled == 0 ? "后手胜利 比赛结束" : "先手胜利 比赛结束"}));
    EXPECT_EQ(clocksAtBox[c.stalled], 0);
    // This clock ran in real time, so its exact value is unknown; it just must not have run out.
    EXPECT_GT(clocksAtBox[1 - c.stalled], 0);
    EXPECT_EQ(Tail(h.Entries(), c.tail.size()), c.tail);
    const Lines in = WaitForEnd(h.In(c.stalled == 0 ? "first" : "second"));
    ASSERT_GE(in.size(), 2u);
    EXPECT_EQ(in[1], "START " + std::to_string(c.stalled) + " 2 31");
    EXPECT_EQ(in.back(), "END 0");
  }
}

// The moves of both sides count together, so five quiet moves each reach the limit of 10.
TEST(MatchEndings, NoCaptureLimitEndsAnEngineMatchSilently) {
  Harness h;
  const Lines env = {"FIXTURE_MOVES=H0H1 H1H0 H0H1 H1H0 H0H1"};
  h.Players(kPlayerAI, MakeScripted(h.dir.path(), "first", env), kPlayerAI,
            MakeScripted(h.dir.path(), "second", env));
  h.Match(1800, 10);
  Board atBox{};
  // The board is copied at the box because the reset afterwards would hide the limiting move.
  h.platform.onBox = [&](const std::string&) { atBox = h.view->m_board; };
  h.view->OnStartMatch();
  ExpectIdleDefaults(*h.view);
  EXPECT_EQ(h.platform.boxes, (Lines{"未吃子步数到达上限 游戏结束"}));
  EXPECT_EQ(atBox(4, 3), -4);  // the tenth move, E4-E3, was carried out
  EXPECT_EQ(atBox(4, 4), 0);
  // The limiting move has no record and no RESULT, and nobody gets an END.
  EXPECT_EQ(Tail(h.Entries(), 3), (Lines{"9-先手: H0H1 结果:3 ", "发送指令：GO E4E3 3 00\n",
                                         "收到指令：BESTMOVE H0H1\n\n"}));
  EXPECT_EQ(GbkToUtf8(ReadFile(h.LogPath())), ExpectedLogText(h.Entries()));
  // After two handshake lines the first mover gets five GO and five RESULT lines. The second gets
  // five GO but four RESULT lines, as its fifth move ends the match.
  const Lines first = WaitForLines(h.In("first"), 2 + 10);
  const Lines second = WaitForLines(h.In("second"), 2 + 9);
  ASSERT_EQ(first.size(), 12u);
  ASSERT_EQ(second.size(), 11u);
  EXPECT_EQ(first[1], "START 0 1800 10");
  EXPECT_EQ(first.back(), "RESULT 3 00");
  EXPECT_EQ(second.back(), "GO E4E3 3 00");
  // The caller's record has both layouts and all ten moves, the limiting one included.
  const MatchOutcome& o = h.view->m_lastOutcome;
  EXPECT_EQ(o.layouts,
            (std::array<std::string, 2>{"abccddeeffggghhhiiijjkklj", "abccddeeffggghhhiiijjkklj"}));
  ASSERT_EQ(o.moveList.size(), 10u);
  for (std::size_t i = 0; i < o.moveList.size(); ++i) {
    SCOPED_TRACE(i);
    const MoveEntry& m = o.moveList[i];
    // The pattern repeats every four moves: for i = 6, 6 % 4 is 2, so the first mover goes back
    // from H1 to H0.
    const bool out = i % 4 < 2;  // H0H1 and its turned E4E3 first, then back
    EXPECT_EQ(m.side, static_cast<int>(i % 2));
    EXPECT_EQ(m.from, i % 2 == 0 ? (out ? "H0" : "H1") : (out ? "E4" : "E3"));
    EXPECT_EQ(m.to, i % 2 == 0 ? (out ? "H1" : "H0") : (out ? "E3" : "E4"));
    EXPECT_EQ(m.result, kPlainMove);
    EXPECT_GE(m.ms, 0);
  }
  // Nothing arrives after the limit: the engines' input was closed and they were ended.
  EXPECT_FALSE(h.view->m_engines[0].HasProcess());
  EXPECT_FALSE(h.view->m_engines[1].HasProcess());
  // The engines have gone by now, so a second reading shows that no late line was added.
  EXPECT_EQ(ReadLines(h.In("first")).size(), 12u);
  EXPECT_EQ(ReadLines(h.In("second")).size(), 11u);
}

TEST(MatchEndings, EngineSilentInItsHandshakeIsGivenUpInBoundedTime) {
  Harness h;
  h.Players(kPlayerAI, FIXTURE_SILENT, kPlayerHuman, "");
  const auto started = Clock::now();
  h.view->OnStartMatch();
  const auto took = Clock::now() - started;
  // Both reads, for the name and for the layout, run into the timeout, as a missing name alone
  // does not stop the handshake and START is still sent. The 500 ms is slack for the timers.
  EXPECT_GE(took, std::chrono::milliseconds(2 * CMyView::kHandshakeTimeoutMs - 500));
  EXPECT_LT(took, std::chrono::milliseconds(2 * CMyView::kHandshakeTimeoutMs + 10000));
  EXPECT_EQ(h.platform.boxes,
            (Lines{"读取数据失败！", "读取数据失败！", "先手布局出错 比赛无法进行"}));
  EXPECT_EQ(h.Entries(), (Lines{"游戏开始", "先手开始布局", "发送指令：INFORMATION 1.0\n",
                                "先手反馈信息出错", "发送指令：START 0 1800 31\n",
                                "先手布局出错 比赛无法进行", "发送指令：END 2\n"}));
  ExpectIdleDefaults(*h.view);
  // Silent but alive: no reply in time, not a crash.
  EXPECT_TRUE(h.view->m_lastOutcome.engineSilent);
  EXPECT_FALSE(h.view->m_lastOutcome.engineExited);
}

}  // namespace
}  // namespace kolvane::test
