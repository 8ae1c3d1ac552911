// The widget that fills the client area: it hosts the match (CMyView), paints its picture
// and hands it the commands and the mouse.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

#include "match/KolvaneView.h"
#include "ui/BoardPainter.h"
#include "ui/ReplayPlayer.h"
#include "ui/WindowOptions.h"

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
  // The file is read and the game replayed off the window's thread; the window handles its
  // events meanwhile (busy: commands are ignored), and a close cancels the read.
  bool OpenReplay(const std::string& path, int game);
  // Stops a read under way: OpenReplay returns false, without a box.
  void CancelLoad() { m_loadCancel.store(true); }
  void CloseReplay();
  CReplayPlayer* ReplayPlayer() const { return m_replay.get(); }
  // Right/Left, Home/End, Space, V (the next view) and Escape of an open replay; false for
  // any other key.
  bool ReplayKey(int key);

  // The last picture painted, at its own size whatever the widget's.
  const QImage& Picture() const { return m_picture; }

  // What is shown besides the match; a change is painted at once.
  const WindowOptions& Options() const { return m_options; }
  void SetOptions(const WindowOptions& options);
  // The side whose own view the live board shows, or -1 for the referee's (every piece).
  Side ShownSide() const;
  // Where the picture lies in the widget: scaled to fit, its proportions kept, centred.
  QRect PictureRect() const;

  // Command handler: 游戏 → 结束. A match in progress ends as an interruption (END 2, no
  // verdict, no log), at once or, while an engine thinks, inside the wait under way.
  void OnEndMatch();

  QSize sizeHint() const override;

 signals:
  // A replay key was handled (the replay may have closed).
  void ReplayKeyHandled();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Run(void (CMyView::*handler)());
  // Each clock as shown: the human's to move runs down while the human thinks; what the
  // match charges is taken when the move is made.
  std::array<int32_t, 2> ShownClocks() const;
  void TickClock();

  IPlatform& m_platform;
  std::unique_ptr<CMyView> m_view;
  std::unique_ptr<CReplayPlayer> m_replay;
  CBoardPainter m_painter;
  QImage m_picture;
  int m_busy = 0;
  std::function<void()> m_onIdle;
  WindowOptions m_options;
  ReplayMarks m_liveMarks;
  QTimer m_clockTimer;
  int32_t m_shownSecond = -1;  // of the running clock at its last paint
  std::atomic<bool> m_loadCancel{false};
};

}  // namespace kolvane::ui
