/*
 * Answers modal windows from a polling timer, so a test can call code that blocks in a dialog's
 * own event loop and still have the dialog dealt with. The image half compares painted pictures
 * with bitmaps loaded from disk: RegionMatch does the counting, and RegionEquals and ShowsBoard
 * put their own thresholds on its share. Pixels are compared by their low 24 bits, so alpha never
 * matters.
 */
#include "UiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "picture/BitmapIds.h"
#include "ui/BoardPainter.h"

namespace kolvane::test {

ModalWatcher::ModalWatcher() {
  QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
  m_timer.start(10);
}

ModalWatcher::~ModalWatcher() { m_timer.stop(); }

QStringList ModalWatcher::Texts() const {
  QStringList texts;
  for (const Box& box : boxes) texts << box.text;
  return texts;
}

void ModalWatcher::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || modal == m_handled || !modal->isVisible()) return;
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    boxes.push_back({box->windowTitle(), box->text(), static_cast<int>(box->buttons().size())});
    // Marked before the callback runs: a callback that spins the event loop lets Poll run again,
    // and the same box would be recorded twice.
    m_handled = box;
    if (onBox) onBox(boxes.back());
    if (!box->buttons().isEmpty()) box->buttons().front()->click();
    return;
  }
  if (onModal) {
    m_handled = modal;
    onModal(modal);
  }
}

void ChooseInFileDialog(QFileDialog* chooser, const QString& path) {
  chooser->selectFile(path);
  // Typed as well: a dialog still listing its folder has no row to select, and the name field
  // keeps what selectFile gives it only while it lacks the focus.
  if (auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
    name->setText(path);
  // Called by name because QFileDialog declares accept as protected.
  QMetaObject::invokeMethod(chooser, "accept");
  if (chooser->isVisible()) QMetaObject::invokeMethod(chooser, "reject");  // fail, never hang
}

QImage AssetBitmap(int number) {
  QImage img(QStringLiteral(KOLVANE_ASSETS_DIR "/%1.bmp").arg(number));
  // A file that fails to load stays a null image here, which RegionMatch scores as 0.
  return img.convertToFormat(QImage::Format_RGB32);
}

bool RegionEquals(const QImage& picture, int x, int y, const QImage& expected) {
  return !expected.isNull() && RegionMatch(picture, x, y, expected) == 1.0;
}

double RegionMatch(const QImage& picture, int x, int y, const QImage& expected) {
  if (expected.isNull()) return 0;
  int same = 0;
  for (int dy = 0; dy < expected.height(); ++dy)
    for (int dx = 0; dx < expected.width(); ++dx)
      if (picture.valid(x + dx, y + dy) &&
          (picture.pixel(x + dx, y + dy) & 0xFFFFFF) == (expected.pixel(dx, dy) & 0xFFFFFF))
        ++same;
  // Pixels outside the picture count as different, since the divisor is the full size of the
  // expected image.
  return static_cast<double>(same) / (expected.width() * expected.height());
}

bool RegionHasColour(const QImage& picture, QRect region, QRgb colour) {
  // Clipping keeps pixel() in range; a region wholly outside leaves nothing to scan and gives
  // false.
  region &= picture.rect();
  for (int y = region.top(); y <= region.bottom(); ++y)
    for (int x = region.left(); x <= region.right(); ++x)
      if ((picture.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
  return false;
}

bool ShowsBoard(const QImage& picture, const Board& board) {
  const QImage bg = AssetBitmap(bmp::kBackground);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const int x = ui::CBoardPainter::TileX(c), y = ui::CBoardPainter::TileY(r);
      const QImage expected =
          board(r, c) != 0 ? AssetBitmap(bmp::PieceBitmap(board(r, c))) : bg.copy(x, y, 49, 25);
      // A 49 by 25 tile has 1225 pixels, so 735 equal ones are just enough.
      if (RegionMatch(picture, x, y, expected) < 0.6) return false;
    }
  return true;
}

}  // namespace kolvane::test
