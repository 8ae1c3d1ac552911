// Collects what an engine writes on its standard error, apart from its replies.
#pragma once

#include <cstddef>
#include <string>
#include <thread>

namespace kolvane {

class ErrorCapture {
 public:
  // Kept per engine and game; the rest is dropped, with a note at the end.
  static constexpr std::size_t kMaxBytes = 1 << 20;

  ErrorCapture() = default;
  ~ErrorCapture();  // stops collecting
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  // Makes the pipe and starts collecting from it; false when no pipe or thread could be
  // made. Already open: keeps collecting into the same text.
  bool Open();
  bool IsOpen() const { return m_writeFd >= 0 || m_worker.joinable(); }
  // The end the engine writes to (its descriptor 2); -1 when not open.
  int WriteEnd() const { return m_writeFd; }
  // The referee lets go of its copy of the write end once the engine holds its own.
  void CloseWriteEnd();
  // Takes what is already in the pipe, stops, and returns the text collected (with the note
  // when some was dropped). Does not wait for processes that still hold the pipe.
  std::string Finish();

 private:
  void Collect();

  int m_readFd = -1;
  int m_writeFd = -1;
  int m_stopFd = -1;  // an eventfd: readable once Finish wants the text
  std::thread m_worker;
  std::string m_text;
  std::size_t m_dropped = 0;
};

// "[... 123 more bytes dropped]" after a text cut at kMaxBytes.
std::string DroppedNote(std::size_t bytes);

// Writes `text` to a new file `path` (an existing one is replaced), mode 0644, not following a
// link. False with `error` set when it fails.
bool WriteErrorFile(const std::string& path, const std::string& text, std::string& error);

}  // namespace kolvane
