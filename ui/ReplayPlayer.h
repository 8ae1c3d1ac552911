// A replay in the window: the file's game, the move shown, and playing at one move a second.
#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "match/Replay.h"
#include "ui/BoardPainter.h"

namespace kolvane::ui {

class CReplayPlayer : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPlayIntervalMs = 1000;

  explicit CReplayPlayer(QObject* parent = nullptr);

  // Loads game `game` of the file and shows its start; false with `error` set (UTF-8).
  bool Open(const std::string& path, int game, std::string& error);
  // Shows the start of a game loaded already from the file at `path`.
  void Take(Replay&& replay, const std::string& path);

  int Move() const { return m_move; }
  int MoveCount() const { return m_replay.MoveCount(); }
  const Replay& Model() const { return m_replay; }
  bool Playing() const { return m_timer.isActive(); }

  // Right/Left, Home/End, Space; each repaints through Changed.
  void Step(int delta);
  void GoTo(int move);
  void TogglePlay();

  // Whose view the board shows: kReferee (every piece face up) or a side's own (its pieces
  // face up, the opponent's face down but for a disclosed flag).
  static constexpr int kReferee = -1;
  void SetView(int view);
  int View() const { return m_view; }
  // Referee, first mover, second mover, and round again.
  void NextView();

  // What the window paints: the position after the move shown, its records, the clocks.
  PaintState State() const;

 signals:
  void Changed();

 private:
  void Show(int move);
  std::string EndingLine() const;

  Replay m_replay;
  std::string m_fileName;
  int m_move = 0;
  QTimer m_timer;
  Board m_board{};
  std::array<int, 2> m_kinds{1, 1};  // each side's portrait: a human's or an engine's
  std::array<int32_t, 2> m_time{};
  std::vector<std::string> m_messages;
  std::string m_title;
  int m_view = kReferee;
  ReplayMarks m_marks;
};

}  // namespace kolvane::ui
