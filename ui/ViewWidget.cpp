#include "ui/ViewWidget.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/UiCommon.h"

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

void CMyViewWidget::AbortMatch() {
  if (!m_view) return;
  ++m_busy;
  m_view->AbortMatch();
  --m_busy;
}

void CMyViewWidget::Run(void (CMyView::*handler)()) {
  // A command that arrives while a handler waits (the window handles its events then) is
  // ignored: it must not start a second match or change the one under way.
  if (!m_view || Busy()) return;
  CloseReplay();
  ++m_busy;
  (m_view.get()->*handler)();
  if (--m_busy == 0 && m_onIdle) m_onIdle();
}

void CMyViewWidget::OnStartMatch() { Run(&CMyView::OnStartMatch); }
void CMyViewWidget::OnLayoutFinished() { Run(&CMyView::OnLayoutFinished); }
void CMyViewWidget::OnPlayerSettings() { Run(&CMyView::OnPlayerSettings); }
void CMyViewWidget::OnMatchSettings() { Run(&CMyView::OnMatchSettings); }

bool CMyViewWidget::OpenReplay(const std::string& path, int game) {
  if (!m_view || Busy() || m_view->m_bMatchRunning) return false;
  auto player = std::make_unique<CReplayPlayer>();
  std::string error;
  if (!player->Open(path, game, error)) {
    ShowMessage(window(), U8("无法回放：" + error));
    return false;
  }
  m_replay = std::move(player);
  connect(m_replay.get(), &CReplayPlayer::Changed, this, [this] { repaint(); });
  repaint();
  return true;
}

void CMyViewWidget::CloseReplay() {
  if (!m_replay) return;
  m_replay.reset();
  repaint();
}

bool CMyViewWidget::ReplayKey(int key) {
  if (!m_replay) return false;
  switch (key) {
    case Qt::Key_Right:
      m_replay->Step(1);
      return true;
    case Qt::Key_Left:
      m_replay->Step(-1);
      return true;
    case Qt::Key_Home:
      m_replay->GoTo(0);
      return true;
    case Qt::Key_End:
      m_replay->GoTo(m_replay->MoveCount());
      return true;
    case Qt::Key_Space:
      m_replay->TogglePlay();
      return true;
    case Qt::Key_V:
      m_replay->NextView();
      return true;
    case Qt::Key_Escape:
      CloseReplay();
      return true;
    default:
      return false;
  }
}

void CMyViewWidget::paintEvent(QPaintEvent*) {
  if (m_replay)
    m_painter.Paint(m_replay->State(), m_picture);
  else if (m_view)
    m_painter.Paint(StateOf(*m_view), m_picture);
  QPainter p(this);
  if (!m_picture.isNull()) p.drawImage(0, 0, m_picture);
}

void CMyViewWidget::mouseReleaseEvent(QMouseEvent* event) {
  // A replay only shows; the board takes no clicks.
  // Nor does a click while a handler waits (an engine's turn): it would change the board
  // under the match.
  if (event->button() != Qt::LeftButton || !m_view || m_replay || Busy()) {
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
