// The match's platform without a window: boxes become lines on standard error, repaints
// echo the new message-list entries when asked to, the dialogs keep what they hold.
#pragma once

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
  std::size_t m_shown = 0;
};

}  // namespace kolvane::runner
