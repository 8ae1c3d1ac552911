// Small pieces every part of the window shares: the font, text conversion, message boxes.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <string>

class QCoreApplication;
class QWidget;

namespace kolvane::ui {

// The program's name: window caption and the title of every message box.
inline constexpr const char* kProgramName = "Kolvane";

// The user-interface font, named explicitly so Chinese text never falls back to empty boxes.
inline constexpr const char* kUiFontFamily = "WenQuanYi Micro Hei";
// 12 pixels: a line of the message strip fits its 16-pixel pitch.
inline constexpr int kUiFontPixels = 12;
QFont UiFont(int pixelSize = kUiFontPixels);

inline QString U8(const char* text) { return QString::fromUtf8(text); }
inline QString U8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Dialog templates are laid out in dialog units; this is their size in pixels.
inline constexpr int kDialogUnitPixels = 2;
inline QRect Du(int x, int y, int w, int h) {
  return QRect(x * kDialogUnitPixels, y * kDialogUnitPixels, w * kDialogUnitPixels,
               h * kDialogUnitPixels);
}

// The lines `text` takes in `width` pixels of `font`: broken between words, inside a word
// longer than the width, and at its own line breaks.
QStringList WrapText(const QFont& font, const QString& text, int width);

// Installs Qt's own Chinese texts (buttons, file dialogs) in `app`, from the system's
// translations; false when they are not installed.
bool InstallChineseTranslations(QCoreApplication& app);

// A modal box titled with the program's name and one OK button; returns when it is closed.
void ShowMessage(QWidget* parent, const QString& text);

}  // namespace kolvane::ui
