// chess: the sample engine. Reads protocol lines on standard input, answers on standard output.
#include <cstdio>
#include <cstring>
#include <string>

#include "ChessEngine.h"

namespace {

// One line of at most kMaxLine bytes, its line feed removed; a longer line is cut there and its
// rest is the next line. False at the end of input when nothing was read.
bool ReadLine(std::FILE* in, std::string& line) {
  line.clear();
  while (line.size() < chess::ChessEngine::kMaxLine) {
    const int c = std::getc(in);
    if (c == EOF) return !line.empty();
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
  }
  // A line of exactly kMaxLine bytes still owns its line feed.
  const int c = std::getc(in);
  if (c != '\n' && c != EOF) std::ungetc(c, in);
  return true;
}

// The whole line in one write, so that the referee's single read finds all of it.
bool WriteReply(std::string_view reply) {
  std::string out(reply);
  out.push_back('\n');
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The referee starts it with no arguments; --help is for people (and man pages).
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(
        "Usage: chess\n"
        "The sample engine of Kolvane: speaks the referee's line protocol on standard input and\n"
        "output (INFORMATION, START, GO, RESULT, END), lays out a fixed arrangement and plays\n"
        "the first simple step it finds. Start it from kolvane or kolvane-match, not by hand.\n",
        stdout);
    return 0;
  }
  chess::ChessEngine engine;
  std::string line;
  line.reserve(chess::ChessEngine::kMaxLine);
  while (ReadLine(stdin, line)) {
    const chess::Step step = engine.HandleLine(line);
    if (step.action == chess::Action::kExit) return step.exitStatus;
    // A referee that has gone away is the end of input.
    if (step.action == chess::Action::kReply && !WriteReply(step.reply)) return 0;
  }
  return 0;
}
