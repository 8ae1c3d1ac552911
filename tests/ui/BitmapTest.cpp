// The committed bitmaps: what the generator draws today, and what the picture relies on.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <vector>

#include "UiTestSupport.h"
#include "picture/BitmapIds.h"

namespace kolvane::test {
namespace {

// One row of the size table. The number names the file under the assets folder, and the width and
// height are in pixels.
struct Expected {
  int number;
  int width;
  int height;
};

// Builds the table that both file tests walk: 7 fixed pictures, 10 digits, then 3 tiles for each
// kind from 1 to kFlag. Entry 0 of kTiles is skipped because kinds start at 1.
std::vector<Expected> AllBitmaps() {
  std::vector<Expected> all = {{bmp::kBackground, 768, 566},
                               {bmp::kHumanPicture, 90, 90},
                               {bmp::kComputerPicture, 90, 90},
                               {bmp::kFirstMoverLabel, 30, 90},
                               {bmp::kSecondMoverLabel, 30, 90},
                               {bmp::kVersus, 100, 100},
                               {bmp::kColon, 40, 34}};
  for (int d = 0; d <= 9; ++d) all.push_back({bmp::DigitBitmap(d), 40, 34});
  for (int kind = 1; kind <= kFlag; ++kind)
    for (int n :
         {bmp::kTiles[kind].firstMover, bmp::kTiles[kind].secondMover, bmp::kTiles[kind].held})
      all.push_back({n, 49, 25});
  return all;
}

// A file that cannot be opened reads as empty, so the caller's size check reports it.
QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Bitmaps, CommittedFilesAre24BitOfTheirSizes) {
  const auto all = AllBitmaps();
  // 7 + 10 + 12 kinds * 3 tiles = 53. A new kind or picture changes the sum, so this number has to
  // move with the table.
  ASSERT_EQ(all.size(), 53u);
  for (const Expected& e : all) {
    SCOPED_TRACE(e.number);
    const QByteArray bytes = ReadFile(QStringLiteral(KOLVANE_ASSETS_DIR "/%1.bmp").arg(e.number));
    // A BMP starts with a 14-byte file header and a 40-byte info header, 54 bytes in all. This has
    // to stop the test on a short file, because byte 28 is indexed below.
    ASSERT_GT(bytes.size(), 54);
    EXPECT_EQ(bytes.left(2), QByteArray("BM"));
    // The depth is read from the raw bytes because a decoded QImage may use another format than
    // the file. The field lies 14 bytes into the info header, so at 14 + 14 = 28, low byte first.
    EXPECT_EQ(static_cast<unsigned char>(bytes[28]), 24u);  // bits per pixel
    const QImage img = AssetBitmap(e.number);
    EXPECT_EQ(img.size(), QSize(e.width, e.height));
  }
}

// Regenerates every bitmap and the tiles' contact sheet and compares them with the committed
// files, so drawing code and files never drift apart. Anti-aliased edges may differ by a shade
// between CPUs.
TEST(Bitmaps, GeneratorReproducesCommittedFiles) {
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  QProcess gen;
  gen.start(QStringLiteral(KOLVANE_MAKE_BITMAPS), {out.path(), out.filePath("tiles.png")});
  // Also false when the program cannot be started, so the exit code is only looked at after a run
  // that ended within a minute.
  ASSERT_TRUE(gen.waitForFinished(60000));
  ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
  std::vector<std::pair<QString, QString>> files;  // fresh, committed
  for (const Expected& e : AllBitmaps())
    files.emplace_back(out.filePath(QStringLiteral("%1.bmp").arg(e.number)),
                       QStringLiteral(KOLVANE_ASSETS_DIR "/%1.bmp").arg(e.number));
  files.emplace_back(out.filePath("tiles.png"), QStringLiteral(KOLVANE_DOCS_DIR "/tiles.png"));
  for (const auto& [freshPath, committedPath] : files) {
    SCOPED_TRACE(committedPath.toStdString());
    // Both sides are brought to one pixel format, so a BMP and a PNG go through the same
    // comparison. An unreadable file gives a null image here.
    const QImage fresh = QImage(freshPath).convertToFormat(QImage::Format_RGB32);
    const QImage committed = QImage(committedPath).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(committed.isNull());
    // Guards the pixel loop, which reads both images at the same x and y. A missing fresh file is
    // caught here too: its size is empty, while the committed image is known not to be null.
    ASSERT_EQ(fresh.size(), committed.size());
    int off = 0;
    for (int y = 0; y < fresh.height(); ++y)
      for (int x = 0; x < fresh.width(); ++x) {
        const QRgb a = fresh.pixel(x, y), b = committed.pixel(x, y);
        // The distance of two pixels is their largest channel difference. (100,100,100) against
        // (102,99,100) gives 2 and passes; 103 in the first channel gives 3 and counts.
        const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b))});
        if (d > 2) ++off;
      }
    EXPECT_EQ(off, 0);
  }
}

// Written without alpha. An opaque pixel reads as 0xFFrrggbb, so pixels are masked with 0xFFFFFF
// before they are compared with these.
constexpr QRgb kGreen = 0x52E30B, kBlack = 0x000000, kGrey = 0xC6C3C6, kOrange = 0xAF6D0F;

TEST(Bitmaps, BackgroundBoardLinesAndPanels) {
  const QImage bg = AssetBitmap(bmp::kBackground);
  struct Probe {
    const char* what;
    int x, y;
    QRgb colour;
  };
  // Columns are 72 pixels apart: the middle of column 0 is x 30, of column 1 x 102 and of column 3
  // x 246. A double railway runs 2 pixels either side of its middle, hence 28 and 32 grey with 30
  // black, while a road is a single line on the middle itself.
  const Probe probes[] = {
      {"frame top", 400, 2, kGreen},
      {"frame bottom", 400, 563, kGreen},
      {"frame left", 2, 300, kGreen},
      {"frame board|strip", 347, 300, kGreen},
      {"frame strip|panel", 546, 300, kGreen},
      {"frame right", 765, 300, kGreen},
      {"board panel corner", 5, 4, kBlack},
      {"strip", 450, 300, kOrange},
      {"player panel", 650, 500, kOrange},
      {"A0 outline corner", 6, 7, kGrey},
      {"A0 outline bottom", 30, 31, kGrey},
      {"A0 inside", 30, 19, kBlack},
      {"A1 headquarters outer", 77, 6, kGrey},
      {"A1 headquarters inner", 79, 8, kGrey},
      {"A1 between the outlines", 78, 7, kBlack},
      {"C1 camp: top edge starts 3 in", 81, 103, kGrey},
      {"C1 camp: cut corner", 79, 103, kBlack},
      {"C1 camp: stroke towards B0", 68, 93, kGrey},
      {"A0-A1 road", 66, 19, kGrey},
      {"A0-A1 road is single", 66, 17, kBlack},
      {"B0-B1 railway upper", 66, 65, kGrey},
      {"B0-B1 railway lower", 66, 69, kGrey},
      {"B0-B1 railway middle empty", 66, 67, kBlack},
      {"A0-B0 road", 30, 40, kGrey},
      {"B0-C0 railway left", 28, 90, kGrey},
      {"B0-C0 railway right", 32, 90, kGrey},
      {"B0-C0 railway middle empty", 30, 90, kBlack},
      {"F0-G0 railway crosses", 28, 283, kGrey},
      {"F1-G1 no link", 102, 283, kBlack},
      {"F3-G3 no link", 246, 283, kBlack},
  };
  for (const Probe& p : probes) EXPECT_EQ(bg.pixel(p.x, p.y) & 0xFFFFFF, p.colour) << p.what;
  // The two mountain marks stand in the gaps, beside the missing links.
  EXPECT_TRUE(RegionHasColour(bg, QRect(80, 274, 16, 18), kGrey));
  // The two marks flank the missing link at x 102: one is sought in x 80 to 95, the other in x 108
  // to 123.
  EXPECT_TRUE(RegionHasColour(bg, QRect(108, 274, 16, 18), kGrey));
  // The left mark of the other gap, two columns on: 80 + 2 * 72 = 224.
  EXPECT_TRUE(RegionHasColour(bg, QRect(224, 274, 16, 18), kGrey));
  EXPECT_FALSE(RegionHasColour(bg, QRect(60, 274, 20, 18), kGrey)) << "no mark at F0-G0";
}

// Text pixels lie only in the two 11 x 11 cells, one pixel up and left for the flag.
TEST(Bitmaps, TilesCarryTheFaceInTheOwnersColour) {
  // kColours is indexed like the tile numbers below: first mover, second mover, held. The first
  // mover's ink equals the border colour, so the scan has to leave the border out.
  const QRgb kBorder = 0x3F3F3F, kColours[3] = {0x3F3F3F, 0xED1C24, 0xA349A4};
  for (int kind = 1; kind <= kFlag; ++kind) {
    const int numbers[3] = {bmp::kTiles[kind].firstMover, bmp::kTiles[kind].secondMover,
                            bmp::kTiles[kind].held};
    const int shift = kind == kFlag ? 1 : 0;
    for (int set = 0; set < 3; ++set) {
      SCOPED_TRACE(numbers[set]);
      const QImage tile = AssetBitmap(numbers[set]);
      EXPECT_EQ(tile.pixel(0, 0) & 0xFFFFFF, kBorder);
      EXPECT_EQ(tile.pixel(48, 24) & 0xFFFFFF, kBorder);
      int inFirst = 0, inSecond = 0, stray = 0;
      // Runs over the inside only; a tile is 49 x 25, so row 0, row 24, column 0 and column 48 are
      // border.
      for (int y = 1; y < 24; ++y)
        for (int x = 1; x < 48; ++x) {
          const QRgb c = tile.pixel(x, y) & 0xFFFFFF;
          if (c == 0xFFFFFF) continue;
          // Whatever is not white must be exactly the ink colour, which leaves no room for
          // anti-aliased shades.
          EXPECT_EQ(c, kColours[set]) << x << "," << y;
          // Rows 7 to 17, with columns 7 to 17 and 31 to 41. For the flag, shifted by 1, they are
          // rows 6 to 16 with columns 6 to 16 and 30 to 40.
          const bool rows = y >= 7 - shift && y <= 17 - shift;
          if (rows && x >= 7 - shift && x <= 17 - shift)
            ++inFirst;
          else if (rows && x >= 31 - shift && x <= 41 - shift)
            ++inSecond;
          else
            ++stray;
        }
      EXPECT_GT(inFirst, 8);
      EXPECT_GT(inSecond, 8);
      EXPECT_EQ(stray, 0);
    }
  }
}

// The faces are drawn from a bitmap font, not thresholded outlines: no character cell is a
// blob. A solid 3 x 3 block of ink is what a thresholded dense character (界, 雷) turns into;
// no glyph of a font drawn for this size has one.
bool HasInkBlock(const QImage& img, QRect cell, QRgb ink) {
  // Slides a 3 x 3 window over the cell and keeps it wholly inside. QRect::bottom() is the last
  // row itself, so a 12-pixel cell starting at 7 ends at 18 and its last window starts at 16.
  for (int y = cell.top(); y + 2 <= cell.bottom(); ++y)
    for (int x = cell.left(); x + 2 <= cell.right(); ++x) {
      bool solid = true;
      for (int dy = 0; dy < 3 && solid; ++dy)
        for (int dx = 0; dx < 3 && solid; ++dx)
          solid = (img.pixel(x + dx, y + dy) & 0xFFFFFF) == ink;
      if (solid) return true;
    }
  return false;
}

TEST(Bitmaps, FacesAndMountainBorderHaveNoBlobs) {
  for (int kind = 1; kind <= kFlag; ++kind) {
    SCOPED_TRACE(kind);
    const QImage tile = AssetBitmap(bmp::kTiles[kind].firstMover);
    const int shift = kind == kFlag ? 1 : 0;
    // The left edges of the two character cells before the flag's shift.
    for (int x : {7, 31}) {
      EXPECT_FALSE(HasInkBlock(tile, QRect(x - shift, 7 - shift, 12, 12), 0x3F3F3F))
          << "cell at x " << x;
    }
  }
  const QImage bg = AssetBitmap(bmp::kBackground);
  // Wide enough for both marks beside the gap, x 72 to 132; the next rectangle is the same one
  // moved right by 144.
  EXPECT_FALSE(HasInkBlock(bg, QRect(72, 272, 61, 23), kGrey)) << "山界 between F1 and G1";
  EXPECT_FALSE(HasInkBlock(bg, QRect(216, 272, 61, 23), kGrey)) << "山界 between F3 and G3";
}

// Counts exact matches, each comparison adding 0 or 1; alpha is masked off.
int CountColour(const QImage& img, QRgb colour) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += (img.pixel(x, y) & 0xFFFFFF) == colour;
  return n;
}

TEST(Bitmaps, DigitsAreNumberedDownwardsFrom174) {
  const QRgb kSegment = 0x15EA1A, kGround = 0x080808;
  int lit[10];
  for (int d = 0; d <= 9; ++d) {
    const QImage img = AssetBitmap(bmp::DigitBitmap(d));
    lit[d] = CountColour(img, kSegment);
    // The two colours together must fill all 1360 pixels, so a third shade anywhere fails.
    EXPECT_EQ(lit[d] + CountColour(img, kGround), 40 * 34) << d;
  }
  // Segments lit: 1 has two, 7 three, 8 all seven.
  for (int d = 0; d <= 9; ++d) {
    // A digit is not compared with itself. The strict comparisons make 1 the only digit with the
    // fewest lit pixels and 8 the only one with the most.
    if (d != 1) {
      EXPECT_LT(lit[1], lit[d]) << d;
    }
    if (d != 8) {
      EXPECT_LT(lit[d], lit[8]) << d;
    }
  }
  // Three segments against four.
  EXPECT_LT(lit[7], lit[4]);
  const QImage colon = AssetBitmap(bmp::kColon);
  // The colon stands on pure black, not on the digits' 0x080808.
  EXPECT_EQ(CountColour(colon, kSegment) + CountColour(colon, kBlack), 40 * 34);
  EXPECT_GT(CountColour(colon, kSegment), 0);
}

TEST(Bitmaps, PlayerPicturesAndLabels) {
  const QImage first = AssetBitmap(bmp::kFirstMoverLabel),
               second = AssetBitmap(bmp::kSecondMoverLabel);
  EXPECT_EQ(first.pixel(0, 0) & 0xFFFFFF, kOrange);
  // The labels are told apart by ink: black for the first mover, 0xB90000 with no black at all for
  // the second. The counts are lower bounds that show text is there, not exact sizes.
  EXPECT_GT(CountColour(first, 0x000000), 40);
  EXPECT_GT(CountColour(second, 0xB90000), 40);
  EXPECT_EQ(CountColour(second, 0x000000), 0);
  EXPECT_GT(CountColour(AssetBitmap(bmp::kVersus), 0x104CF9), 300);
  EXPECT_EQ(AssetBitmap(bmp::kComputerPicture).pixel(1, 1) & 0xFFFFFF, kOrange);
  EXPECT_GT(CountColour(AssetBitmap(bmp::kHumanPicture), 0xFFFFFF), 200);  // the white shirt
}

}  // namespace
}  // namespace kolvane::test
