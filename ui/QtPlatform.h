// The match's platform on Qt: message boxes, repaint, dialogs, clocks.
#pragma once

#include <functional>

#include "match/Platform.h"

class QWidget;

namespace kolvane::ui {

class CQtPlatform : public IPlatform {
 public:
  // `window` parents the boxes and dialogs; `view` is what RepaintNow paints. Either may
  // be null while the window is being built.
  void SetWidgets(QWidget* window, QWidget* view) {
    m_window = window;
    m_view = view;
  }

  // Runs after every immediate repaint; tools use it to watch a match that runs inside a
  // handler, where no timer can fire.
  void SetRepaintHook(std::function<void()> hook) { m_repaintHook = std::move(hook); }

  // Once the program is being closed by a signal nobody answers a box or a dialog: they
  // are not shown.
  void SetQuiet(bool quiet) { m_quiet = quiet; }
  bool Quiet() const { return m_quiet; }

  void MessageBox(const std::string& text) override;
  void RepaintNow() override;
  void RunSetupDialog(SetupDlgState& dlg) override;
  void RunGameSetDialog(GameSetDlgState& dlg) override;
  uint32_t TickMs() override;
  void SleepMs(int ms) override;
  std::tm LocalTime() override;

  // While the match waits for an engine or the move delay, the window handles its events
  // every slice: it repaints, can be moved and closed. Commands and clicks that arrive then
  // reach handlers that ignore them (the match runs, or a handler is under way).
  static constexpr int kEventSliceMs = 20;
  int EventSliceMs() override;
  void ProcessEvents() override;

 private:
  QWidget* m_window = nullptr;
  QWidget* m_view = nullptr;
  std::function<void()> m_repaintHook;
  bool m_quiet = false;
};

}  // namespace kolvane::ui
