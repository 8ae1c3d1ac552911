// Any sequence of lines to the sample engine: it never reads out of bounds, never crashes,
// and its mirror keeps its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ChessEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  chess::ChessEngine engine;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    // The reader hands over at most kMaxLine bytes at a time.
    while (line.size() > chess::ChessEngine::kMaxLine) {
      if (engine.HandleLine(line.substr(0, chess::ChessEngine::kMaxLine)).action ==
          chess::Action::kExit)
        return 0;
      line.remove_prefix(chess::ChessEngine::kMaxLine);
    }
    const chess::Step step = engine.HandleLine(line);
    if (engine.Mirror().size() != chess::ChessEngine::kSquares) std::abort();
    if (step.action == chess::Action::kExit) return 0;
  }
  return 0;
}
