/*
 * Turns timeouts into points on the steady clock and back into wait lengths for poll.
 */
#include "base/Deadline.h"

#include <algorithm>
#include <climits>

namespace kolvane {

Deadline Deadline::In(int ms) {
  return Deadline(Clock::now() + std::chrono::milliseconds(std::max(ms, 0)));
}

Deadline Deadline::Timeout(int ms) { return ms < 0 ? Never() : In(ms); }

int Deadline::LeftMs(Clock::time_point now) const {
  if (IsNever()) return -1;
  if (now >= m_at) return 0;
  // The cap applies before the cast, so a very distant end gives INT_MAX instead of wrapping.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_at - now).count();
  return static_cast<int>(std::min<decltype(left)>(left, INT_MAX));
}

int Deadline::SliceMs(int slice) const {
  const int left = LeftMs();
  if (slice < 0) return left;
  return left < 0 ? slice : std::min(left, slice);
}

}  // namespace kolvane
