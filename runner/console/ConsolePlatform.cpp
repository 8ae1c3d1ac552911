#include "runner/console/ConsolePlatform.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace kolvane::runner {

ConsolePlatform::ConsolePlatform(Console& console, std::string prefix, Verbosity verbosity)
    : m_console(console), m_prefix(std::move(prefix)), m_verbosity(verbosity) {}

void ConsolePlatform::MessageBox(const std::string& text) {
  // The game's line says how it ended; the box's words are for those who follow every step.
  if (m_verbosity != Verbosity::kVerbose) return;
  m_console.Line(m_prefix + ": [box] " + Printable(text));
}

void ConsolePlatform::RepaintNow() {
  if (m_verbosity != Verbosity::kVerbose || m_messages == nullptr) return;
  // The list is emptied when a log is written.
  if (m_messages->size() < m_shown) m_shown = 0;
  for (; m_shown < m_messages->size(); ++m_shown) {
    std::string_view entry = (*m_messages)[m_shown];
    if (!entry.empty() && entry.back() == '\n') entry.remove_suffix(1);
    m_console.Chatter(m_prefix + "| " + Printable(entry));
  }
}

void ConsolePlatform::ProcessEvents() {
  // On the game's own thread, between the match's waits: the grace is the match's to read.
  if (m_stopping && m_exitGraceMs != nullptr && m_stopping()) *m_exitGraceMs = 0;
}

void ConsolePlatform::RunSetupDialog(SetupDlgState& dlg) { (void)dlg; }

void ConsolePlatform::RunGameSetDialog(GameSetDlgState& dlg) { (void)dlg; }

uint32_t ConsolePlatform::TickMs() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // Wraps like the system tick; the match only ever subtracts two ticks.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void ConsolePlatform::SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::tm ConsolePlatform::LocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace kolvane::runner
