// The board picture: the board (every piece face up, or a side's own view), message strip,
// players and clocks.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "match/KolvaneView.h"
#include "rules/Board.h"

namespace kolvane::ui {

// What a replay or a side's own view adds to the picture; the referee's live picture has
// none of it.
struct ReplayMarks {
  int fromRow = -1, fromCol = -1, toRow = -1, toCol = -1;  // the last move; -1: none
  Side toMove = -1;                                        // framed portrait; -1: none
  std::array<std::string, 2> names;                        // first mover, second mover
  uint64_t faceDown = 0;  // bit r * kCols + c: the piece there is shown face down
  std::string_view view;  // the view shown ("先手视角"); empty: the referee's
  // Each side's pieces lost, as the view knows them (the opponent's by count); empty: none.
  std::array<std::string, 2> taken;
};

// `view`'s own view of `board`: the opponent's pieces face down but for its flag once
// disclosed, and what each side has lost. A held piece (a human's) is the viewer's.
void ShowSideView(const Board& board, Side view, bool opponentFlagKnown, ReplayMarks& marks);

// What a paint reads from the match, and nothing else.
struct PaintState {
  const Board& board;
  const std::array<int, 2>& playerKind;
  const std::array<int32_t, 2>& timeLeft;
  const std::vector<std::string>& messages;
  // A replay shows its own title line, and no clocks when its file has no times.
  std::string_view title = {};  // empty: the program's title
  bool clocks = true;
  const ReplayMarks* marks = nullptr;
  bool strokes = true;  // the colour-stroke overlay
  // A replay's strip and title wrap at their edges instead of being cut there.
  bool wrap = false;
};

inline PaintState StateOf(const CMyView& view) {
  return {view.m_board, view.m_nPlayerKind, view.m_nTimeLeft, view.m_messages};
}

class CBoardPainter {
 public:
  static constexpr int kWidth = 768;
  static constexpr int kHeight = 566;
  static constexpr int kShownMessages = 34;
  static constexpr int kLinePitch = 16;
  static constexpr int kStrokesPerSquare = 20;
  static constexpr const char* kTitle = "Kolvane-比赛版 2013年8月10日";
  // A replay's marks, in colours no colour stroke has (their channels stay below 255).
  static constexpr QRgb kFromColour = 0xFF00A0FF;    // frame of the last move's square of origin
  static constexpr QRgb kToColour = 0xFFFFC800;      // and of its target
  static constexpr QRgb kToMoveColour = 0xFFFFC800;  // frame of the side to move's portrait
  // The back of a piece: its side's tile with the face covered.
  static constexpr QRgb kBackColour[2] = {0xFF464646, 0xFFAA1E1E};

  CBoardPainter();

  // Paints the whole picture into `picture`, which becomes kWidth x kHeight: the frame from
  // the state, then the colour strokes (unless the state has them off) and the title line
  // over it. The widget shows the
  // result in one copy, which is what keeps the board from flickering.
  void Paint(const PaintState& state, QImage& picture);

  // The frame alone, before the strokes and the title: background, players, clocks, tiles
  // and the message strip. `frame` becomes kWidth x kHeight in RGB32.
  void PaintFrame(const PaintState& state, QImage& frame);

  // The square of a tile's top-left corner.
  static int TileX(int col) { return 6 + 72 * col; }
  static int TileY(int row) { return 7 + 48 * row; }

 private:
  void DrawClock(QImage& frame, int y, int32_t ms);
  void DrawMessages(const PaintState& state, QImage& frame);
  void DrawStrokes(QImage& picture);
  void DrawTitle(QImage& picture, std::string_view text, bool wrap);
  void DrawWrappedMessages(const PaintState& state, QPainter& p, QRect shown);
  void DrawMarks(QImage& picture, const ReplayMarks& marks);
  void DrawLabel(QImage& picture, int x, int y, std::string_view text);
  void DrawLines(QImage& picture, int x, int y, int maxLines, const std::string& text);

  // Never seeded, so every run scatters the same sequence of strokes.
  std::minstd_rand m_random;
  QImage m_layer;  // text layer of the message strip
  QFont m_font;
};

}  // namespace kolvane::ui
