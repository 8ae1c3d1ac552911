#include "runner/results/DelayedSync.h"

#include <unistd.h>

namespace kolvane::runner {

DelayedSync::DelayedSync(int fd, std::chrono::milliseconds period)
    : m_fd(fd), m_period(period), m_thread([this] { Run(); }) {}

void DelayedSync::Ask() {
  bool wake;
  {
    std::lock_guard lock(m_mutex);
    // Within its pause the thread looks at m_due when the pause ends: no need to wake it.
    wake = m_idle && !m_due;
    m_due = true;
  }
  if (wake) m_wake.notify_one();
}

void DelayedSync::Stop() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_one();
  if (m_thread.joinable()) m_thread.join();
}

void DelayedSync::Run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_idle = true;
    m_wake.wait(lock, [this] { return m_due || m_stop; });
    m_idle = false;
    if (m_due) {
      m_due = false;
      lock.unlock();
      ::fdatasync(m_fd);
      lock.lock();
    }
    if (m_stop) return;
    // At most one sync a period: games that finish meanwhile wait for the next.
    m_wake.wait_for(lock, m_period, [this] { return m_stop; });
  }
}

}  // namespace kolvane::runner
