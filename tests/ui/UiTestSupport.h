// Helpers for the window's tests: answering modal boxes, comparing picture regions.
#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "match/Platform.h"
#include "rules/Board.h"

class QFileDialog;
class QWidget;

namespace kolvane::test {

// Watches for modal windows while a test runs code that opens them. Message boxes are
// recorded and closed with their only button; any other modal window goes to `onModal`,
// which must close it (or the test hangs until its timeout).
class ModalWatcher {
 public:
  struct Box {
    QString title;
    QString text;
    int buttons;
  };

  ModalWatcher();
  ~ModalWatcher();

  std::function<void(QWidget*)> onModal;
  // Called for each message box while it is up, before it is closed.
  std::function<void(const Box&)> onBox;
  std::vector<Box> boxes;
  QStringList Texts() const;

 private:
  void Poll();
  QTimer m_timer;
  // Guarded: the next box may be made at the address of the last one.
  QPointer<QWidget> m_handled;
};

// Chooses `path` in an open file dialog and accepts it; a dialog that refuses it is cancelled,
// so that the test fails instead of waiting for ever.
void ChooseInFileDialog(QFileDialog* chooser, const QString& path);

// Loads a committed bitmap straight from the source tree.
QImage AssetBitmap(int number);

// Whether the region of `picture` at (x, y) equals `expected`, pixel for pixel.
bool RegionEquals(const QImage& picture, int x, int y, const QImage& expected);
// The share of pixels of the region that equal `expected`.
double RegionMatch(const QImage& picture, int x, int y, const QImage& expected);
// Whether the region holds at least one pixel of that colour.
bool RegionHasColour(const QImage& picture, QRect region, QRgb colour);

// Whether every square of a painted picture shows the board's tile, or the empty board
// where there is none (the colour strokes cover part of every square).
bool ShowsBoard(const QImage& picture, const Board& board);

// A platform for a CMyView outside the window: boxes recorded, dialogs untouched.
class FakePlatform : public IPlatform {
 public:
  std::vector<std::string> boxes;
  void MessageBox(const std::string& text) override { boxes.push_back(text); }
  void RepaintNow() override {}
  void RunSetupDialog(SetupDlgState&) override {}
  void RunGameSetDialog(GameSetDlgState&) override {}
  uint32_t TickMs() override { return 0; }
  void SleepMs(int) override {}
  std::tm LocalTime() override { return std::tm{}; }
};

}  // namespace kolvane::test
