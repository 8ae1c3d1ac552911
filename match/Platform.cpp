/*
 * Waits out the move delay against a fixed steady-clock deadline, polling in slices so that window
 * events run between them and a readable wake descriptor ends the wait early.
 */
#include "match/Platform.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace kolvane {

bool IPlatform::PauseMs(int ms, int wakeFd) {
  if (ms <= 0) return false;
  if (wakeFd < 0) {
    SleepMs(ms);
    return false;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    const int slice = EventSliceMs();
    int wait = static_cast<int>(left.count());
    if (slice >= 0) wait = std::min(wait, slice);
    pollfd pfd{wakeFd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, wait);
    if (ready > 0) return true;
    // An interrupted poll goes round again; any other failure sleeps out the rest, keeping the
    // delay's length.
    if (ready < 0 && errno != EINTR) {
      SleepMs(static_cast<int>(left.count()));
      return false;
    }
    if (slice >= 0) ProcessEvents();
  }
}

}  // namespace kolvane
