// The widget that fills the client area: it hosts the match (CMyView), paints its picture
// and hands it the commands and the mouse.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

#include "match/KolvaneView.h"
#include "ui/BoardPainter.h"
#include "ui/ReplayPlayer.h"

namespace kolvane::ui {

class CMyViewWidget : public QWidget {
  Q_OBJECT

 public:
  CMyViewWidget(IPlatform& platform, QWidget* parent = nullptr);
  ~CMyViewWidget() override;

  // The match, or null once destroyed.
  CMyView* View() const { return m_view.get(); }
  // Ends the match object: running engines are terminated.
  void DestroyView();
  // Aborts a match that waits for a human, as closing the window does. Busy meanwhile, so
  // that commands arriving while its engines exit are ignored; no idle callback follows.
  void AbortMatch();
  // True while a command or a click is being handled (a match may be running inside it).
  bool Busy() const { return m_busy > 0; }
  // Called after the outermost handler returns.
  void SetIdleCallback(std::function<void()> callback) { m_onIdle = std::move(callback); }

  // Command handlers of the view.
  void OnStartMatch();
  void OnLayoutFinished();
  void OnPlayerSettings();
  void OnMatchSettings();

  // Replays. While one is open the window shows it instead of the match; a match command
  // closes it. Opening is ignored while a match runs; a file that cannot be replayed is
  // refused with a box that says why (false).
  bool OpenReplay(const std::string& path, int game);
  void CloseReplay();
  CReplayPlayer* ReplayPlayer() const { return m_replay.get(); }
  // Right/Left, Home/End, Space, V (the next view) and Escape of an open replay; false for
  // any other key.
  bool ReplayKey(int key);

  // The last picture painted.
  const QImage& Picture() const { return m_picture; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Run(void (CMyView::*handler)());

  std::unique_ptr<CMyView> m_view;
  std::unique_ptr<CReplayPlayer> m_replay;
  CBoardPainter m_painter;
  QImage m_picture;
  int m_busy = 0;
  std::function<void()> m_onIdle;
};

}  // namespace kolvane::ui
