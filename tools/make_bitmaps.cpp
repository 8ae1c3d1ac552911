// Draws every bitmap the window shows and writes them as 24-bit BMP files named by their
// bitmap number. Usage: make_bitmaps <output folder>
//
// Board lines and piece faces are set pixel by pixel so the output does not depend on font
// hinting. The faces and the mountain border come from the bitmap font WenQuanYi Bitmap Song
// (xfonts-wqy, read with FreeType; KOLVANE_BITMAP_FONT names another file); the larger
// characters from the outlines of WenQuanYi Micro Hei. Both must be installed.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <QDir>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rules/Board.h"
#include "rules/Move.h"
#include "picture/BitmapIds.h"

namespace {

using kolvane::Board;
using kolvane::kCols;
using kolvane::kRows;

// main compares this string with the family Qt resolves, so it must be spelled exactly as the
// installed font reports itself.
const char* const kFontFamily = "WenQuanYi Micro Hei";

// Colours of the picture.
const QColor kFrameGreen(0x52, 0xE3, 0x0B);
const QColor kBoardBlack(0x00, 0x00, 0x00);
const QColor kLineGrey(0xC6, 0xC3, 0xC6);
const QColor kOrange(0xAF, 0x6D, 0x0F);
const QColor kTileBorder(0x3F, 0x3F, 0x3F);
const QColor kFirstText(0x3F, 0x3F, 0x3F);
const QColor kSecondText(0xED, 0x1C, 0x24);
const QColor kHeldText(0xA3, 0x49, 0xA4);
const QColor kLabelBlack(0x00, 0x00, 0x00);
const QColor kLabelRed(0xB9, 0x00, 0x00);
const QColor kVsBlue(0x10, 0x4C, 0xF9);
const QColor kSegmentGreen(0x15, 0xEA, 0x1A);
const QColor kDigitGround(0x08, 0x08, 0x08);

// Square grid of the board panel.
constexpr int kTileW = 49;
// A tile is 49 x 25 and the pitch is 72 x 48, which leaves 23 free pixels between neighbours both
// ways: column 0 covers x 6 to 54 and column 1 starts at 78; row 0 covers y 7 to 31 and row 1
// starts at 55. Background relies on these gaps for its links and strokes.
constexpr int kTileH = 25;
constexpr int TileX(int col) { return 6 + 72 * col; }
constexpr int TileY(int row) { return 7 + 48 * row; }

// The fill is needed because a new QImage starts with undefined pixels.
QImage NewImage(int w, int h, const QColor& fill) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(fill);
  return img;
}

// Pixels outside the image are dropped, so the line helpers built on this need no clipping of
// their own.
void Put(QImage& img, int x, int y, const QColor& c) {
  if (x >= 0 && y >= 0 && x < img.width() && y < img.height()) img.setPixelColor(x, y, c);
}
// Both ends are included; a run with x1 below x0 draws nothing. VLine works the same way.
void HLine(QImage& img, int x0, int x1, int y, const QColor& c) {
  for (int x = x0; x <= x1; ++x) Put(img, x, y, c);
}
void VLine(QImage& img, int x, int y0, int y1, const QColor& c) {
  for (int y = y0; y <= y1; ++y) Put(img, x, y, c);
}
// Takes a size rather than a far corner, so the right and bottom edges lie at x + w - 1 and y + h
// - 1, inside the given rectangle.
void Outline(QImage& img, int x, int y, int w, int h, const QColor& c) {
  HLine(img, x, x + w - 1, y, c);
  HLine(img, x, x + w - 1, y + h - 1, c);
  VLine(img, x, y, y + h - 1, c);
  VLine(img, x + w - 1, y, y + h - 1, c);
}
// A 45-degree run of `n` pixels from (x, y) in direction (dx, dy).
void Diagonal(QImage& img, int x, int y, int dx, int dy, int n, const QColor& c) {
  // The start pixel counts, so n = 4 ends three steps away from (x, y).
  for (int k = 0; k < n; ++k) Put(img, x + k * dx, y + k * dy, c);
}

// ---- Characters ---------------------------------------------------------------------------

QFont OutlineFont() {
  QFont font(kFontFamily);
  // DrawBigText's scale is relative to this size: 0.26 gives characters of about 26 pixels.
  // Changing it resizes the labels and the VS picture.
  font.setPixelSize(100);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// The text's baseline starts at the origin, so the path lies mostly at negative y; DrawBigText
// recentres it by its bounding box.
QPainterPath GlyphPath(const QString& text) {
  QPainterPath path;
  path.addText(0, 0, OutlineFont(), text);
  return path;
}

// The piece faces and the mountain border come from a bitmap font drawn for this size, set
// pixel for pixel: outlines thresholded at 11 pixels turn dense characters such as 界 and 雷
// into blobs. WenQuanYi Bitmap Song at 9 points (Debian's xfonts-wqy) draws every one of
// them in 11 x 11 pixels.
const char* const kBitmapFontFile = "/usr/share/fonts/X11/misc/wenquanyi_9pt.pcf";

// Owns the FreeType library and face, hence no copying. Call Open once and let it succeed before
// Draw. The const methods still load into the face's single glyph slot, so one object must not be
// used from two threads at once.
class SmallFont {
 public:
  static constexpr int kSize = 11;  // the cell of a face
  static constexpr int kMax = 12;   // a glyph may take one more pixel to the right and below

  SmallFont() = default;
  SmallFont(const SmallFont&) = delete;
  SmallFont& operator=(const SmallFont&) = delete;
  // The face goes first, because closing the library also frees the faces still open in it. The
  // null checks cover an Open that failed early or was never called.
  ~SmallFont() {
    if (m_face) FT_Done_Face(m_face);
    if (m_library) FT_Done_FreeType(m_library);
  }

  // Opens the font for the characters it will draw; false with `error` set when it is
  // missing, has no fixed size, or lacks a glyph or draws one larger than the cell.
  bool Open(const std::string& path, const QString& chars, std::string& error) {
    // On failure nothing is released here; the destructor frees whatever had been opened so far.
    if (FT_Init_FreeType(&m_library) != 0) {
      error = "cannot start FreeType";
      return false;
    }
    if (FT_New_Face(m_library, path.c_str(), 0, &m_face) != 0) {
      error = "cannot read the bitmap font " + path + " (Debian package xfonts-wqy)";
      return false;
    }
    // Outline fonts report no fixed sizes and are refused here. Of a font with several sizes, the
    // first is taken.
    if (m_face->num_fixed_sizes < 1 || FT_Select_Size(m_face, 0) != 0) {
      error = path + " is not a bitmap font";
      return false;
    }
    // Rows above the baseline in the cell: the tallest glyph's top sits on the cell's top.
    m_ascent = 0;
    // Two passes are needed: Mask places glyphs by m_ascent, which is final only once the tallest
    // glyph is known. With tops of 10 and 9 it becomes 10, and the second glyph starts one row
    // down.
    for (QChar ch : chars) {
      if (!Load(ch)) {
        error = "the bitmap font has no glyph for " + QString(ch).toStdString();
        return false;
      }
      m_ascent = std::max(m_ascent, m_face->glyph->bitmap_top);
    }
    // Mask returns an empty vector when a set pixel falls outside the cell, so running it here
    // once lets Draw go without an error path.
    for (QChar ch : chars) {
      if (Mask(ch).empty()) {
        error = "the glyph " + QString(ch).toStdString() + " is larger than its cell";
        return false;
      }
    }
    return true;
  }

  // The glyph's pixels in the cell, kMax x kMax, row-major; empty when it does not fit.
  std::vector<bool> Mask(QChar ch) const {
    // Starts as 144 false entries. A blank glyph therefore gives a full-size mask without set
    // pixels, distinct from the empty vector that means failure.
    std::vector<bool> mask(kMax * kMax);
    if (!Load(ch)) return {};
    const FT_GlyphSlot g = m_face->glyph;
    const FT_Bitmap& b = g->bitmap;
    // FreeType counts bitmap_top upwards from the baseline; subtracting it from m_ascent gives the
    // row downwards from the top of the cell.
    const int x0 = g->bitmap_left, y0 = m_ascent - g->bitmap_top;
    for (unsigned y = 0; y < b.rows; ++y) {
      for (unsigned x = 0; x < b.width; ++x) {
        // A mono bitmap holds eight pixels a byte, leftmost in the highest bit, with rows `pitch`
        // bytes apart. Pixel x = 10 is in byte 1, bit 5.
        if (!((b.buffer[y * b.pitch + x / 8] >> (7 - x % 8)) & 1)) continue;
        const int cx = x0 + static_cast<int>(x), cy = y0 + static_cast<int>(y);
        // Tested for set pixels only, so blank margins of a bitmap may reach past the cell.
        if (cx < 0 || cy < 0 || cx >= kMax || cy >= kMax) return {};
        mask[cy * kMax + cx] = true;
      }
    }
    return mask;
  }

  // Only for characters Open has checked.
  void Draw(QImage& img, int x0, int y0, QChar ch, const QColor& c) const {
    // Only set pixels are painted and the ground stays as it was. The stride is kMax, not kSize:
    // entry 27 is column 3, row 2.
    const std::vector<bool> mask = Mask(ch);
    for (std::size_t i = 0; i < mask.size(); ++i)
      if (mask[i]) Put(img, x0 + static_cast<int>(i) % kMax, y0 + static_cast<int>(i) / kMax, c);
  }

 private:
  // Renders into the face's glyph slot, which the next Load overwrites, so callers must use the
  // result before loading again. The pixel mode is checked because Mask reads the buffer as single
  // bits.
  bool Load(QChar ch) const {
    return FT_Load_Char(m_face, ch.unicode(), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0 &&
           m_face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
  }

  FT_Library m_library = nullptr;
  FT_Face m_face = nullptr;
  // Highest bitmap_top among the characters given to Open; the shared baseline that keeps the
  // characters of a face level.
  int m_ascent = 0;
};

// Large characters, anti-aliased, filling `box` with the glyph centred and scaled by `scale`
// (pixels per font pixel at size 100).
void DrawBigText(QPainter& p, const QString& text, const QRectF& box, qreal scale, const QColor& c,
                 qreal strokeWidth = 0, qreal shear = 0) {
  // Only the centre of `box` matters; the size comes from `scale` alone, and nothing is clipped to
  // the box.
  QPainterPath path = GlyphPath(text);
  QRectF r = path.boundingRect();
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  // The painter applies these to the path in reverse order: centre it on the origin, scale, shear,
  // then move it to the middle of the box. Shearing about the centre keeps slanted text in place.
  p.translate(box.center());
  p.shear(shear, 0);
  p.scale(scale, scale);
  p.translate(-r.center());
  p.fillPath(path, c);
  // The pen is scaled along with the path, so its width is divided by the scale first: 0.6 at
  // scale 0.26 is about 2.3 font units and comes out 0.6 pixels wide.
  if (strokeWidth > 0) p.strokePath(path, QPen(c, strokeWidth / scale));
  p.restore();
}

// ---- Decorations -------------------------------------------------------------------------

// A small deterministic generator, so every run draws the same camouflage.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : m_state(seed) {}
  // The multiplication wraps modulo 2^32, which unsigned arithmetic guarantees. The low 8 bits are
  // dropped because in such a generator they repeat after short periods.
  uint32_t Next() {
    m_state = m_state * 1103515245u + 12345u;
    return (m_state >> 8) & 0xFFFFFF;
  }
  // Both ends are included and hi must not be below lo. Range(-5, 95) takes a remainder from 0 to
  // 100 and then adds -5; the cast comes before the sum so that it can go negative.
  int Range(int lo, int hi) { return lo + static_cast<int>(Next() % (hi - lo + 1)); }

 private:
  uint32_t m_state;
};

// Turns the painter rather than computing petal positions: five steps of 72 degrees make a full
// circle, so the yellow centre is drawn at the starting angle. Petals reach 1.52 r from the
// middle, about 9 pixels for r = 6.
void DrawBlossom(QPainter& p, QPointF c, qreal r, qreal turn) {
  p.save();
  p.translate(c);
  p.rotate(turn);
  p.setPen(QPen(QColor(0xB8, 0x2A, 0x4C), 0.8));
  p.setBrush(QColor(0xF4, 0x7C, 0x9A));
  for (int i = 0; i < 5; ++i) {
    p.drawEllipse(QPointF(0, -r * 0.9), r * 0.62, r * 0.62);
    p.rotate(72);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xFF, 0xE4, 0x8A));
  p.drawEllipse(QPointF(0, 0), r * 0.35, r * 0.35);
  p.restore();
}

// Leaves its pen and brush set on the painter. DrawPlumSprig can allow that because its buds come
// last, just before restore.
void DrawBud(QPainter& p, QPointF c, qreal r) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xD9, 0x3A, 0x62));
  p.drawEllipse(c, r, r);
}

// A plum branch from `base` along `dir` (unit steps), with blossoms and buds along it.
void DrawPlumSprig(QPainter& p, QPointF base, QPointF dir, qreal length, bool mirror) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor bark(0x4A, 0x2C, 0x1A);
  // `dir` turned by a right angle: (0.62, -0.78) gives (0.78, 0.62). Curve, twigs and blossoms are
  // offset along it, so negating it mirrors the whole sprig about its axis.
  QPointF side(-dir.y(), dir.x());
  if (mirror) side = -side;
  QPainterPath branch;
  branch.moveTo(base);
  QPointF tip = base + dir * length;
  // The control points lie on opposite sides of the axis, 14 pixels one way and 10 the other,
  // which bends the branch into a slight S.
  branch.cubicTo(base + dir * length * 0.3 + side * 14, base + dir * length * 0.7 - side * 10, tip);
  p.setPen(QPen(bark, 3.2, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawPath(branch);
  // Two twigs off the main branch.
  QPointF fork1 = branch.pointAtPercent(0.45);
  // pointAtPercent takes a fraction of the path's length from 0 to 1, despite its name.
  QPointF fork2 = branch.pointAtPercent(0.7);
  QPointF twig1 = fork1 + side * 22 + dir * 10;
  QPointF twig2 = fork2 - side * 18 + dir * 8;
  p.setPen(QPen(bark, 1.8, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(fork1, twig1);
  p.drawLine(fork2, twig2);
  // Blossoms and buds follow the lines so that they cover the ends of the twigs and the tip.
  DrawBlossom(p, branch.pointAtPercent(0.25) + side * 5, 6, 10);
  DrawBlossom(p, twig1, 6.5, 40);
  DrawBlossom(p, branch.pointAtPercent(0.58) - side * 6, 5.5, 20);
  DrawBlossom(p, tip, 6, 0);
  DrawBud(p, twig2, 2.6);
  DrawBud(p, branch.pointAtPercent(0.85) + side * 5, 2.2);
  DrawBud(p, (fork1 + twig1) / 2 - dir * 4, 2.0);
  p.restore();
}

// The bands run in picture coordinates from x = 351 to 763, across both orange panels. Background
// calls this once for each panel with that panel as clip, so the curves seem to continue behind
// the green bar between them.
void DrawWisp(QPainter& p, const QRect& clip) {
  p.save();
  p.setClipRect(clip);
  p.setRenderHint(QPainter::Antialiasing, true);
  struct Band {
    qreal y0, y1, c0, c1, width;
    int alpha;
  };
  const Band bands[] = {
      {150, 70, 40, 170, 16, 70}, {158, 82, 30, 150, 7, 110}, {140, 64, 60, 185, 4, 130},
      {172, 98, 20, 140, 3, 120}, {128, 52, 75, 195, 2, 150},
  };
  for (const Band& b : bands) {
    QPainterPath path;
    path.moveTo(351, b.y0);
    // The first band starts at y 150, has control points at y 150 (40 + 150 - 40) and 140 (170 -
    // 30), and ends at y 70.
    path.cubicTo(480, b.c0 + b.y0 - 40, 620, b.c1 - 30, 763, b.y1);
    p.setPen(QPen(QColor(0xFB, 0xD6, 0xDE, b.alpha), b.width, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);
  }
  p.restore();
}

// ---- Bitmaps -----------------------------------------------------------------------------

bool Linked(int r1, int c1, int r2, int c2) {
  // Two squares are joined when some ordinary piece may step between them on an empty board.
  auto step = [](int fr, int fc, int tr, int tc) {
    // The braces zero the board, and 0 is an empty square; the piece set next is then the only one
    // on it.
    Board board{};
    board(fr, fc) = 5;
    return kolvane::CanMove(board, kolvane::kRailMap, kolvane::kFirstMover,
                            kolvane::Move{{fr, fc}, {tr, tc}});
  };
  // Tried in both directions, so a step the rules allow one way only still counts as a link.
  return step(r1, c1, r2, c2) || step(r2, c2, r1, c1);
}

bool IsStation(int r, int c) { return kolvane::kRailMap(r, c) == kolvane::kStation; }

// Paints the panels and decorations first, then the squares, then links and border characters in
// the gaps, so board lines are never covered by a fill.
QImage Background(const SmallFont& small) {
  QImage img = NewImage(768, 566, kFrameGreen);
  {
    // The enclosing block ends this painter before the pixel helpers write to the same image.
    QPainter p(&img);
    p.fillRect(5, 4, 340, 557, kBoardBlack);
    p.fillRect(351, 4, 193, 557, kOrange);
    p.fillRect(549, 4, 214, 557, kOrange);
    const QRect strip(351, 4, 193, 557), panel(549, 4, 214, 557);
    DrawWisp(p, strip);
    DrawWisp(p, panel);
    // Setting a clip replaces the previous one, so the sprigs are confined to their own panels and
    // cannot spill onto the board or the green frame.
    p.setClipRect(strip);
    DrawPlumSprig(p, QPointF(352, 556), QPointF(0.62, -0.78), 92, false);
    p.setClipRect(panel);
    DrawPlumSprig(p, QPointF(762, 6), QPointF(-0.6, 0.8), 60, true);
  }

  const QColor& g = kLineGrey;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const int x = TileX(c), y = TileY(r);
      const kolvane::Square sq{r, c};
      if (kolvane::IsHeadquarters(sq)) {
        // One outline lies a pixel outside the tile's edge and one a pixel inside, leaving a dark
        // ring between them where the edge itself would be.
        Outline(img, x - 1, y - 1, kTileW + 2, kTileH + 2, g);
        Outline(img, x + 1, y + 1, kTileW - 2, kTileH - 2, g);
      } else if (kolvane::IsCamp(sq)) {
        // A camp is a rectangle with cut corners: the sides stop 3 pixels short, and each 4-pixel
        // diagonal joins their ends, as from (x, y + 3) to (x + 3, y).
        const int x1 = x + kTileW - 1, y1 = y + kTileH - 1;
        HLine(img, x + 3, x1 - 3, y, g);
        HLine(img, x + 3, x1 - 3, y1, g);
        VLine(img, x, y + 3, y1 - 3, g);
        VLine(img, x1, y + 3, y1 - 3, g);
        Diagonal(img, x, y + 3, 1, -1, 4, g);
        Diagonal(img, x1, y + 3, -1, -1, 4, g);
        Diagonal(img, x, y1 - 3, 1, 1, 4, g);
        Diagonal(img, x1, y1 - 3, -1, 1, 4, g);
        // Strokes through the gaps towards the four diagonal neighbours.
        Diagonal(img, x + 1, y + 1, -1, -1, 25, g);
        // From one pixel inside the corner, 25 pixels cross the corner and the 23-pixel gap and
        // stop right beside the diagonal neighbour's tile.
        Diagonal(img, x1 - 1, y + 1, 1, -1, 25, g);
        Diagonal(img, x + 1, y1 - 1, -1, 1, 25, g);
        Diagonal(img, x1 - 1, y1 - 1, 1, 1, 25, g);
      } else {
        Outline(img, x, y, kTileW, kTileH, g);
      }
    }
  }

  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      // Looking only right and, below, downwards visits each pair of neighbours once and stays on
      // the board.
      if (c + 1 < kCols && Linked(r, c, r, c + 1)) {
        // x0 and x1 are the first and last free pixels of the gap, 55 and 77 for column 0. 19 is
        // the middle row of the tile in row 0, which spans 7 to 31.
        const int x0 = TileX(c) + kTileW, x1 = TileX(c + 1) - 1, ym = 19 + 48 * r;
        // Two stations get a double line, two pixels either side of the middle; any other link
        // gets a single one.
        if (IsStation(r, c) && IsStation(r, c + 1)) {
          HLine(img, x0, x1, ym - 2, g);
          HLine(img, x0, x1, ym + 2, g);
        } else {
          HLine(img, x0, x1, ym, g);
        }
      }
      if (r + 1 < kRows) {
        // The upright counterpart: the gap below row 0 is y 32 to 54, and 30 is the middle column
        // of the tile in column 0.
        const int y0 = TileY(r) + kTileH, y1 = TileY(r + 1) - 1, xm = 30 + 72 * c;
        if (Linked(r, c, r + 1, c)) {
          if (IsStation(r, c) && IsStation(r + 1, c)) {
            VLine(img, xm - 2, y0, y1, g);
            VLine(img, xm + 2, y0, y1, g);
          } else {
            VLine(img, xm, y0, y1, g);
          }
        } else {
          // Neighbours without a link: the mountain border.
          const int top = y0 + (y1 - y0 + 1 - SmallFont::kSize) / 2;
          // The 11-pixel characters have 6 pixels free above and below in the 23-pixel gap. They
          // cover xm - 19 to xm - 9 and xm + 9 to xm + 19, symmetric about the column's middle.
          // ContactSheet cuts out this area, so move both together.
          small.Draw(img, xm - 19, top, QChar(0x5C71), g);  // 山
          small.Draw(img, xm + 9, top, QChar(0x754C), g);   // 界
        }
      }
    }
  }
  return img;
}

// `kind` indexes kPieceFaces, whose entry must hold at least two characters. Cells at x 7 and 31,
// y 7 leave 7 pixels on all four sides of the tile; the kFlag face sits one pixel further up and
// left.
QImage Tile(const SmallFont& small, int kind, const QColor& text) {
  QImage img = NewImage(kTileW, kTileH, Qt::white);
  Outline(img, 0, 0, kTileW, kTileH, kTileBorder);
  const QString face = QString::fromUtf8(kolvane::kPieceFaces[kind]);
  const int shift = kind == kolvane::kFlag ? 1 : 0;
  small.Draw(img, 7 - shift, 7 - shift, face[0], text);
  small.Draw(img, 31 - shift, 7 - shift, face[1], text);
  return img;
}

// Seven segments: a top, b upper right, c lower right, d bottom, e lower left, f upper left,
// g middle.
QImage Digit(int d) {
  // Indexed by the digit, so d must be 0 to 9. For 1 the string is "bc", which lights just the two
  // uprights on the right.
  static const char* const kLit[10] = {"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                       "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};
  QImage img = NewImage(40, 34, kDigitGround);
  // Bars are 3 pixels thick: horizontals fill rows 3 to 5, 15 to 17 and 28 to 30, uprights rows 6
  // to 14 and 18 to 27. Uprights take columns 10 to 12 and 27 to 29, horizontals at most 13 to 26,
  // so segments meet without overlapping.
  const int left = 11, right = 28, top = 3, mid = 15, bottom = 28;
  auto horizontal = [&](int y) {
    HLine(img, left + 3, right - 3, y, kSegmentGreen);
    HLine(img, left + 2, right - 2, y + 1, kSegmentGreen);
    HLine(img, left + 3, right - 3, y + 2, kSegmentGreen);
  };
  // As in the horizontal bars, the middle line is a pixel longer at both ends, which gives the
  // segment bevelled tips.
  auto vertical = [&](int x, int y0, int y1) {
    VLine(img, x, y0 + 1, y1 - 1, kSegmentGreen);
    VLine(img, x + 1, y0, y1, kSegmentGreen);
    VLine(img, x + 2, y0 + 1, y1 - 1, kSegmentGreen);
  };
  for (const char* s = kLit[d]; *s; ++s) {
    switch (*s) {
      case 'a':
        horizontal(top);
        break;
      case 'g':
        horizontal(mid);
        break;
      case 'd':
        horizontal(bottom);
        break;
      case 'f':
        vertical(left - 1, top + 3, mid - 1);
        break;
      case 'b':
        vertical(right - 1, top + 3, mid - 1);
        break;
      case 'e':
        vertical(left - 1, mid + 3, bottom - 1);
        break;
      case 'c':
        vertical(right - 1, mid + 3, bottom - 1);
        break;
    }
  }
  return img;
}

// The same size as a digit. Two 4 x 4 dots in columns 18 to 21 leave 18 pixels on either side.
QImage Colon() {
  QImage img = NewImage(40, 34, Qt::black);
  for (int y : {10, 21})
    for (int dy = 0; dy < 4; ++dy) HLine(img, 18, 21, y + dy, kSegmentGreen);
  return img;
}

// Sets the first two characters of `text` one above the other. The boxes centre on y 24 and 66,
// equally far from the top and bottom of the 90-pixel label.
QImage SideLabel(const QString& text, const QColor& c) {
  QImage img = NewImage(30, 90, kOrange);
  QPainter p(&img);
  DrawBigText(p, text.left(1), QRectF(0, 4, 30, 40), 0.26, c, 0.6);
  DrawBigText(p, text.mid(1, 1), QRectF(0, 46, 30, 40), 0.26, c, 0.6);
  return img;
}

QImage Versus() {
  QImage img = NewImage(100, 100, kOrange);
  QPainter p(&img);
  // With y growing downwards, the negative shear leans the letters to the right: a point 30 pixels
  // above the centre moves 5.4 pixels right.
  DrawBigText(p, QStringLiteral("VS"), QRectF(0, 0, 100, 100), 0.82, kVsBlue, 3.0, -0.18);
  return img;
}

// Painted from back to front: camouflage, shirt, neck, collar, head, hair, glasses, mouth. The
// order matters, since later shapes hide the edges of earlier ones.
QImage Portrait() {
  QImage img = NewImage(90, 90, QColor(0x5E, 0x7C, 0x3A));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  const QColor camo[] = {QColor(0x3B, 0x55, 0x24), QColor(0x87, 0x9E, 0x55),
                         QColor(0x2A, 0x3A, 0x1C), QColor(0x6F, 0x63, 0x38)};
  // The blobs take their numbers from one sequence, so adding, removing or moving a Range call
  // changes all that follow it.
  Lcg rng(181);
  for (int i = 0; i < 46; ++i) {
    p.setBrush(camo[i % 4]);
    // Centres may lie up to 5 pixels outside the picture so that the pattern runs off its edges.
    QPointF c(rng.Range(-5, 95), rng.Range(-5, 95));
    QPainterPath blob;
    blob.moveTo(c + QPointF(rng.Range(6, 12), 0));
    // Six curves of 60 degrees go once round the centre. The last end point has its own random
    // radius and may miss the start; filling closes the outline anyway.
    for (int k = 1; k <= 6; ++k) {
      const qreal a = k * 3.14159265 / 3;
      const qreal rr = rng.Range(5, 13);
      // The control point trails the end point by 0.5 radians, about half a step, and lies further
      // out, which rounds the blob. The smaller y factors flatten it.
      blob.quadTo(c + QPointF(std::cos(a - 0.5) * rr * 1.3, std::sin(a - 0.5) * rr * 0.9),
                  c + QPointF(std::cos(a) * rr, std::sin(a) * rr * 0.7));
    }
    p.drawPath(blob);
  }
  // White shirt with an open collar.
  const QColor skin(0xF2, 0xC6, 0x9B), shirtShade(0xD8, 0xDC, 0xE2);
  QPainterPath shirt;
  shirt.moveTo(6, 90);
  shirt.cubicTo(8, 74, 20, 68, 33, 66);
  shirt.lineTo(57, 66);
  shirt.cubicTo(70, 68, 82, 74, 84, 90);
  shirt.closeSubpath();
  p.setBrush(Qt::white);
  p.setPen(QPen(shirtShade, 1));
  p.drawPath(shirt);
  p.setPen(Qt::NoPen);
  p.setBrush(skin);
  // Reaches up to y 56, under the chin; the head, drawn later down to y 62, hides the seam.
  p.drawRect(QRectF(39, 56, 12, 12));
  QPolygonF neckV{{37, 66}, {53, 66}, {45, 78}};
  p.drawPolygon(neckV);
  p.setPen(QPen(shirtShade, 1.2));
  p.setBrush(Qt::white);
  p.drawPolygon(QPolygonF{{33, 66}, {40, 65}, {45, 78}, {38, 76}});
  p.drawPolygon(QPolygonF{{57, 66}, {50, 65}, {45, 78}, {52, 76}});
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x9A, 0xA0, 0xAA));
  p.drawEllipse(QPointF(45, 84), 1.2, 1.2);
  // Head, ears and hair.
  p.setBrush(skin);
  p.drawEllipse(QPointF(27, 40), 4, 6);
  p.drawEllipse(QPointF(63, 40), 4, 6);
  p.drawEllipse(QRectF(28, 18, 34, 44));
  p.setBrush(QColor(0x1E, 0x16, 0x12));
  QPainterPath hair;
  hair.moveTo(27, 36);
  hair.cubicTo(24, 14, 40, 10, 47, 12);
  hair.cubicTo(60, 11, 67, 20, 63, 37);
  hair.cubicTo(60, 26, 52, 24, 44, 25);
  hair.cubicTo(36, 25, 30, 28, 27, 36);
  p.drawPath(hair);
  // Glasses.
  p.setBrush(QColor(0xFF, 0xFF, 0xFF, 60));
  p.setPen(QPen(QColor(0x14, 0x14, 0x14), 1.8));
  p.drawRoundedRect(QRectF(30.5, 35, 12, 9), 3, 3);
  p.drawRoundedRect(QRectF(47.5, 35, 12, 9), 3, 3);
  p.drawLine(QPointF(42.5, 38.5), QPointF(47.5, 38.5));
  p.drawLine(QPointF(30.5, 38), QPointF(27.5, 37));
  p.drawLine(QPointF(59.5, 38), QPointF(62.5, 37));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x20, 0x20, 0x20));
  p.drawEllipse(QPointF(36.5, 39.5), 1.6, 1.6);
  p.drawEllipse(QPointF(53.5, 39.5), 1.6, 1.6);
  // Nose and smile.
  p.setPen(QPen(QColor(0xC8, 0x8E, 0x66), 1.2));
  p.drawLine(QPointF(45, 42), QPointF(44, 49));
  p.setPen(QPen(QColor(0x9C, 0x3C, 0x32), 1.6, Qt::SolidLine, Qt::RoundCap));
  QPainterPath smile;
  smile.moveTo(39, 52);
  smile.quadTo(45, 57, 51, 52);
  // Without this, drawPath would fill the open curve with the dark brush left over from the eyes.
  p.setBrush(Qt::NoBrush);
  p.drawPath(smile);
  return img;
}

// Painted from back to front like the portrait, but with fixed shapes and no random numbers.
QImage Computer() {
  QImage img = NewImage(90, 90, kOrange);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor outline(0x40, 0x40, 0x48), shell(0xE4, 0xE4, 0xE0), shade(0xB4, 0xB4, 0xB0);
  // Monitor with a blue screen.
  p.setPen(QPen(outline, 1.2));
  p.setBrush(shell);
  p.drawRoundedRect(QRectF(5, 12, 58, 46), 3, 3);
  p.setBrush(QColor(0x1F, 0x4F, 0xD8));
  p.drawRect(QRectF(10, 17, 48, 35));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x6E, 0x9C, 0xFF, 150));
  p.drawPolygon(QPolygonF{{11, 18}, {34, 18}, {11, 40}});
  p.setBrush(QColor(0x3B, 0xD1, 0x3B));
  p.drawEllipse(QPointF(56, 55), 1.3, 1.3);
  // Stand.
  p.setPen(QPen(outline, 1.2));
  p.setBrush(shade);
  p.drawPolygon(QPolygonF{{28, 58}, {40, 58}, {43, 65}, {25, 65}});
  p.drawRoundedRect(QRectF(17, 65, 34, 4), 2, 2);
  // Keyboard.
  p.setBrush(shell);
  p.drawPolygon(QPolygonF{{6, 84}, {11, 73}, {58, 73}, {63, 84}});
  p.setPen(Qt::NoPen);
  p.setBrush(shade);
  // Lower rows shift 1.2 pixels left, following the keyboard's slanted left edge: the first keys
  // start at x 12.5, 11.3 and 10.1.
  for (int row = 0; row < 3; ++row)
    for (int k = 0; k < 9; ++k)
      p.drawRect(QRectF(12.5 + k * 5 - row * 1.2, 75 + row * 3, 3.2, 1.8));
  // White tower.
  p.setPen(QPen(outline, 1.2));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(67, 14, 19, 70), 2, 2);
  p.setBrush(shade);
  p.drawRect(QRectF(70, 20, 13, 3));
  p.drawRect(QRectF(70, 26, 13, 3));
  p.drawRect(QRectF(72, 34, 9, 2));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x3B, 0xD1, 0x3B));
  p.drawEllipse(QPointF(76.5, 76), 2, 2);
  p.setBrush(shade);
  for (int k = 0; k < 5; ++k) p.drawRect(QRectF(71, 48 + k * 4, 11, 1.5));
  return img;
}

// Names the file by its number alone, such as 7.bmp for 7, and reports a failure itself, so
// callers just pass the false on.
bool Save(const QImage& img, const QDir& dir, int number) {
  const QString path = dir.filePath(QString::number(number) + ".bmp");
  if (!img.convertToFormat(QImage::Format_RGB888).save(path, "BMP")) {
    std::fprintf(stderr, "make_bitmaps: cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

// The contact sheet: every tile (first mover, second mover, held; kinds 1 to 6 on the left,
// 7 to 12 on the right) and the two mountain borders, enlarged 4 times pixel for pixel, so the
// faces can be judged by eye.
QImage ContactSheet(const QImage& background, const std::array<std::array<QImage, 3>, 13>& tiles) {
  constexpr int kZoom = 4, kGap = 12;
  // At zoom 4 a cell is 208 x 112 pixels including its gap.
  constexpr int kCellW = kTileW * kZoom + kGap, kCellH = kTileH * kZoom + kGap;
  // Cut from the gap below row 5 in columns 1 and 3. Each cut is 61 wide and centred on the
  // column: for column 1, x 72 to 132 around 102.
  const QRect border[2] = {QRect(TileX(1) - 6, TileY(5) + kTileH, 61, 23),
                           QRect(TileX(3) - 6, TileY(5) + kTileH, 61, 23)};
  const int half = 3 * kCellW + kGap;
  QImage sheet = NewImage(kGap + 2 * half, kGap + 6 * kCellH + border[0].height() * kZoom + kGap,
                          QColor(0xD0, 0xD0, 0xD0));
  QPainter p(&sheet);
  auto zoomed = [](const QImage& img) {
    // The fast transformation repeats pixels without blending; smooth scaling would blur the very
    // pixels to be judged.
    return img.scaled(img.size() * kZoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  };
  for (int kind = 1; kind <= kolvane::kFlag; ++kind) {
    // Kind 7 starts again at the top of the right half, as (7 - 1) % 6 is 0.
    const int x = kGap + (kind > 6 ? half : 0), y = kGap + ((kind - 1) % 6) * kCellH;
    for (int set = 0; set < 3; ++set) p.drawImage(x + set * kCellW, y, zoomed(tiles[kind][set]));
  }
  for (int k = 0; k < 2; ++k)
    p.drawImage(kGap + k * half, kGap + 6 * kCellH, zoomed(background.copy(border[k])));
  return sheet;
}

}  // namespace

// Returns 2 for wrong usage, 1 when a font, the folder or a file fails, and 0 on success. The
// fonts are checked before any picture is drawn, but files written before a later failure stay in
// the folder.
int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_bitmaps <output folder> [contact sheet.png]\n");
    return 2;
  }
  // Lets the tool run without a display. It must come before the application object, which chooses
  // its platform when constructed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  // Qt quietly substitutes another family for a missing one, so the resolved name is compared
  // instead of trusting the request.
  if (QFontInfo(OutlineFont()).family() != kFontFamily) {
    std::fprintf(stderr, "make_bitmaps: font %s is not installed (fonts-wqy-microhei)\n",
                 kFontFamily);
    return 1;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.exists() && !QDir().mkpath(dir.path())) {
    std::fprintf(stderr, "make_bitmaps: cannot create %s\n", argv[1]);
    return 1;
  }

  // Collects the characters Tile and Background draw, because Draw expects them to have passed
  // Open. A new small character must be added here too; repeats do no harm.
  QString faces;
  for (int kind = 1; kind <= kolvane::kFlag; ++kind)
    faces += QString::fromUtf8(kolvane::kPieceFaces[kind]);
  // An unset and an empty variable are treated alike: both choose the default font file.
  const QByteArray fontFile = qgetenv("KOLVANE_BITMAP_FONT");
  SmallFont small;
  std::string error;
  if (!small.Open(fontFile.isEmpty() ? kBitmapFontFile : fontFile.toStdString(),
                  faces + QStringLiteral("山界"), error)) {
    std::fprintf(stderr, "make_bitmaps: %s\n", error.c_str());
    return 1;
  }

  namespace bmp = kolvane::bmp;
  // Kept in a variable because the contact sheet later copies its border pieces from it.
  const QImage background = Background(small);
  // The && chain stops at the first picture that cannot be written, and the loops below then do
  // nothing.
  bool ok = Save(background, dir, bmp::kBackground) && Save(Portrait(), dir, bmp::kHumanPicture) &&
            Save(Computer(), dir, bmp::kComputerPicture) &&
            Save(SideLabel(QStringLiteral("先手"), kLabelBlack), dir, bmp::kFirstMoverLabel) &&
            Save(SideLabel(QStringLiteral("后手"), kLabelRed), dir, bmp::kSecondMoverLabel) &&
            Save(Versus(), dir, bmp::kVersus) && Save(Colon(), dir, bmp::kColon);
  for (int d = 0; d <= 9 && ok; ++d) ok = Save(Digit(d), dir, bmp::DigitBitmap(d));
  // Indexed by kind from 1, so entry 0 stays a set of null images and kFlag must not exceed 12.
  // The inner order, first mover, second mover, held, is the one ContactSheet draws from left to
  // right.
  std::array<std::array<QImage, 3>, 13> tiles;
  for (int kind = 1; kind <= kolvane::kFlag && ok; ++kind) {
    const bmp::TileSet& set = bmp::kTiles[kind];
    tiles[kind] = {Tile(small, kind, kFirstText), Tile(small, kind, kSecondText),
                   Tile(small, kind, kHeldText)};
    ok = Save(tiles[kind][0], dir, set.firstMover) && Save(tiles[kind][1], dir, set.secondMover) &&
         Save(tiles[kind][2], dir, set.held);
  }
  // Made only after all bitmaps were saved. The picture format follows from the file name's
  // suffix.
  if (ok && argc == 3 && !ContactSheet(background, tiles).save(QString::fromLocal8Bit(argv[2]))) {
    std::fprintf(stderr, "make_bitmaps: cannot write %s\n", argv[2]);
    ok = false;
  }
  return ok ? 0 : 1;
}
