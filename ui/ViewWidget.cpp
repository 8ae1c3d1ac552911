#include "ui/ViewWidget.h"

#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <thread>

#include "confine/CgroupHold.h"
#include "ui/UiCommon.h"

namespace kolvane::ui {

namespace {
// Modifier bits of a mouse message, as the match expects them.
constexpr unsigned kShiftFlag = 0x0004;
constexpr unsigned kControlFlag = 0x0008;
// A running clock is looked at this often; it is painted when its second changes.
constexpr int kClockTickMs = 100;
// The smallest the picture may shrink to.
constexpr int kMinimumScalePercent = 25;
}  // namespace

CMyViewWidget::CMyViewWidget(IPlatform& platform, QWidget* parent)
    : QWidget(parent),
      m_platform(platform),
      m_view(std::make_unique<CMyView>(platform)),
      m_options(LoadWindowOptions()) {
  // Each engine's processes in a cgroup of their own, as the runner holds them: a helper that
  // leaves the engine's session still ends with its match.
  for (auto& hold : m_view->m_engineHolds) hold = std::make_unique<CgroupHold>();
  m_view->m_bErrorLogs = m_options.stderrLogs;
  setMinimumSize(CBoardPainter::kWidth * kMinimumScalePercent / 100,
                 CBoardPainter::kHeight * kMinimumScalePercent / 100);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Every paint covers the whole area, so nothing is erased first and nothing flickers.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  // The replay's keys come here through the window's focus chain.
  setFocusPolicy(Qt::StrongFocus);
  m_clockTimer.setInterval(kClockTickMs);
  connect(&m_clockTimer, &QTimer::timeout, this, &CMyViewWidget::TickClock);
  m_clockTimer.start();
}

QSize CMyViewWidget::sizeHint() const { return {CBoardPainter::kWidth, CBoardPainter::kHeight}; }

QRect CMyViewWidget::PictureRect() const {
  const QSize picture(CBoardPainter::kWidth, CBoardPainter::kHeight);
  const QSize fitted = picture.scaled(size(), Qt::KeepAspectRatio);
  return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void CMyViewWidget::SetOptions(const WindowOptions& options) {
  m_options = options;
  // Taken by the next match's engines.
  if (m_view) m_view->m_bErrorLogs = m_options.stderrLogs;
  SaveWindowOptions(m_options);
  repaint();
}

Side CMyViewWidget::ShownSide() const {
  if (!m_view || !m_options.playerView) return -1;
  const auto& kinds = m_view->m_nPlayerKind;
  if (kinds[kFirstMover] == kPlayerHuman && kinds[kSecondMover] == kPlayerAI) return kFirstMover;
  if (kinds[kSecondMover] == kPlayerHuman && kinds[kFirstMover] == kPlayerAI) return kSecondMover;
  return -1;
}

std::array<int32_t, 2> CMyViewWidget::ShownClocks() const {
  std::array<int32_t, 2> clocks = m_view->m_nTimeLeft;
  const Side side = m_view->m_nHumanTurn;
  if (m_view->m_bMatchRunning && m_view->m_bMovePhase && (side == 0 || side == 1) &&
      m_view->m_nPlayerKind[side] == kPlayerHuman && m_view->m_nMoveCount % 2 == side && !Busy()) {
    const int64_t spent = static_cast<uint32_t>(m_platform.TickMs() - m_view->m_dwTurnStart);
    clocks[side] = static_cast<int32_t>(std::max<int64_t>(0, clocks[side] - spent));
  }
  return clocks;
}

void CMyViewWidget::TickClock() {
  if (!m_view || m_replay) return;
  const std::array<int32_t, 2> clocks = ShownClocks();
  const int32_t second = (clocks[0] / 1000) * 10000 + clocks[1] / 1000;
  if (second == m_shownSecond) return;
  m_shownSecond = second;
  update();
}

void CMyViewWidget::OnEndMatch() {
  if (!m_view || !m_view->m_bMatchRunning) return;
  // An engine's turn runs inside a handler: the request ends it in the wait under way.
  if (Busy()) {
    m_view->RequestAbort();
    return;
  }
  CloseReplay();
  AbortMatch();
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

void CMyViewWidget::OnStartMatch() {
  // A 结束 that reached a match only as it ended by itself is not this match's.
  if (m_view && !Busy()) m_view->DiscardAbortRequest();
  Run(&CMyView::OnStartMatch);
}
void CMyViewWidget::OnLayoutFinished() { Run(&CMyView::OnLayoutFinished); }
void CMyViewWidget::OnPlayerSettings() { Run(&CMyView::OnPlayerSettings); }
void CMyViewWidget::OnMatchSettings() { Run(&CMyView::OnMatchSettings); }

bool CMyViewWidget::OpenReplay(const std::string& path, int game) {
  if (!m_view || Busy() || m_view->m_bMatchRunning) return false;
  Replay replay;
  std::string error;
  bool loaded = false;
  m_loadCancel.store(false);
  ++m_busy;
  {
    QEventLoop loop;
    std::thread worker([&] {
      loaded = replay.Load(path, game, error, &m_loadCancel);
      QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
  }
  const bool cancelled = m_loadCancel.load();
  if (!loaded && !cancelled) ShowMessage(window(), U8("无法回放：" + error));
  const bool open = loaded && !cancelled && m_view;
  if (open) {
    auto player = std::make_unique<CReplayPlayer>();
    player->Take(std::move(replay), path);
    m_replay = std::move(player);
  }
  if (--m_busy == 0 && m_onIdle) m_onIdle();
  if (!open) return false;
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
      break;
    case Qt::Key_Left:
      m_replay->Step(-1);
      break;
    case Qt::Key_Home:
      m_replay->GoTo(0);
      break;
    case Qt::Key_End:
      m_replay->GoTo(m_replay->MoveCount());
      break;
    case Qt::Key_Space:
      m_replay->TogglePlay();
      break;
    case Qt::Key_V:
      m_replay->NextView();
      break;
    case Qt::Key_Escape:
      CloseReplay();
      break;
    default:
      return false;
  }
  emit ReplayKeyHandled();
  return true;
}

void CMyViewWidget::keyPressEvent(QKeyEvent* event) {
  if (!ReplayKey(event->key())) QWidget::keyPressEvent(event);
}

void CMyViewWidget::paintEvent(QPaintEvent*) {
  if (m_replay) {
    PaintState state = m_replay->State();
    state.strokes = m_options.strokesReplay;
    m_painter.Paint(state, m_picture);
  } else if (m_view) {
    const std::array<int32_t, 2> clocks = ShownClocks();
    PaintState state{m_view->m_board, m_view->m_nPlayerKind, clocks, m_view->m_messages};
    state.strokes = m_options.strokesLive;
    if (const Side side = ShownSide(); side >= 0) {
      m_liveMarks = ReplayMarks{};
      ShowSideView(m_view->m_board, side,
                   m_view->m_strFlagPos[1 - side] != kUndisclosedFlag, m_liveMarks);
      state.marks = &m_liveMarks;
    }
    m_painter.Paint(state, m_picture);
  }
  QPainter p(this);
  if (m_picture.isNull()) return;
  const QRect target = PictureRect();
  if (target.size() == m_picture.size()) {
    p.drawImage(target.topLeft(), m_picture);
  } else {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_picture);
  }
  // Beside a picture that keeps its proportions: the frame's green.
  const QRegion outside = QRegion(rect()).subtracted(target);
  for (const QRect& r : outside) p.fillRect(r, QColor(0x52, 0xE3, 0x0B));
}

void CMyViewWidget::mouseReleaseEvent(QMouseEvent* event) {
  // A replay only shows; the board takes no clicks.
  // Nor does a click while a handler waits (an engine's turn): it would change the board
  // under the match.
  const QRect target = PictureRect();
  if (event->button() != Qt::LeftButton || !m_view || m_replay || Busy() ||
      !target.contains(event->position().toPoint())) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  unsigned flags = 0;
  if (event->modifiers() & Qt::ShiftModifier) flags |= kShiftFlag;
  if (event->modifiers() & Qt::ControlModifier) flags |= kControlFlag;
  // Back into the picture's own pixels, whatever its scale.
  const QPointF local = event->position() - QPointF(target.topLeft());
  const QPoint at(static_cast<int>(local.x() * CBoardPainter::kWidth / target.width()),
                  static_cast<int>(local.y() * CBoardPainter::kHeight / target.height()));
  ++m_busy;
  m_view->OnLButtonUp(flags, Point{at.x(), at.y()});
  if (--m_busy == 0 && m_onIdle) m_onIdle();
}

}  // namespace kolvane::ui
