// Brings a file to the disk off the caller's thread: at most once a period, and within a
// period of being asked to, even when nothing more is written after.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kolvane::runner {

class DelayedSync {
 public:
  // `fd` must stay open until Stop (or the destructor) returns.
  DelayedSync(int fd, std::chrono::milliseconds period);
  ~DelayedSync() { Stop(); }
  DelayedSync(const DelayedSync&) = delete;
  DelayedSync& operator=(const DelayedSync&) = delete;

  // What was written so far reaches the disk within the period.
  void Ask();
  // Ends the thread; a sync asked for and not yet done is done first.
  void Stop();

 private:
  void Run();

  const int m_fd;
  const std::chrono::milliseconds m_period;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_due = false;
  bool m_stop = false;
  bool m_idle = false;  // waiting to be asked, not pausing after a sync
  std::thread m_thread;
};

}  // namespace kolvane::runner
