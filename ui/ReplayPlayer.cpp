#include "ui/ReplayPlayer.h"

#include <QFileInfo>
#include <algorithm>

#include "match/Settings.h"
#include "ui/UiCommon.h"

namespace kolvane::ui {

CReplayPlayer::CReplayPlayer(QObject* parent) : QObject(parent) {
  m_timer.setInterval(kPlayIntervalMs);
  connect(&m_timer, &QTimer::timeout, this, [this] {
    Step(1);
    if (m_move >= MoveCount()) m_timer.stop();
  });
}

bool CReplayPlayer::Open(const std::string& path, int game, std::string& error) {
  m_timer.stop();
  if (!m_replay.Load(path, game, error)) return false;
  m_fileName = QFileInfo(U8(path)).fileName().toStdString();
  m_kinds = {kPlayerAI, kPlayerAI};
  m_messages.clear();
  m_move = -1;
  Show(0);
  return true;
}

void CReplayPlayer::Step(int delta) { GoTo(m_move + delta); }

void CReplayPlayer::GoTo(int move) {
  const int target = std::clamp(move, 0, MoveCount());
  if (target == m_move) return;
  Show(target);
}

void CReplayPlayer::TogglePlay() {
  if (m_timer.isActive()) {
    m_timer.stop();
    return;
  }
  if (m_move >= MoveCount()) Show(0);  // played to the end: start again
  m_timer.start();
}

void CReplayPlayer::Show(int move) {
  m_move = move;
  m_board = m_replay.Position(move);
  m_time = m_replay.TimeLeft(move);
  // The strip shows the records up to this move; it is kept rather than rebuilt as it grows.
  if (static_cast<int>(m_messages.size()) > move) m_messages.resize(static_cast<size_t>(move));
  for (int n = static_cast<int>(m_messages.size()) + 1; n <= move; ++n)
    m_messages.push_back(m_replay.MoveText(n));
  m_title = "第" + std::to_string(m_replay.Game()) + "局 第" + std::to_string(move) + "/" +
            std::to_string(MoveCount()) + "步 " + m_fileName;
  emit Changed();
}

PaintState CReplayPlayer::State() const {
  PaintState state{m_board, m_kinds, m_time, m_messages};
  state.title = m_title;
  state.clocks = m_replay.HasTimes();
  return state;
}

}  // namespace kolvane::ui
