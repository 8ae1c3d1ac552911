// Debian's chromium, headless, driven over the DevTools protocol on a pipe: open a page, read
// its DOM through script, press keys, and see every request the page makes.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace kolvane::test {

// chromium on PATH; empty when there is none.
std::string FindChromium();

class Chromium {
 public:
  static constexpr int kWaitMs = 30000;  // bound of every wait for the browser

  Chromium() = default;
  ~Chromium();
  Chromium(const Chromium&) = delete;
  Chromium& operator=(const Chromium&) = delete;

  // Starts the browser with a fresh profile; false with `error` when it cannot.
  bool Start(std::string& error);
  // Opens `url` in a page with the network watched, and waits for its load event.
  bool Open(const std::string& url, std::string& error);
  // Waits for the page's next load event (a reload); false after `timeoutMs`.
  bool WaitForLoad(int timeoutMs);
  // The value of a script expression in the page (returned by value); null on failure.
  nlohmann::json Eval(const std::string& expression);
  // Presses a key ("ArrowRight", "Home", ...) in the page; `modifiers` as DevTools has them
  // (1 Alt, 2 Ctrl, 4 Meta, 8 Shift).
  void Key(const std::string& key, int modifiers = 0);
  // A DevTools command to the page (Emulation.setEmulatedMedia, ...), and its answer.
  nlohmann::json Command(const std::string& method, const nlohmann::json& params) {
    return Call(method, params);
  }
  // Every URL the page asked for since it was opened.
  const std::vector<std::string>& Requests() const { return m_requests; }

 private:
  // Sends a command and waits for its answer; events that come first are looked at.
  nlohmann::json Call(const std::string& method, const nlohmann::json& params, bool toPage = true);
  bool Read(nlohmann::json& message, int timeoutMs);
  void Look(const nlohmann::json& event);

  TempDir m_profile;
  pid_t m_pid = -1;
  int m_in = -1;   // our end of the browser's command pipe
  int m_out = -1;  // our end of its answer pipe
  std::string m_buffer;
  int m_nextId = 1;
  std::string m_session;
  bool m_loaded = false;
  std::vector<std::string> m_requests;
};

}  // namespace kolvane::test
