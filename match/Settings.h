// The values the two settings dialogs confirm, and the checks the match dialog makes.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kolvane {

constexpr int kPlayerHuman = 0;
constexpr int kPlayerAI = 1;
constexpr int kPlayerNetwork = 2;  // offered, always refused

struct SetupDlgState {
  std::array<int, 2> m_nModeChoice{kPlayerHuman, kPlayerHuman};
  std::array<int, 2> m_nConfirmedKind{kPlayerHuman, kPlayerHuman};
  std::array<std::string, 2> m_strConfirmedPath{};
};

struct IntRange {
  int lo;
  int hi;
};
constexpr IntRange kNoCaptureRange{10, 10000};
constexpr IntRange kTimeLimitRange{1, 3599};
constexpr IntRange kMoveDelayRange{0, 10000};

constexpr int kDefaultTimeLimitSec = 1800;
constexpr int kDefaultNoCaptureLimit = 31;
constexpr int kDefaultMoveDelayMs = 0;

struct GameSetDlgState {
  int m_nNoCaptureMoves = kDefaultNoCaptureLimit;
  int m_nTimeLimitSec = kDefaultTimeLimitSec;
  int m_nDelayMs = kDefaultMoveDelayMs;
};

enum FieldFault : int { kFieldOk = 0, kFieldNotInteger = 1, kFieldOutOfRange = 2 };

// A decimal integer with an optional sign, blanks and tabs around it, inside the range.
FieldFault ParseSettingsField(std::string_view text, IntRange range, int& value);

}  // namespace kolvane
