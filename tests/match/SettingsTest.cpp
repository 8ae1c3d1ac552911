// The two settings commands: ignored while a match runs, Cancel restores the last confirmed
// values after a reset, the START line carries the confirmed clock, the move delay is free.
#include <gtest/gtest.h>

#include "MatchSupport.h"

namespace kolvane::test {
namespace {

using Lines = std::vector<std::string>;

TEST(MatchSettings, CommandsAreIgnoredWhileAMatchRuns) {
  Harness h;
  h.platform.setup.kinds = {kPlayerAI, kPlayerAI};
  h.platform.setup.paths = {FIXTURE_SCRIPTED, FIXTURE_SCRIPTED};
  h.platform.gameSet = {true, 5, 10, 100};

  // Waiting for a human layout.
  h.view->OnStartMatch();
  h.view->OnPlayerSettings();
  h.view->OnMatchSettings();
  EXPECT_EQ(h.platform.setupRuns, 0);
  EXPECT_EQ(h.platform.gameSetRuns, 0);
  EXPECT_EQ(h.view->m_nPlayerKind, (std::array<int, 2>{kPlayerHuman, kPlayerHuman}));
  EXPECT_EQ(h.view->m_nTimeLeft[0], 1800000);
  h.view.reset();

  // Inside an engine match, from a repaint while the Start command still runs.
  Harness e;
  e.Players(kPlayerAI, FIXTURE_SCRIPTED, kPlayerAI, FIXTURE_SCRIPTED);
  const int setupRuns = e.platform.setupRuns;
  e.platform.gameSet = {true, 5, 10, 100};
  std::array<int32_t, 2> clocks{};
  e.platform.onRepaint = [&] {
    if (e.view->m_messages.size() == 3) {  // the first INFORMATION line went out
      e.view->OnPlayerSettings();
      e.view->OnMatchSettings();
      clocks = e.view->m_nTimeLeft;
    }
  };
  e.view->OnStartMatch();
  EXPECT_EQ(e.platform.setupRuns, setupRuns);
  EXPECT_EQ(e.platform.gameSetRuns, 0);
  EXPECT_EQ(clocks, (std::array<int32_t, 2>{1800000, 1800000}));
}

TEST(MatchSettings, CancelAfterAMatchRestoresTheConfirmedValues) {
  Harness h;
  const std::string first = MakeScripted(h.dir.path(), "first");
  const std::string second = MakeScripted(h.dir.path(), "second");
  h.Players(kPlayerAI, first, kPlayerAI, second);
  h.Match(754, 12, 0);
  EXPECT_EQ(h.view->m_nTimeLeft, (std::array<int32_t, 2>{754000, 754000}));
  EXPECT_EQ(h.view->m_nNoCaptureLimit, (std::array<int, 2>{12, 12}));
  h.view->OnStartMatch();
  ExpectIdleDefaults(*h.view);  // the match ended at the first move and reset everything
  // Let the engines take their END before the next start replaces them.
  WaitForEnd(h.In("first"));
  WaitForEnd(h.In("second"));

  // Cancel copies the dialogs' confirmed values in again; other dialog input is ignored.
  h.platform.setup = {false, {kPlayerHuman, kPlayerHuman}, {"", ""}};
  h.platform.gameSet = {false, 1, 10, 0};
  h.view->OnPlayerSettings();
  h.view->OnMatchSettings();
  EXPECT_EQ(h.view->m_nPlayerKind, (std::array<int, 2>{kPlayerAI, kPlayerAI}));
  EXPECT_EQ(h.view->m_strEnginePath, (std::array<std::string, 2>{first, second}));
  EXPECT_EQ(h.view->m_nTimeLeft, (std::array<int32_t, 2>{754000, 754000}));
  EXPECT_EQ(h.view->m_nNoCaptureLimit, (std::array<int, 2>{12, 12}));
  h.view->OnStartMatch();

  // Both matches told the engines the confirmed clock in seconds and the confirmed limit.
  for (int side : {0, 1}) {
    const Lines in = WaitForLines(h.In(side == 0 ? "first" : "second"), side == 0 ? 8 : 6);
    ASSERT_EQ(in.size(), side == 0 ? 8u : 6u);
    const std::string start = "START " + std::to_string(side) + " 754 12";
    EXPECT_EQ(std::count(in.begin(), in.end(), start), 2) << side;
  }
}

TEST(MatchSettings, StartLineCarriesTheConfirmedClockInWholeSeconds) {
  for (const int seconds : {1, 59, 3599}) {
    SCOPED_TRACE(seconds);
    Harness h;
    h.Players(kPlayerAI, MakeScripted(h.dir.path(), "first"), kPlayerHuman, "");
    h.Match(seconds, 31);
    EXPECT_EQ(h.view->m_nTimeLeft, (std::array<int32_t, 2>{seconds * 1000, seconds * 1000}));
    h.view->OnStartMatch();
    const Lines in = WaitForLines(h.In("first"), 2);
    ASSERT_GE(in.size(), 2u);
    EXPECT_EQ(in[1], "START 0 " + std::to_string(seconds) + " 31");
  }
}

TEST(MatchSettings, MoveDelayComesBeforeEveryTurnAndIsChargedToNobody) {
  Harness h;
  h.platform.tickFrozen = true;
  h.platform.sleepAdvancesTick = true;  // time spent in the delay would show on a clock
  h.Match(1800, 31, 10000);
  h.view->OnStartMatch();
  h.view->OnLayoutFinished();
  h.view->OnLayoutFinished();
  EXPECT_EQ(h.platform.sleeps, (std::vector<int>{10000}));
  h.Click(7, 0);
  h.Click(7, 1);
  EXPECT_EQ(h.platform.sleeps, (std::vector<int>{10000, 10000}));
  h.Click(4, 4);
  h.Click(4, 3);
  EXPECT_EQ(h.platform.sleeps, (std::vector<int>{10000, 10000, 10000}));
  EXPECT_EQ(h.view->m_nTimeLeft, (std::array<int32_t, 2>{1800000, 1800000}));
}

}  // namespace
}  // namespace kolvane::test
