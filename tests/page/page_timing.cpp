// Opens tournament pages in headless chromium and prints how soon each showed its standings:
//   page_timing PAGE.html...
// For each: its size, the time from navigation to the standings being parsed, to the first
// paint, and to the load event (the game list drawn), in milliseconds.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "Chromium.h"

int main(int argc, char** argv) {
  using namespace kolvane::test;
  if (argc < 2) {
    std::cerr << "usage: page_timing PAGE.html...\n";
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    Chromium browser;
    std::string error;
    if (!browser.Start(error)) {
      std::cerr << error << "\n";
      return 1;
    }
    const std::string path = std::filesystem::absolute(argv[i]).string();
    const auto start = std::chrono::steady_clock::now();
    if (!browser.Open("file://" + path, error)) {
      std::cerr << path << ": " << error << "\n";
      return 1;
    }
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const auto t = browser.Eval(
        "({standings: +document.body.dataset.standingsMs,"
        " paint: (performance.getEntriesByName('first-contentful-paint')[0] || {}).startTime || -1,"
        " load: performance.getEntriesByType('navigation')[0].loadEventEnd,"
        " games: document.querySelectorAll('#game-list tbody tr').length})");
    std::printf(
        "%s: %.2f MB, %d games listed; standings parsed %.0f ms, first paint %.0f ms, "
        "load %.0f ms (navigate to load seen by the driver: %.0f ms)\n",
        argv[i], std::filesystem::file_size(path) / 1e6, t.value("games", 0),
        t.value("standings", -1.0), t.value("paint", -1.0), t.value("load", -1.0), wall);
  }
  return 0;
}
