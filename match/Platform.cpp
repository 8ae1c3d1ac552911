/*
 * Waits out a delay with poll() on a wake descriptor, handling the platform's events between
 * slices; without a descriptor it is one plain sleep.
 */
#include "match/Platform.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "base/Deadline.h"

namespace kolvane {

bool IPlatform::PauseMs(int ms, int wakeFd) {
  if (ms <= 0) return false;
  if (wakeFd < 0) {
    SleepMs(ms);
    return false;
  }
  const Deadline deadline = Deadline::In(ms);
  for (;;) {
    const int left = deadline.LeftMs();
    if (left == 0) return false;
    const int slice = EventSliceMs();
    pollfd pfd{wakeFd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, slice >= 0 ? std::min(left, slice) : left);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) {
      // poll() itself failed, so the rest of the delay is slept out.
      SleepMs(left);
      return false;
    }
    if (slice >= 0) ProcessEvents();
  }
}

}  // namespace kolvane
