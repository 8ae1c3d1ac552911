#include "rules/Board.h"

#include <algorithm>

namespace kolvane {

const std::array<const char*, 13> kPieceFaces = {"",     "司令", "军长", "师长", "旅长",
                                                 "团长", "营长", "连长", "排长", "工兵",
                                                 "地雷", "炸弹", "军旗"};

const RailMap kRailMap = {{
    0, 0, 0, 0, 0,  // A
    1, 1, 1, 1, 1,  // B
    1, 2, 0, 2, 1,  // C
    1, 0, 2, 0, 1,  // D
    1, 2, 0, 2, 1,  // E
    1, 1, 1, 1, 1,  // F
    1, 1, 1, 1, 1,  // G
    1, 2, 0, 2, 1,  // H
    1, 0, 2, 0, 1,  // I
    1, 2, 0, 2, 1,  // J
    1, 1, 1, 1, 1,  // K
    0, 0, 0, 0, 0,  // L
}};

const Board kStartingPosition = {{
    -11, -12, -11, -10, -10,  // A
    -10, -9,  -9,  -9,  -8,   // B
    -8,  0,   -8,  0,   -7,   // C
    -7,  -7,  0,   -6,  -6,   // D
    -5,  0,   -5,  0,   -4,   // E
    -4,  -3,  -3,  -2,  -1,   // F
    1,   2,   3,   3,   4,    // G
    4,   0,   5,   0,   5,    // H
    6,   6,   0,   7,   7,    // I
    7,   0,   8,   0,   8,    // J
    8,   9,   9,   9,   10,   // K
    10,  12,  11,  10,  11,   // L
}};

bool IsCamp(SquareCode sq) { return std::find(kCamps.begin(), kCamps.end(), sq) != kCamps.end(); }

bool IsHeadquarters(SquareCode sq) {
  return std::find(kHeadquarters.begin(), kHeadquarters.end(), sq) != kHeadquarters.end();
}

std::string SquareText(int row, int col) {
  return {static_cast<char>('A' + row), static_cast<char>('0' + col)};
}

}  // namespace kolvane
