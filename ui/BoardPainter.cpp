/*
 * Draws the whole game picture into one RGB32 image in layers, so a later step covers an earlier
 * one. Paint builds the frame (background, portraits, clocks, tiles, message strip), scatters the
 * strokes over it, then writes the title and a replay's marks on top. ShowSideView belongs before
 * a paint: it works out which squares are face down and what each side has lost, and the painter
 * reads both through the state's marks. Between paints the object keeps the strip's text layer,
 * the font and the random generator, so successive paints draw different strokes.
 */
#include "ui/BoardPainter.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

#include "picture/BitmapIds.h"
#include "ui/Bitmaps.h"
#include "ui/UiCommon.h"

namespace kolvane::ui {

namespace {

// Copies a rectangle between two RGB32 images, cut to both.
void CopyRect(QImage& dst, int dx, int dy, const QImage& src, QRect from) {
  // Both images must hold 32-bit pixels, because rows are copied as uint32_t. When nothing
  // overlaps, the intersection is empty and the loop does not run.
  from &= src.rect();
  QRect to(dx, dy, from.width(), from.height());
  to &= dst.rect();
  for (int row = 0; row < to.height(); ++row) {
    const auto* s = reinterpret_cast<const uint32_t*>(src.constScanLine(from.y() + row)) +
                    from.x() + (to.x() - dx);
    auto* d = reinterpret_cast<uint32_t*>(dst.scanLine(to.y() + row)) + to.x();
    std::memcpy(d, s, static_cast<size_t>(to.width()) * sizeof(uint32_t));
  }
}

// All bitmaps are opaque, so drawing one is a plain copy; a missing one draws nothing.
void Blit(QImage& dst, int x, int y, const QImage* src) {
  if (src) CopyRect(dst, x, y, *src, src->rect());
}

constexpr int kPlayerPictureX = 610;
constexpr int kSideLabelX = 580;
// The two-element tables are indexed by Side, so a side of -1 (none) must be ruled out before it
// gets here.
constexpr int kPlayerY[2] = {430, 40};  // first mover, second mover
constexpr int kClockY[2] = {375, 150};  // first mover, second mover
constexpr int kClockX = 556;
constexpr int kClockCell = 40;
// Tiles and portraits are drawn at their bitmap's own size; these sizes serve only the face-down
// cover and the frames around them.
constexpr int kTileWidth = 49, kTileHeight = 25;
constexpr int kPortraitSize = 90;
constexpr int kNameY[2] = {356, 188};  // beside each side's clock
constexpr int kViewLabelY = 330;
constexpr QRgb kFromColour = CBoardPainter::kFromColour;
constexpr QRgb kToColour = CBoardPainter::kToColour;
constexpr QRgb kToMoveColour = CBoardPainter::kToMoveColour;
constexpr const QRgb* kBackColour = CBoardPainter::kBackColour;
constexpr const char* kViewNames[2] = {"先手视角", "后手视角"};
// Where each side's losses are listed: under the first mover's portrait; under the second
// mover's clock (below its name when it has one), above "VS".
constexpr int kTakenY = 524, kVersusY = 220;
// The first mover's losses must end above this row; DrawMarks derives their line limit from it.
constexpr int kBottomBandY = 561;
// The title line, and how wide it may wrap in a replay.
constexpr int kTitleX = 550, kTitleY = 5;
// The strip's text box in the layer: the copied part right of its first column.
constexpr int kStripTextX = 351, kStripTextWidth = 192, kStripTop = 4;

// A plain fill of an RGB32 image, cut to it.
void FillRect(QImage& dst, QRect r, QRgb colour) {
  r &= dst.rect();
  for (int y = r.top(); y <= r.bottom(); ++y) {
    auto* line = reinterpret_cast<uint32_t*>(dst.scanLine(y)) + r.left();
    std::fill(line, line + r.width(), static_cast<uint32_t>(colour));
  }
}

// A frame `width` pixels wide just inside `r`.
void FrameRect(QImage& picture, QRect r, int width, QRgb colour) {
  QPainter p(&picture);
  p.setPen(QColor::fromRgb(colour));
  // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and height,
  // hence the extra -1: a 53-pixel `r` is passed as 52 and paints exactly 53. Each pass moves one
  // pixel inwards.
  for (int i = 0; i < width; ++i) p.drawRect(r.adjusted(i, i, -i - 1, -i - 1));
}

// "失子3枚：司令 工兵×2" for the viewer's own side, "失子3枚" for the opponent's.
std::string TakenText(const std::array<int, 13>& lost, bool known) {
  int total = 0;
  for (int kind = 1; kind <= kFlag; ++kind) total += lost[kind];
  // An empty text makes DrawLines draw nothing, not even a white box.
  if (total == 0) return {};
  std::string text = "失子" + std::to_string(total) + "枚";
  if (!known) return text;
  text += "：";
  bool first = true;
  for (int kind = 1; kind <= kFlag; ++kind) {
    if (lost[kind] == 0) continue;
    if (!first) text += " ";
    first = false;
    text += kPieceFaces[kind];
    if (lost[kind] > 1) text += "×" + std::to_string(lost[kind]);
  }
  return text;
}

}  // namespace

// Starts from a full set for each side and takes off every piece still on the board, so what
// remains is what was lost. Bits are only added to `marks.faceDown`, so `marks` should come in
// with it clear. A `view` that is neither side leaves `marks` untouched.
void ShowSideView(const Board& board, Side view, bool opponentFlagKnown, ReplayMarks& marks) {
  if (view != kFirstMover && view != kSecondMover) return;
  const Side opponent = 1 - view;
  marks.view = kViewNames[view];
  std::array<std::array<int, 13>, 2> lost{kPieceCounts, kPieceCounts};
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const PieceCode code = board(r, c);
      if (code == 0) continue;
      const bool held = code > kHeldOffset;
      const int kind = held ? code - kHeldOffset : std::abs(code);
      const Side owner = held ? view : (code > 0 ? kFirstMover : kSecondMover);
      // The test for > 0 keeps a board with more pieces of a kind than a full set from driving the
      // count negative.
      if (kind >= 1 && kind <= kFlag && lost[owner][kind] > 0) --lost[owner][kind];
      // The opponent's disclosed flag is the one piece of its side left face up. The bit is built
      // from a uint64_t because the board index can pass the width of an int.
      if (owner == opponent && !(opponentFlagKnown && kind == kFlag))
        marks.faceDown |= uint64_t{1} << (r * kCols + c);
    }
  }
  for (Side side : {kFirstMover, kSecondMover}) marks.taken[side] = TakenText(lost[side], side == view);
}

CBoardPainter::CBoardPainter() : m_font(UiFont()) {}

void CBoardPainter::Paint(const PaintState& state, QImage& picture) {
  PaintFrame(state, picture);
  // The strokes come before the title and the marks, which would otherwise be scribbled over.
  if (state.strokes) DrawStrokes(picture);
  DrawTitle(picture, state.title.empty() ? std::string_view(kTitle) : state.title, state.wrap);
  if (state.marks) DrawMarks(picture, *state.marks);
}

void CBoardPainter::PaintFrame(const PaintState& state, QImage& frame) {
  // The image is replaced only when its size or format is wrong, so a caller that passes the same
  // one again saves the allocation. The raw pixel writes below depend on RGB32.
  if (frame.size() != QSize(kWidth, kHeight) || frame.format() != QImage::Format_RGB32)
    frame = QImage(kWidth, kHeight, QImage::Format_RGB32);
  const QImage* background = LoadBitmap(bmp::kBackground);
  if (background)
    CopyRect(frame, 0, 0, *background, background->rect());
  else
    frame.fill(Qt::black);

  for (Side side : {kFirstMover, kSecondMover}) {
    const int y = kPlayerY[side];
    const int kind = state.playerKind[side];
    int picture = bmp::kNone;
    // Any other kind leaves kNone, for which LoadBitmap gives nullptr and Blit draws nothing.
    if (kind == 1)
      picture = bmp::kComputerPicture;
    else if (kind == 0 || kind == 2)
      picture = bmp::kHumanPicture;
    Blit(frame, kPlayerPictureX, y, LoadBitmap(picture));
    Blit(frame, kSideLabelX, y,
         LoadBitmap(side == kFirstMover ? bmp::kFirstMoverLabel : bmp::kSecondMoverLabel));
  }
  Blit(frame, 600, 220, LoadBitmap(bmp::kVersus));

  if (state.clocks) {
    DrawClock(frame, kClockY[kSecondMover], state.timeLeft[kSecondMover]);
    DrawClock(frame, kClockY[kFirstMover], state.timeLeft[kFirstMover]);
  }

  const uint64_t faceDown = state.marks ? state.marks->faceDown : 0;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const PieceCode code = state.board(r, c);
      if (code == 0) continue;
      if (!((faceDown >> (r * kCols + c)) & 1u)) {
        Blit(frame, TileX(c), TileY(r), LoadPieceBitmap(code));
        continue;
      }
      // The sign alone gives the owner here. Held codes are positive for either side, but
      // ShowSideView counts them as the viewer's and never turns them face down.
      const Side owner = code > 0 ? kFirstMover : kSecondMover;
      Blit(frame, TileX(c), TileY(r), LoadPieceBitmap(owner == kFirstMover ? kFlag : -kFlag));
      // The side's flag tile supplies the rim. The fill covers the inner 45 x 21 pixels of the 49
      // x 25 tile, so the face is hidden and a two-pixel border stays.
      FillRect(frame, QRect(TileX(c) + 2, TileY(r) + 2, kTileWidth - 4, kTileHeight - 4),
               kBackColour[owner]);
    }
  }

  DrawMessages(state, frame);
}

void CBoardPainter::DrawClock(QImage& frame, int y, int32_t ms) {
  // Whole hours are dropped: 3,725,000 ms is 3725 s, or 62 min 5 s, and shows as 02:05. Fractions
  // of a second are cut, not rounded.
  const int minutes = (ms / 1000 / 60) % 60;
  const int seconds = (ms / 1000) % 60;
  const QImage* cells[5] = {LoadDigitBitmap(minutes / 10), LoadDigitBitmap(minutes % 10),
                            LoadBitmap(bmp::kColon), LoadDigitBitmap(seconds / 10),
                            LoadDigitBitmap(seconds % 10)};
  for (int i = 0; i < 5; ++i) Blit(frame, kClockX + kClockCell * i, y, cells[i]);
}

void CBoardPainter::DrawMessages(const PaintState& state, QImage& frame) {
  const QImage* background = LoadBitmap(bmp::kBackground);
  if (!background) return;
  // Only the copied part of the layer is ever seen, so only that part is refreshed.
  const QRect shown(350, 0, 193, 560);
  // The assignment only shares the cached background's pixels; detach then gives the layer its own
  // copy, so text is never written into the cache. On later paints the layer is already separate,
  // and restoring the strip's area wipes the previous text.
  if (m_layer.size() != background->size()) m_layer = *background;
  m_layer.detach();
  CopyRect(m_layer, shown.x(), shown.y(), *background, shown);

  const int n = static_cast<int>(state.messages.size());
  // With 40 messages `first` is 6, so entries 6 to 39 fill the 34 slots and the last one starts at
  // 4 + 16 * 33 = 532.
  const int first = n > kShownMessages ? n - kShownMessages : 0;
  if (state.wrap && n > 0) {
    QPainter p(&m_layer);
    DrawWrappedMessages(state, p, shown);
  } else if (first < n) {
    QPainter p(&m_layer);
    p.setFont(m_font);
    p.setPen(Qt::black);
    p.setBackgroundMode(Qt::TransparentMode);
    p.setClipRect(shown);
    for (int i = first; i < n; ++i) {
      const int top = 4 + kLinePitch * (i - first);
      // The box is far wider than the strip, so a long message runs on and is cut by the clip
      // rectangle instead of wrapping into the next slot.
      p.drawText(QRect(QPoint(351, top), QPoint(999, 999)),
                 Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, U8(state.messages[i]));
    }
  }
  // The part is taken from column 350 but lands at 351, so everything in the layer appears one
  // pixel further right in the frame.
  CopyRect(frame, 351, 0, m_layer, shown);
}

void CBoardPainter::DrawWrappedMessages(const PaintState& state, QPainter& p, QRect shown) {
  // The newest entries that fit, each on as many 16-pixel used as its wrapped lines take.
  std::vector<QStringList> entries;
  int used = 0;
  // Walks from the newest entry back and stops at the first that does not fit whole: with 33 lines
  // used, a two-line entry ends the search even if an older one-line entry would fit.
  for (auto it = state.messages.rbegin(); it != state.messages.rend(); ++it) {
    QStringList lines = WrapText(m_font, U8(*it), kStripTextWidth);
    // A message without text still takes up one slot.
    if (lines.isEmpty()) lines << QString();
    if (used + lines.size() > kShownMessages) {
      if (!entries.empty()) break;
      lines = lines.mid(0, kShownMessages);  // one entry longer than the strip: its start
    }
    used += static_cast<int>(lines.size());
    entries.push_back(std::move(lines));
  }
  p.setFont(m_font);
  p.setPen(Qt::black);
  p.setBackgroundMode(Qt::TransparentMode);
  p.setClipRect(shown);
  int slot = 0;
  // The entries were gathered newest first, so going backwards puts the oldest at the top; `slot`
  // runs on across entries.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    for (const QString& line : *it) {
      p.drawText(QRect(kStripTextX, kStripTop + kLinePitch * slot++, kStripTextWidth, kLinePitch),
                 Qt::AlignLeft | Qt::AlignTop, line);
    }
  }
}

void CBoardPainter::DrawStrokes(QImage& picture) {
  const int w = picture.width(), h = picture.height();
  for (int c = 0; c < kCols; ++c) {
    for (int r = 0; r < kRows; ++r) {
      for (int k = 0; k < kStrokesPerSquare; ++k) {
        // Each stroke takes seven numbers from the generator in this fixed order. Adding, dropping
        // or reordering a draw changes every stroke after it.
        const int x0 = 72 * c + 6 + static_cast<int>(m_random() % 40);
        const int y0 = 48 * r + 7 + static_cast<int>(m_random() % 30);
        const int red = static_cast<int>(m_random() % 255);
        const int green = static_cast<int>(m_random() % 255);
        const int blue = static_cast<int>(m_random() % 255);
        const int dy = m_random() % 2 == 0 ? -1 : 1;
        const int dx = m_random() % 2 == 0 ? -1 : 1;
        const uint32_t colour = qRgb(red, green, blue);
        // A 45-degree line of ten pixels; its end point is not drawn.
        for (int i = 0; i < 10; ++i) {
          // A stroke may leave the picture: from y0 = 7 going upwards, its ninth pixel is at row
          // -1. The bounds test stops a write outside the image.
          const int x = x0 + dx * i, y = y0 + dy * i;
          if (x >= 0 && y >= 0 && x < w && y < h)
            reinterpret_cast<uint32_t*>(picture.scanLine(y))[x] = colour;
        }
      }
    }
  }
}

void CBoardPainter::DrawTitle(QImage& picture, std::string_view text, bool wrap) {
  QPainter p(&picture);
  p.setFont(m_font);
  const QString title = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const QFontMetrics metrics(m_font);
  // Wrapped lines get 768 - 550 - 5 = 213 pixels; an unwrapped title is one line that the
  // picture's edge cuts.
  const QStringList lines =
      wrap ? WrapText(m_font, title, kWidth - kTitleX - 5) : QStringList{title};
  p.setPen(Qt::black);
  for (int i = 0; i < lines.size(); ++i) {
    const QRect box(kTitleX, kTitleY + metrics.height() * i, metrics.horizontalAdvance(lines[i]),
                    metrics.height());
    p.fillRect(box, Qt::white);
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop, lines[i]);
  }
}

void CBoardPainter::DrawMarks(QImage& picture, const ReplayMarks& marks) {
  // Only fromRow is tested, so whoever sets it must set the other three coordinates too.
  if (marks.fromRow >= 0) {
    // At 53 x 29, starting two pixels up and left, the two-pixel frame lies wholly outside the
    // tile and hides none of it.
    const QSize tile(kTileWidth + 4, kTileHeight + 4);
    FrameRect(picture, QRect(QPoint(TileX(marks.fromCol) - 2, TileY(marks.fromRow) - 2), tile), 2,
              kFromColour);
    FrameRect(picture, QRect(QPoint(TileX(marks.toCol) - 2, TileY(marks.toRow) - 2), tile), 2,
              kToColour);
  }
  if (marks.toMove == kFirstMover || marks.toMove == kSecondMover) {
    // Spans the side label and the portrait beside it, from x = 578 for 30 + 90 + 4 = 124 pixels.
    const QRect portrait(kSideLabelX - 2, kPlayerY[marks.toMove] - 2,
                         kPlayerPictureX - kSideLabelX + kPortraitSize + 4, kPortraitSize + 4);
    FrameRect(picture, portrait, 3, kToMoveColour);
  }
  for (Side side : {kFirstMover, kSecondMover})
    if (!marks.names[side].empty()) DrawLabel(picture, kClockX, kNameY[side], marks.names[side]);
  if (!marks.view.empty()) DrawLabel(picture, kClockX, kViewLabelY, marks.view);
  const QFontMetrics metrics(m_font);
  // The second mover's list has to fit between its name and the "VS" picture. With a font 16
  // pixels high, a name leaves (220 - 204) / 16 = 1 line, no name leaves 2. A result of zero or
  // less makes DrawLines return.
  const int secondY = kNameY[kSecondMover] + (marks.names[kSecondMover].empty() ? 0 : metrics.height());
  DrawLines(picture, kClockX, secondY, (kVersusY - secondY) / metrics.height(),
            marks.taken[kSecondMover]);
  DrawLines(picture, kClockX, kTakenY, (kBottomBandY - kTakenY) / metrics.height(),
            marks.taken[kFirstMover]);
}

void CBoardPainter::DrawLines(QImage& picture, int x, int y, int maxLines,
                              const std::string& text) {
  if (text.empty() || maxLines <= 0) return;
  QPainter p(&picture);
  p.setFont(m_font);
  p.setPen(Qt::black);
  const QFontMetrics metrics(m_font);
  const int width = kWidth - x - 6;
  QStringList lines = WrapText(m_font, U8(text), width - 4);
  if (lines.size() > maxLines) {
    lines = lines.mid(0, maxLines);
    // The added "…" shows that lines were dropped even when this one fits by itself; elidedText
    // then shortens it if the addition made it too wide.
    lines.back() = metrics.elidedText(lines.back() + QStringLiteral("…"), Qt::ElideRight, width - 4);
  }
  for (int i = 0; i < lines.size(); ++i) {
    const QRect box(x, y + metrics.height() * i, metrics.horizontalAdvance(lines[i]) + 4,
                    metrics.height());
    p.fillRect(box, Qt::white);
    p.drawText(box.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, lines[i]);
  }
}

void CBoardPainter::DrawLabel(QImage& picture, int x, int y, std::string_view text) {
  QPainter p(&picture);
  p.setFont(m_font);
  const QFontMetrics metrics(m_font);
  // Cut to the right-hand panel: a long engine name must not run off the picture.
  const QString label =
      metrics.elidedText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                         Qt::ElideRight, kWidth - x - 6);
  // The text gets at most 768 - 556 - 6 = 206 pixels at the panel's x, so the box with its padding
  // ends at 766, inside the picture.
  const QRect box(x, y, metrics.horizontalAdvance(label) + 4, metrics.height());
  p.fillRect(box, Qt::white);
  p.setPen(Qt::black);
  p.drawText(box.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, label);
}

}  // namespace kolvane::ui
