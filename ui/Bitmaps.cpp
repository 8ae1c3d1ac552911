#include "ui/Bitmaps.h"

#include <map>

#include "picture/BitmapIds.h"

namespace kolvane::ui {

const QImage* LoadBitmap(int number) {
  // Painting runs on the window's thread only, so the cache needs no lock.
  static std::map<int, QImage> cache;
  if (number == bmp::kNone) return nullptr;
  auto it = cache.find(number);
  if (it == cache.end()) {
    QImage img(QStringLiteral(":/assets/%1.bmp").arg(number));
    if (!img.isNull()) img = img.convertToFormat(QImage::Format_RGB32);
    it = cache.emplace(number, std::move(img)).first;
  }
  return it->second.isNull() ? nullptr : &it->second;
}

const QImage* LoadPieceBitmap(PieceCode code) { return LoadBitmap(bmp::PieceBitmap(code)); }

const QImage* LoadDigitBitmap(int digit) { return LoadBitmap(bmp::DigitBitmap(digit)); }

}  // namespace kolvane::ui
