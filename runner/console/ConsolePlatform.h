// The match's platform without a window: boxes become lines on standard error, repaints
// echo the new message-list entries when asked to, the dialogs keep what they hold.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "match/Platform.h"
#include "runner/console/Console.h"

namespace kolvane::runner {

class ConsolePlatform : public IPlatform {
 public:
  // `prefix` starts every line this game writes, e.g. "game 7".
  ConsolePlatform(Console& console, std::string prefix, Verbosity verbosity);

  // The message list whose new entries a verbose repaint prints.
  void Watch(const std::vector<std::string>* messages) { m_messages = messages; }

  // Once `stopping` says so, the match's exit grace (`exitGraceMs`, read by the match between
  // its waits) ends: a stop must not wait out a long --exit-grace. The waits are then cut
  // into slices so that it is seen.
  void EndGraceWhen(std::function<bool()> stopping, int* exitGraceMs) {
    m_stopping = std::move(stopping);
    m_exitGraceMs = exitGraceMs;
  }
  int EventSliceMs() override { return m_stopping ? kSliceMs : -1; }
  void ProcessEvents() override;

  void MessageBox(const std::string& text) override;
  void RepaintNow() override;
  // The options are already in the dialogs' confirmed values: closing a dialog without a
  // change keeps them, as Cancel does in the window.
  void RunSetupDialog(SetupDlgState& dlg) override;
  void RunGameSetDialog(GameSetDlgState& dlg) override;
  uint32_t TickMs() override;
  void SleepMs(int ms) override;
  std::tm LocalTime() override;

 private:
  Console& m_console;
  const std::string m_prefix;
  const Verbosity m_verbosity;
  const std::vector<std::string>* m_messages = nullptr;
  static constexpr int kSliceMs = 50;
  std::function<bool()> m_stopping;
  int* m_exitGraceMs = nullptr;
  std::size_t m_shown = 0;
};

}  // namespace kolvane::runner
