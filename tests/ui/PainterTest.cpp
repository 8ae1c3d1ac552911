// The board picture painted from a match's state.
#include <gtest/gtest.h>

#include <string>

#include "UiTestSupport.h"
#include "match/KolvaneView.h"
#include "picture/BitmapIds.h"
#include "ui/BoardPainter.h"

namespace kolvane::test {
namespace {

using ui::CBoardPainter;

// Each test changes the view's public fields and then calls Frame(), which paints that state into
// a new image. The checks compare regions of it pixel for pixel with the numbered bitmaps, or with
// the background where nothing should have been drawn.
class PainterTest : public ::testing::Test {
 protected:
  QImage Frame() {
    // A QImage made from a size and a format starts with undefined pixels, so whatever a test
    // compares must have been painted by PaintFrame itself.
    QImage frame(CBoardPainter::kWidth, CBoardPainter::kHeight, QImage::Format_RGB32);
    painter.PaintFrame(ui::StateOf(view), frame);
    return frame;
  }
  static QImage Square(const QImage& img, int row, int col) {
    // A tile covers 49 by 25 pixels. TileX takes the column and TileY the row, the reverse of this
    // helper's argument order.
    return img.copy(CBoardPainter::TileX(col), CBoardPainter::TileY(row), 49, 25);
  }
  static bool ShowsTile(const QImage& frame, int row, int col, int number) {
    return RegionEquals(frame, CBoardPainter::TileX(col), CBoardPainter::TileY(row),
                        AssetBitmap(number));
  }
  // An empty square must show the background from that very spot, so the expected piece is cut
  // from the background at the same row and column.
  static bool ShowsBoard(const QImage& frame, int row, int col) {
    return RegionEquals(frame, CBoardPainter::TileX(col), CBoardPainter::TileY(row),
                        Square(AssetBitmap(bmp::kBackground), row, col));
  }
  // The clock at y as its four digits, or "?" where a cell shows no digit.
  static std::string ClockAt(const QImage& frame, int y) {
    std::string shown;
    // Cells are 40 pixels apart from x 556, so the digits sit at 556, 596, 676 and 716. Cell 2, at
    // 636, holds the colon and is checked below.
    for (int cell : {0, 1, 3, 4}) {
      char c = '?';
      for (int d = 0; d <= 9; ++d)
        if (RegionEquals(frame, 556 + 40 * cell, y, AssetBitmap(bmp::DigitBitmap(d))))
          c = char('0' + d);
      shown += c;
    }
    // A missing colon lengthens the text, so a comparison with four digits fails and its message
    // says why.
    return RegionEquals(frame, 636, y, AssetBitmap(bmp::kColon)) ? shown : shown + "(no colon)";
  }

  FakePlatform platform;
  // The view is constructed with the platform, so platform has to be declared before it: members
  // are built in this order and destroyed in reverse.
  CMyView view{platform};
  CBoardPainter painter;
};

TEST_F(PainterTest, FreshMatchShowsStartingPositionPlayersAndClocks) {
  const QImage frame = Frame();
  EXPECT_TRUE(ShowsTile(frame, 11, 0, 203)) << "first mover's landmine on L0";
  EXPECT_TRUE(ShowsTile(frame, 11, 1, 197)) << "first mover's flag on L1";
  EXPECT_TRUE(ShowsTile(frame, 0, 0, 154)) << "second mover's bomb on A0";
  // Square names are a row letter from A and a column digit from 0, so F4 is row 5, column 4.
  EXPECT_TRUE(ShowsTile(frame, 5, 4, 176)) << "second mover's commander on F4";
  EXPECT_TRUE(ShowsBoard(frame, 7, 1)) << "empty camp H1";
  EXPECT_TRUE(ShowsBoard(frame, 3, 2)) << "empty camp D2";
  EXPECT_TRUE(RegionEquals(frame, 610, 40, AssetBitmap(bmp::kHumanPicture)));
  EXPECT_TRUE(RegionEquals(frame, 610, 430, AssetBitmap(bmp::kHumanPicture)));
  EXPECT_TRUE(RegionEquals(frame, 580, 40, AssetBitmap(bmp::kSecondMoverLabel)));
  EXPECT_TRUE(RegionEquals(frame, 580, 430, AssetBitmap(bmp::kFirstMoverLabel)));
  EXPECT_TRUE(RegionEquals(frame, 600, 220, AssetBitmap(bmp::kVersus)));
  // The second mover's clock is at y 150 and the first mover's at y 375; "3000" reads 30:00.
  EXPECT_EQ(ClockAt(frame, 150), "3000");
  EXPECT_EQ(ClockAt(frame, 375), "3000");
  // No messages: the strip is the background, copied one pixel to the right.
  const QImage bg = AssetBitmap(bmp::kBackground);
  EXPECT_TRUE(RegionEquals(frame, 351, 0, bg.copy(350, 0, 193, 560)));
  // Shows that the check above can fail: without the one-pixel shift the background would not
  // match.
  EXPECT_FALSE(RegionEquals(frame, 351, 0, bg.copy(351, 0, 193, 560)));
}

TEST_F(PainterTest, HeldPieceIsPurpleForEitherSide) {
  view.m_board(6, 0) = 1 + kHeldOffset;   // first mover's commander, held
  // Held values are built from a positive piece number for the second mover too, though its pieces
  // on the board otherwise have negative codes.
  view.m_board(0, 0) = 11 + kHeldOffset;  // second mover's bomb, held
  const QImage frame = Frame();
  EXPECT_TRUE(ShowsTile(frame, 6, 0, 175));
  EXPECT_TRUE(ShowsTile(frame, 0, 0, 153));
  EXPECT_TRUE(ShowsTile(frame, 6, 1, 194)) << "its neighbour keeps its own face";
}

TEST_F(PainterTest, ValuesWithoutAPictureDrawNothing) {
  view.m_board(5, 0) = 25;
  view.m_board(5, 1) = -13;
  // Neither number is a known kind, so both picture areas must stay background while the mover
  // label is still drawn.
  view.m_nPlayerKind = {7, -1};
  const QImage frame = Frame();
  EXPECT_TRUE(ShowsBoard(frame, 5, 0));
  EXPECT_TRUE(ShowsBoard(frame, 5, 1));
  const QImage bg = AssetBitmap(bmp::kBackground);
  EXPECT_TRUE(RegionEquals(frame, 610, 430, bg.copy(610, 430, 90, 90)));
  EXPECT_TRUE(RegionEquals(frame, 610, 40, bg.copy(610, 40, 90, 90)));
  EXPECT_TRUE(RegionEquals(frame, 580, 40, AssetBitmap(bmp::kSecondMoverLabel)));
}

TEST_F(PainterTest, PlayerPicturesFollowTheKinds) {
  view.m_nPlayerKind = {kPlayerHuman, kPlayerAI};
  QImage frame = Frame();
  EXPECT_TRUE(RegionEquals(frame, 610, 40, AssetBitmap(bmp::kComputerPicture)));
  EXPECT_TRUE(RegionEquals(frame, 610, 430, AssetBitmap(bmp::kHumanPicture)));
  // A network player gets the same picture as a human.
  view.m_nPlayerKind = {kPlayerNetwork, kPlayerHuman};
  frame = Frame();
  EXPECT_TRUE(RegionEquals(frame, 610, 430, AssetBitmap(bmp::kHumanPicture)));
  EXPECT_TRUE(RegionEquals(frame, 610, 40, AssetBitmap(bmp::kHumanPicture)));
}

TEST_F(PainterTest, ClocksShowMinutesAndSeconds) {
  const struct {
    // Part seconds are dropped, so 999 ms shows 0000, and 61000 ms is 1 minute 1 second. The
    // minutes wrap at 60: 3599000 ms shows 5959, but 3600000 ms shows 0000.
    int32_t ms;
    const char* shown;
  } cases[] = {{1800000, "3000"}, {61000, "0101"},   {999, "0000"},
               {3599000, "5959"}, {3600000, "0000"}, {0, "0000"}};
  for (const auto& c : cases) {
    // The second clock stays at 61000 ms through all the cases, so a painter that mixed up the two
    // sides would be noticed.
    view.m_nTimeLeft = {c.ms, 61000};
    const QImage frame = Frame();
    EXPECT_EQ(ClockAt(frame, 375), c.shown) << c.ms;
    EXPECT_EQ(ClockAt(frame, 150), "0101") << "second mover's clock is its own";
  }
}

// The rightmost dark (text) pixel of each 16-pixel slot of the strip, or -1 for an empty slot.
std::vector<int> SlotExtents(const QImage& frame, int* leftmost) {
  const QImage bg = AssetBitmap(bmp::kBackground);
  // Rows 4 to 559 give slots 0 to 34, since (559 - 4) / 16 is 34. The last slot is cut short by
  // the picture region scanned here.
  std::vector<int> right(35, -1);
  *leftmost = 10000;
  // A pixel counts as text if it is dark and differs from the background one pixel to its left,
  // because the strip's background is itself drawn shifted right by one. Without that offset, dark
  // background detail could pass for text. With no text at all, leftmost stays 10000.
  for (int y = 0; y < 560; ++y)
    for (int x = 351; x <= 543; ++x)
      if (y >= 4 && qGray(frame.pixel(x, y)) < 60 && frame.pixel(x, y) != bg.pixel(x - 1, y)) {
        const int slot = (y - 4) / 16;
        right[slot] = std::max(right[slot], x);
        *leftmost = std::min(*leftmost, x);
      }
  return right;
}

TEST_F(PainterTest, StripShowsTheLast34Entries) {
  // Wide and narrow entries alternate, so the slots tell which entry each one holds.
  for (int i = 0; i < 35; ++i) view.m_messages.push_back(i % 2 ? "WWWWWWWW" : "i");
  int leftmost = 0;
  const std::vector<int> right = SlotExtents(Frame(), &leftmost);
  for (int slot = 0; slot < 34; ++slot) {
    // Of entries 0 to 34 the first is dropped. Slot 0 then holds entry 1, a wide one; had the
    // strip kept the first 34 instead, slot 0 would hold the narrow "i".
    const bool wide = (slot + 1) % 2 == 1;  // slot k shows entry k + 1
    // An empty slot has extent -1, which would pass the narrow check below, so it is ruled out
    // first.
    ASSERT_GE(right[slot], 0) << slot;
    if (wide)
      EXPECT_GT(right[slot], 400) << slot;
    else
      EXPECT_LT(right[slot], 370) << slot;
  }
  EXPECT_EQ(right[34], -1) << "nothing below the 34th slot";
  EXPECT_GE(leftmost, 352) << "text set at layer x 351 lands one pixel further right";
  EXPECT_LE(leftmost, 356);
}

TEST_F(PainterTest, StripCutsLongEntriesAtItsEdgeAndHonoursLineBreaks) {
  view.m_messages = {std::string(80, 'W'), "A\nB\nC"};
  const QImage frame = Frame();
  // Text beyond the strip is cut off: the green band right of it stays green.
  for (int y = 4; y < 20; ++y) EXPECT_EQ(frame.pixel(545, y) & 0xFFFFFF, 0x52E30Bu) << y;
  int leftmost = 0;
  const std::vector<int> right = SlotExtents(frame, &leftmost);
  EXPECT_GT(right[0], 530);
  // The three lines of the second entry run on into the slots below it.
  EXPECT_GE(right[1], 0);
  EXPECT_GE(right[3], 0);
  // The cut entry takes one slot and the three lines take slots 1 to 3. Text in slot 4 would mean
  // that the long entry had wrapped.
  EXPECT_EQ(right[4], -1);
}

TEST_F(PainterTest, TwoPaintsDifferOnlyInTheBoardStrokes) {
  view.m_messages = {"游戏开始", "先手开始布局"};
  QImage first, second;
  // Paint is handed a null image and has to give it its size, unlike PaintFrame, which draws into
  // an image the caller has made.
  painter.Paint(ui::StateOf(view), first);
  painter.Paint(ui::StateOf(view), second);
  ASSERT_EQ(first.size(), QSize(768, 566));
  int differing = 0, outside = 0;
  for (int y = 0; y < 566; ++y)
    for (int x = 0; x < 768; ++x)
      if (first.pixel(x, y) != second.pixel(x, y)) {
        ++differing;
        // Adds 1 for a differing pixel right of x 344, where two paints of the same state must
        // agree.
        outside += x > 344;
      }
  // The strokes must really vary between paints; identical pictures would pass the outside check
  // trivially.
  EXPECT_GT(differing, 1000);
  EXPECT_EQ(outside, 0);
  // Strokes land on the frame; the rest of the picture is the frame itself.
  const QImage frame = Frame();
  // Less than a 98% match with the plain frame shows that strokes were drawn over the board area
  // at all.
  EXPECT_LT(RegionMatch(first, 0, 0, frame.copy(0, 0, 345, 566)), 0.98);
  EXPECT_TRUE(RegionEquals(first, 345, 0, frame.copy(345, 0, 205, 566)));
  // Title line on an opaque white box at (550, 5).
  EXPECT_EQ(first.pixel(549, 8) & 0xFFFFFF, 0xAF6D0Fu) << "the box starts at x 550";
  // The mask drops the alpha byte that QImage::pixel returns above the colour.
  EXPECT_EQ(first.pixel(550, 5) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_NE(first.pixel(550, 4) & 0xFFFFFF, 0xFFFFFFu) << "the box starts at y 5";
  EXPECT_TRUE(RegionHasColour(first, QRect(550, 5, 160, 14), 0xFFFFFF));
  // White alone would also be found in an empty box; black shows that the title was written in it.
  EXPECT_TRUE(RegionHasColour(first, QRect(550, 5, 160, 14), 0x000000));
  EXPECT_TRUE(RegionEquals(first, 549, 150, frame.copy(549, 150, 214, 400)));
}

}  // namespace
}  // namespace kolvane::test
