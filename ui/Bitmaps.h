// The window's bitmaps, read once from the program's resources and kept.
#pragma once

#include <QImage>

#include "rules/Board.h"

namespace kolvane::ui {

// The bitmap of that number, or nullptr when there is none.
const QImage* LoadBitmap(int number);
// The tile of a square's code, or nullptr for a code without one (0, out of range).
const QImage* LoadPieceBitmap(PieceCode code);
// Seven-segment digit 0..9, or nullptr.
const QImage* LoadDigitBitmap(int digit);

}  // namespace kolvane::ui
