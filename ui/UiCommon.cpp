/*
 * Gives the window's parts a common font, line wrapping by pixel width, Qt's own texts in Chinese
 * and a plain modal box.
 */
#include "ui/UiCommon.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTextLayout>
#include <QTranslator>

namespace kolvane::ui {

QFont UiFont(int pixelSize) {
  QFont font(QString::fromLatin1(kUiFontFamily));
  // Sized in pixels, not points, so the screen's DPI does not change it.
  font.setPixelSize(pixelSize);
  return font;
}

QStringList WrapText(const QFont& font, const QString& text, int width) {
  QStringList lines;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    // A blank line stays a line: "a\n\nb" gives three entries, and an empty text gives one.
    if (paragraph.isEmpty()) {
      lines << QString();
      continue;
    }
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // The width comes first: how much text a line takes is known only once it is set.
      line.setLineWidth(width);
      lines << paragraph.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
  }
  return lines;
}

bool InstallChineseTranslations(QCoreApplication& app) {
  // Chinese whatever the system's language: every other text of the window is.
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  auto* translator = new QTranslator(&app);
  if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // Its parent would otherwise keep the unused translator until the application ends.
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

void ShowMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, U8(kProgramName), text, QMessageBox::Ok, parent);
  box.setFont(UiFont());
  box.exec();
}

}  // namespace kolvane::ui
