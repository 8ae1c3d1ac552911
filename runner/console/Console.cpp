#include "runner/console/Console.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/WriteAll.h"
#include "runner/console/Plural.h"

namespace kolvane::runner {

namespace {

constexpr std::string_view kClearBar = "\r\x1b[K";
}  // namespace

struct Console::State {
  struct Entry {
    int fd;
    std::string text;  // a whole line, without its line feed
  };
  std::mutex mutex;
  std::condition_variable wake;     // the writer waits for work
  std::condition_variable written;  // the end waits for the writer
  std::deque<Entry> queue;
  std::size_t chatterBytes = 0;
  std::size_t dropped = 0;
  std::string bar;
  bool barChanged = false;
  bool stop = false;
  bool finished = false;
  std::vector<int> broken;   // descriptors whose write failed: the reader has gone
  std::uint64_t queued = 0;  // lines and bar changes handed in
  std::uint64_t done = 0;    // of those, written (or given up on)

  void Run(int fd);
};

void Console::State::Run(int fd) {
  bool barOnScreen = false;
  std::vector<int> failed;
  // Consecutive bytes for one descriptor go out in one write.
  std::vector<Entry> out;
  auto add = [&out](int to, std::string_view bytes) {
    if (bytes.empty()) return;
    if (out.empty() || out.back().fd != to) out.push_back({to, {}});
    out.back().text += bytes;
  };
  std::unique_lock lock(mutex);
  for (;;) {
    wake.wait(lock, [&] { return !queue.empty() || barChanged || dropped > 0 || stop; });
    if (queue.empty() && !barChanged && dropped == 0) break;  // stopping, all written
    std::deque<Entry> batch;
    batch.swap(queue);
    chatterBytes = 0;
    const std::size_t lost = std::exchange(dropped, 0);
    const std::string barNow = bar;
    barChanged = false;
    const std::uint64_t upTo = queued;
    lock.unlock();

    out.clear();
    if (barOnScreen) add(fd, kClearBar);
    if (lost > 0) {
      add(fd, "kolvane-match: " + Plural(lost, "line") +
                  " of verbose output dropped (standard error did not keep up)\n");
    }
    for (Entry& line : batch) {
      line.text += '\n';
      add(line.fd, line.text);
    }
    add(fd, barNow);
    for (const Entry& chunk : out) {
      if (std::find(failed.begin(), failed.end(), chunk.fd) != failed.end()) continue;
      // A reader that has gone is written to no more; standard error gone only stops the echo.
      if (!WriteAll(chunk.fd, chunk.text)) failed.push_back(chunk.fd);
    }
    barOnScreen = !barNow.empty();

    lock.lock();
    broken = failed;
    done = upTo;
    written.notify_all();
  }
  finished = true;
  written.notify_all();
}

Console::Console(bool progressBar, int fd)
    : m_bar(progressBar), m_fd(fd), m_owner(true), m_state(std::make_shared<State>()) {
  std::thread writer([state = m_state, fd] { state->Run(fd); });
  writer.detach();  // it ends by itself once stopped; the state outlives us if need be
}

Console::Console(Console& terminal, int fd)
    : m_bar(false), m_fd(fd), m_owner(false), m_state(terminal.m_state) {}

Console::~Console() {
  if (!m_owner) {
    Flush(kDrainMs);
    return;
  }
  EndProgress();
  std::unique_lock lock(m_state->mutex);
  m_state->stop = true;
  m_state->wake.notify_one();
  // A reader that never takes the rest must not keep the program from ending.
  m_state->written.wait_for(lock, std::chrono::milliseconds(kDrainMs),
                            [&] { return m_state->finished; });
}

// The writer is woken after the lock is let go: woken under it, it would only wait for it.
void Console::Line(std::string_view text) {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->queue.push_back({m_fd, std::string(text)});
    ++m_state->queued;
  }
  m_state->wake.notify_one();
}

void Console::Chatter(std::string_view text) {
  {
    std::lock_guard lock(m_state->mutex);
    if (m_state->chatterBytes + text.size() > kMaxChatterBytes) {
      ++m_state->dropped;
      return;
    }
    m_state->chatterBytes += text.size();
    m_state->queue.push_back({m_fd, std::string(text)});
    ++m_state->queued;
  }
  m_state->wake.notify_one();
}

void Console::Progress(std::string text) {
  if (!m_bar) return;
  {
    std::lock_guard lock(m_state->mutex);
    m_state->bar = std::move(text);
    m_state->barChanged = true;
    ++m_state->queued;
  }
  m_state->wake.notify_one();
}

void Console::EndProgress() { Progress({}); }

bool Console::Flush(int maxMs) {
  std::unique_lock lock(m_state->mutex);
  const std::uint64_t target = m_state->queued;
  return m_state->written.wait_for(lock, std::chrono::milliseconds(maxMs),
                                   [&] { return m_state->done >= target || m_state->finished; });
}

bool Console::FlushUntil(const std::function<bool()>& giveUp) {
  constexpr auto kAskEvery = std::chrono::milliseconds(100);
  std::unique_lock lock(m_state->mutex);
  const std::uint64_t target = m_state->queued;
  for (;;) {
    if (m_state->written.wait_for(lock, kAskEvery, [&] {
          return m_state->done >= target || m_state->finished;
        })) {
      return true;
    }
    lock.unlock();
    const bool stop = giveUp();
    lock.lock();
    if (stop) return m_state->done >= target;
  }
}

bool Console::Broken() const {
  std::lock_guard lock(m_state->mutex);
  const std::vector<int>& failed = m_state->broken;
  return std::find(failed.begin(), failed.end(), m_fd) != failed.end();
}

std::string_view Console::ClearBarBytes() const { return m_bar ? kClearBar : std::string_view(); }

}  // namespace kolvane::runner
