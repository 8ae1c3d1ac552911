/*
 * Answers the match's requests with Qt and system calls made on the caller's own thread. Boxes and
 * dialogs hold the match up until they are closed; once quiet, they are skipped and the dialog
 * state stays as the caller filled it.
 */
#include "ui/QtPlatform.h"

#include <QCoreApplication>
#include <QWidget>
#include <chrono>
#include <ctime>
#include <thread>

#include "ui/GameSetDlg.h"
#include "ui/SetupDlg.h"
#include "ui/UiCommon.h"

namespace kolvane::ui {

void CQtPlatform::MessageBox(const std::string& text) {
  if (!m_quiet) ShowMessage(m_window, U8(text));
}

void CQtPlatform::RepaintNow() {
  // Synchronous: while a match runs inside a handler, Qt gets no other chance to paint.
  if (m_view) m_view->repaint();
  if (m_repaintHook) m_repaintHook();
}

void CQtPlatform::RunSetupDialog(SetupDlgState& dlg) {
  if (!m_quiet) CSetupDlg(dlg, m_window).DoModal();
}

void CQtPlatform::RunGameSetDialog(GameSetDlgState& dlg) {
  if (!m_quiet) CGameSetDlg(dlg, m_window).DoModal();
}

uint32_t CQtPlatform::TickMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  // The count starts again at 0 after 4294967296 ms, about 49.7 days, so compare two readings by
  // unsigned subtraction, not by which is larger.
  return static_cast<uint32_t>(ms);  // wraps like the system tick it stands for
}

void CQtPlatform::SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int CQtPlatform::EventSliceMs() { return m_window ? kEventSliceMs : -1; }

// Handlers run inside this call, so the caller's state may have changed when it returns.
void CQtPlatform::ProcessEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

std::tm CQtPlatform::LocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace kolvane::ui
