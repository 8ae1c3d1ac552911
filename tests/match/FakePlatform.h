// A platform for driving CMyView headless: records boxes, repaints and sleeps, runs the
// dialogs with preset values, and gives a tick that is real unless a test takes it over.
#pragma once

#include <poll.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "match/Platform.h"
#include "match/Settings.h"

namespace kolvane::test {

class FakePlatform : public IPlatform {
 public:
  // Every box in order, and how many entries the message list held when it was shown
  // (filled only when `messages` points at the view's list).
  std::vector<std::string> boxes;
  std::vector<std::size_t> boxAt;
  int repaints = 0;
  std::vector<int> sleeps;
  int setupRuns = 0;
  int gameSetRuns = 0;

  // The view's message list, so boxes can be placed among the entries.
  const std::vector<std::string>* messages = nullptr;
  // Called inside every repaint and every box, while the view's handler still runs.
  std::function<void()> onRepaint;
  std::function<void(const std::string&)> onBox;

  // Dialog presets. With `ok` false the dialog is cancelled and changes nothing.
  struct SetupPreset {
    bool ok = true;
    std::array<int, 2> kinds{kPlayerHuman, kPlayerHuman};
    std::array<std::string, 2> paths{};
  } setup;
  struct GameSetPreset {
    bool ok = true;
    int timeLimitSec = kDefaultTimeLimitSec;
    int noCaptureMoves = kDefaultNoCaptureLimit;
    int delayMs = kDefaultMoveDelayMs;
  } gameSet;

  // Tick: real milliseconds plus `tickOffset`, or frozen at `frozenTick` + `tickOffset`, or
  // whatever `tick` returns when set.
  bool tickFrozen = false;
  uint32_t frozenTick = 100000;
  uint32_t tickOffset = 0;
  std::function<uint32_t()> tick;
  bool sleepAdvancesTick = false;  // SleepMs moves tickOffset on
  int tickCalls = 0;

  // The local time every log is named after: 10 August 2013, 9:05:07.
  std::tm localTime = [] {
    std::tm t{};
    t.tm_year = 2013 - 1900;
    t.tm_mon = 7;
    t.tm_mday = 10;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    return t;
  }();

  void MessageBox(const std::string& text) override {
    boxes.push_back(text);
    boxAt.push_back(messages ? messages->size() : 0);
    if (onBox) onBox(text);
  }
  void RepaintNow() override {
    ++repaints;
    if (onRepaint) onRepaint();
  }
  void RunSetupDialog(SetupDlgState& dlg) override {
    ++setupRuns;
    if (!setup.ok) return;
    dlg.m_nModeChoice = setup.kinds;
    dlg.m_nConfirmedKind = setup.kinds;
    dlg.m_strConfirmedPath = setup.paths;
  }
  void RunGameSetDialog(GameSetDlgState& dlg) override {
    ++gameSetRuns;
    if (!gameSet.ok) return;
    dlg.m_nTimeLimitSec = gameSet.timeLimitSec;
    dlg.m_nNoCaptureMoves = gameSet.noCaptureMoves;
    dlg.m_nDelayMs = gameSet.delayMs;
  }
  uint32_t TickMs() override {
    ++tickCalls;
    if (tick) return tick();
    if (tickFrozen) return frozenTick + tickOffset;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(
               std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) +
           tickOffset;
  }
  void SleepMs(int ms) override {
    sleeps.push_back(ms);
    if (sleepAdvancesTick) tickOffset += static_cast<uint32_t>(ms);
  }
  // The move delay takes no real time here unless `realPause`; an abort already requested
  // still shows.
  bool realPause = false;
  bool PauseMs(int ms, int wakeFd) override {
    if (realPause) return IPlatform::PauseMs(ms, wakeFd);
    SleepMs(ms);
    pollfd pfd{wakeFd, POLLIN, 0};
    return wakeFd >= 0 && ::poll(&pfd, 1, 0) > 0;
  }
  // Event slices as a window has them; `onEvents` runs in each ProcessEvents.
  int eventSliceMs = -1;
  int eventsProcessed = 0;
  std::function<void()> onEvents;
  int EventSliceMs() override { return eventSliceMs; }
  void ProcessEvents() override {
    ++eventsProcessed;
    if (onEvents) onEvents();
  }
  std::tm LocalTime() override { return localTime; }
};

}  // namespace kolvane::test
