// Standard error shared by the games of one run: whole lines only, and on a terminal a
// progress bar kept on the last line. Callers only queue; one writer thread does the writing,
// so a slow or stopped reader never holds up a game (and never costs an engine its time).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "runner/console/Printable.h"
#include "runner/console/Verbosity.h"

namespace kolvane::runner {

class Console {
 public:
  // Verbose chatter queued beyond this many bytes is dropped, and counted.
  static constexpr std::size_t kMaxChatterBytes = 256 * 1024;
  // How long the end of the run waits for the queue to be written out.
  static constexpr int kDrainMs = 5000;

  explicit Console(bool progressBar, int fd = 2);
  // Lines to `fd` written by `terminal`'s writer, in order with its own: for an output on the
  // same terminal, so that the bar is cleared before each line and redrawn below it.
  Console(Console& terminal, int fd);
  // Writes out what it can within kDrainMs, the bar cleared.
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // A line that must reach the reader (a game's result, a warning); a line feed is added.
  void Line(std::string_view text);
  // A line that may be dropped when the reader falls behind (the verbose echo).
  void Chatter(std::string_view text);
  // Replaces the progress bar; nothing happens unless the bar was asked for.
  void Progress(std::string text);
  // Clears the bar for good.
  void EndProgress();
  // Waits until everything queued so far is written, at most `maxMs`; false when it was not.
  bool Flush(int maxMs);
  // Waits as long as the reader takes, as any Unix tool does, until everything queued so far
  // is written or `giveUp` (asked every so often) says to stop; false when it was not written.
  bool FlushUntil(const std::function<bool()>& giveUp);
  // Whether a write has failed (the reader has gone); what came after it was not written.
  bool Broken() const;

  // Bytes that clear the bar, for a caller that must leave at once; empty without a bar.
  std::string_view ClearBarBytes() const;

  struct State;

 private:
  const bool m_bar;
  const int m_fd;
  const bool m_owner;  // whether this one's end stops the writer
  std::shared_ptr<State> m_state;  // shared with the writer thread, which may outlive us
};

}  // namespace kolvane::runner
