#include "match/MoveRecord.h"

#include <cstdio>

namespace kolvane {

std::string MoveRecord(int number, Side side, bool byEngine, int fr, int fc, int tr, int tc,
                       MoveResult r) {
  const char* format = side == kSecondMover ? "%d-后手: %c%d%c%d 结果:%d"
                       : byEngine           ? "%d-先手: %c%d%c%d 结果:%d "
                                            : "%d-先手: %c%d%c%d 结果:%d";
  char text[64];
  std::snprintf(text, sizeof text, format, number, 'A' + fr, fc, 'A' + tr, tc, r);
  return text;
}

}  // namespace kolvane
