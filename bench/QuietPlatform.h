// The platform of the match benchmarks: boxes, repaints and sleeps do nothing, the tick is the
// real one, and both players are the shuttle engine (SHUTTLE_ENGINE, defined by the target).
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

#include "match/Platform.h"
#include "match/Settings.h"

namespace kolvane::bench {

class QuietPlatform : public IPlatform {
 public:
  explicit QuietPlatform(int noCaptureMoves) : moves(noCaptureMoves) {}

  int moves;  // the no-capture limit the match dialog confirms
  void MessageBox(const std::string&) override {}
  void RepaintNow() override {}
  void RunSetupDialog(SetupDlgState& dlg) override {
    dlg.m_nConfirmedKind = {kPlayerAI, kPlayerAI};
    dlg.m_strConfirmedPath = {SHUTTLE_ENGINE, SHUTTLE_ENGINE};
  }
  void RunGameSetDialog(GameSetDlgState& dlg) override { dlg.m_nNoCaptureMoves = moves; }
  uint32_t TickMs() override {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
  void SleepMs(int) override {}
  std::tm LocalTime() override { return std::tm{}; }
};

}  // namespace kolvane::bench
