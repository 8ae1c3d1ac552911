// The widget that fills the client area: it hosts the match (CMyView), paints its picture
// and hands it the commands and the mouse.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

#include "match/KolvaneView.h"
#include "ui/BoardPainter.h"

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
  // True while a command or a click is being handled (a match may be running inside it).
  bool Busy() const { return m_busy > 0; }
  // Called after the outermost handler returns.
  void SetIdleCallback(std::function<void()> callback) { m_onIdle = std::move(callback); }

  // Command handlers of the view.
  void OnStartMatch();
  void OnLayoutFinished();
  void OnPlayerSettings();
  void OnMatchSettings();

  // The last picture painted.
  const QImage& Picture() const { return m_picture; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Run(void (CMyView::*handler)());

  std::unique_ptr<CMyView> m_view;
  CBoardPainter m_painter;
  QImage m_picture;
  int m_busy = 0;
  std::function<void()> m_onIdle;
};

}  // namespace kolvane::ui
