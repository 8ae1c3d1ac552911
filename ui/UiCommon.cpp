/*
 * Builds the shared interface font and shows messages in it, holding the caller until the box is
 * closed.
 */
#include "ui/UiCommon.h"

#include <QMessageBox>

namespace kolvane::ui {

QFont UiFont(int pixelSize) {
  QFont font(QString::fromLatin1(kUiFontFamily));
  // A size in pixels does not change with the screen's resolution setting.
  font.setPixelSize(pixelSize);
  return font;
}

void ShowMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, U8(kProgramName), text, QMessageBox::Ok, parent);
  box.setFont(UiFont());
  box.exec();
}

}  // namespace kolvane::ui
