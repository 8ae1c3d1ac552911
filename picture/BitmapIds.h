// Bitmap numbers of the board picture, shared by the window's painter, the tournament page
// and the bitmap generator.
#pragma once

#include <array>

#include "rules/Board.h"

namespace kolvane::bmp {

constexpr int kBackground = 182;
constexpr int kHumanPicture = 181;
constexpr int kComputerPicture = 205;
constexpr int kFirstMoverLabel = 211;
constexpr int kSecondMoverLabel = 212;
constexpr int kVersus = 159;
constexpr int kColon = 163;
constexpr int kNone = 0;

// Tile numbers by kind (index 0 unused).
struct TileSet {
  int firstMover;
  int secondMover;
  int held;
};
constexpr std::array<TileSet, 13> kTiles = {{
    {0, 0, 0},
    {177, 176, 175},  // 司令
    {194, 193, 192},  // 军长
    {180, 179, 178},  // 师长
    {188, 187, 186},  // 旅长
    {162, 161, 160},  // 团长
    {158, 157, 156},  // 营长
    {191, 190, 189},  // 连长
    {185, 184, 183},  // 排长
    {200, 199, 198},  // 工兵
    {203, 202, 201},  // 地雷
    {155, 154, 153},  // 炸弹
    {197, 196, 195},  // 军旗
}};

// The tile of a square's code: 1..12 first mover, -12..-1 second mover, 13..24 held;
// kNone for anything else.
constexpr int PieceBitmap(PieceCode code) {
  if (code >= 1 && code <= kFlag) return kTiles[code].firstMover;
  if (code <= -1 && code >= -kFlag) return kTiles[-code].secondMover;
  if (code > kFlag && code <= kFlag + kHeldOffset) return kTiles[code - kHeldOffset].held;
  return kNone;
}

// Seven-segment digit d (0..9) is bitmap 174 - d; kNone otherwise.
constexpr int DigitBitmap(int d) { return d >= 0 && d <= 9 ? 174 - d : kNone; }

}  // namespace kolvane::bmp
