// Standard error shared by the games of one run: whole lines only, and on a terminal a
// progress bar kept on the last line.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace kolvane::runner {

// Engine bytes made safe for a terminal: control characters and invalid UTF-8 as \xNN,
// carriage return and line feed as \r and \n.
std::string Printable(std::string_view bytes);

class Console {
 public:
  explicit Console(bool progressBar);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Writes one whole line (a line feed is added) above the progress bar.
  void Line(std::string_view text);
  // Replaces the progress bar; nothing happens unless the bar was asked for.
  void Progress(std::string text);
  // Clears the bar for good.
  void EndProgress();

 private:
  void WriteLocked(std::string_view bytes);

  std::mutex m_mutex;
  const bool m_bar;
  std::string m_barText;
};

}  // namespace kolvane::runner
