/*
 * Steps through a loaded game and keeps what the window paints for the move shown. Steps, jumps,
 * view changes and the play timer lead to Show, which derives board, clocks, strip, title and
 * marks from the replay and then emits Changed; State passes the results on for painting.
 */
#include "ui/ReplayPlayer.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdlib>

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
  Replay replay;
  // Loads into a local replay, so a failed load leaves the game now shown untouched.
  if (!replay.Load(path, game, error)) return false;
  Take(std::move(replay), path);
  return true;
}

void CReplayPlayer::Take(Replay&& replay, const std::string& path) {
  // Otherwise a game being played would run on into the new one.
  m_timer.stop();
  m_replay = std::move(replay);
  m_fileName = QFileInfo(U8(path)).fileName().toStdString();
  for (Side side : {kFirstMover, kSecondMover})
    m_kinds[side] = m_replay.IsHuman(side) ? kPlayerHuman : kPlayerAI;
  m_messages.clear();
  m_view = kReferee;
  m_move = -1;
  Show(0);
}

void CReplayPlayer::SetView(int view) {
  const int v = view == kFirstMover || view == kSecondMover ? view : kReferee;
  if (v == m_view) return;
  m_view = v;
  Show(m_move);
}

void CReplayPlayer::NextView() { SetView(m_view == kSecondMover ? kReferee : m_view + 1); }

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
  // At the last move the strip ends with how the game ended, as the file has it.
  const bool atEnd = move == MoveCount();
  // The resize above has dropped any earlier ending line: after 40 moves the strip holds 41
  // entries, and showing move 40 again for another view cuts it to 40 before this adds one.
  if (atEnd) m_messages.push_back(EndingLine());
  m_title = "第" + std::to_string(m_replay.Game()) + "局 第" + std::to_string(move) + "/" +
            std::to_string(MoveCount()) + "步 " + m_fileName;

  m_marks = ReplayMarks{};
  if (move > 0) {
    const ReplayMove last = m_replay.MoveAt(move);
    m_marks.fromRow = last.move.from.row;
    m_marks.fromCol = last.move.from.col;
    m_marks.toRow = last.move.to.row;
    m_marks.toCol = last.move.to.col;
  }
  // Sides alternate from 0: after 3 moves side 1 is to move; -1 means nobody.
  m_marks.toMove = atEnd ? -1 : move % 2;
  m_marks.names = m_replay.Names();
  // 1 - m_view is the opponent. This works on the board and marks just filled, so a change of view
  // has to go through Show again.
  if (m_view != kReferee) ShowSideView(m_board, m_view, m_replay.FlagDisclosed(move, 1 - m_view), m_marks);
  emit Changed();
}

std::string CReplayPlayer::EndingLine() const {
  const std::string& result = m_replay.Result();
  const std::string& ending = m_replay.Ending();
  if (result.empty() && ending.empty()) return "结局：不详";
  return "结局：" + result + (ending.empty() ? "" : "（" + ending + "）");
}

PaintState CReplayPlayer::State() const {
  PaintState state{m_board, m_kinds, m_time, m_messages};
  state.title = m_title;
  state.clocks = m_replay.HasTimes();
  // Points into this player: the next Show changes the marks behind a state still held.
  state.marks = &m_marks;
  state.wrap = true;
  return state;
}

}  // namespace kolvane::ui
