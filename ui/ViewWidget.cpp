#include "ui/ViewWidget.h"

#include <QMouseEvent>
#include <QPainter>

namespace kolvane::ui {

namespace {
// Modifier bits of a mouse message, as the match expects them.
constexpr unsigned kShiftFlag = 0x0004;
constexpr unsigned kControlFlag = 0x0008;
}  // namespace

CMyViewWidget::CMyViewWidget(IPlatform& platform, QWidget* parent)
    : QWidget(parent), m_view(std::make_unique<CMyView>(platform)) {
  setFixedSize(CBoardPainter::kWidth, CBoardPainter::kHeight);
  // Every paint covers the whole area, so nothing is erased first and nothing flickers.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

CMyViewWidget::~CMyViewWidget() = default;

void CMyViewWidget::DestroyView() { m_view.reset(); }

void CMyViewWidget::Run(void (CMyView::*handler)()) {
  if (!m_view) return;
  ++m_busy;
  (m_view.get()->*handler)();
  if (--m_busy == 0 && m_onIdle) m_onIdle();
}

void CMyViewWidget::OnStartMatch() { Run(&CMyView::OnStartMatch); }
void CMyViewWidget::OnLayoutFinished() { Run(&CMyView::OnLayoutFinished); }
void CMyViewWidget::OnPlayerSettings() { Run(&CMyView::OnPlayerSettings); }
void CMyViewWidget::OnMatchSettings() { Run(&CMyView::OnMatchSettings); }

void CMyViewWidget::paintEvent(QPaintEvent*) {
  if (m_view) m_painter.Paint(StateOf(*m_view), m_picture);
  QPainter p(this);
  if (!m_picture.isNull()) p.drawImage(0, 0, m_picture);
}

void CMyViewWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !m_view) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  unsigned flags = 0;
  if (event->modifiers() & Qt::ShiftModifier) flags |= kShiftFlag;
  if (event->modifiers() & Qt::ControlModifier) flags |= kControlFlag;
  const QPoint at = event->position().toPoint();
  ++m_busy;
  m_view->OnLButtonUp(flags, Point{at.x(), at.y()});
  if (--m_busy == 0 && m_onIdle) m_onIdle();
}

}  // namespace kolvane::ui
