// The examples of docs/runner.md and docs/shards.md run as shown, from a fresh folder that
// holds only the build tree, the docs and the tools, with the engines files the docs show.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "TestSupport.h"

namespace kolvane::test {
namespace {

// The indented blocks of a page, each a list of lines without their indent.
std::vector<std::vector<std::string>> CodeBlocks(const std::string& text) {
  std::vector<std::vector<std::string>> blocks;
  std::istringstream in(text);
  bool inBlock = false;
  for (std::string line; std::getline(in, line);) {
    const bool code = line.starts_with("    ");
    if (code && !inBlock) blocks.emplace_back();
    if (code) blocks.back().push_back(line.substr(4));
    // A blank line inside a block belongs to it only when code follows; a list item ends it.
    inBlock = code || (inBlock && line.empty());
  }
  return blocks;
}

std::string Page(const char* name) { return ReadFile(std::string(PROJECT_DIR) + "/docs/" + name); }

// The block that holds `marker`, joined: an engines file the page shows.
std::string BlockWith(const std::string& page, const std::string& marker) {
  for (const std::vector<std::string>& block : CodeBlocks(page)) {
    std::string text;
    for (const std::string& line : block) {
      text += line + "\n";
      if (line == "]") break;  // what follows in the block is a transcript
    }
    if (text.starts_with("[") && text.find(marker) != std::string::npos) return text;
  }
  return {};
}

struct Example {
  std::string command;
  std::vector<std::string> shown;  // the lines the page shows after it
};

// The "$ " commands of a page's blocks, in order, block by block.
std::vector<std::vector<Example>> Examples(const std::string& page) {
  std::vector<std::vector<Example>> found;
  for (const std::vector<std::string>& block : CodeBlocks(page)) {
    std::vector<Example> examples;
    for (const std::string& line : block) {
      if (line.starts_with("$ ")) {
        examples.push_back({line.substr(2), {}});
      } else if (!examples.empty()) {
        examples.back().shown.push_back(line);
      }
    }
    if (!examples.empty()) found.push_back(std::move(examples));
  }
  return found;
}

bool OnPath(const std::string& program) {
  return RunProcess({"/bin/sh", "-c", "command -v " + program}).exitCode == 0;
}

// Every block runs as one shell, so that a block's commands see what the ones before it did;
// every line a block shows (an elided "…" line aside) must be among what its command printed.
// Each block starts afresh, as its own story of the page.
void RunPage(const char* name, const std::vector<std::string>& skipWithout = {}) {
  const std::string runner = Page("runner.md");
  int ran = 0;
  for (const std::vector<Example>& block : Examples(Page(name))) {
    TempDir clone;
    for (const char* folder : {"docs", "tools"}) {
      std::filesystem::create_directory_symlink(std::string(PROJECT_DIR) + "/" + folder,
                                                clone / folder);
    }
    std::filesystem::create_directory_symlink(BUILD_DIR, clone / "build");
    std::ofstream(clone / "engines.json") << BlockWith(runner, "\"steady\"");
    std::ofstream(clone / "sprt.json") << BlockWith(runner, "\"new\"");
    std::string script = "set -u\n";
    for (std::size_t i = 0; i < block.size(); ++i) {
      script += "echo '@@ " + std::to_string(i) + "'\n{ " + block[i].command + "\n} 2>&1\n";
    }
    bool needed = true;
    for (const std::string& program : skipWithout) {
      if (script.find(program) != std::string::npos && !OnPath(program)) needed = false;
    }
    if (!needed) continue;
    const ProcessResult r = RunProcess({"/bin/bash", "-c", script}, {"HOME=" + clone.str()}, 600,
                                       clone.str());
    ASSERT_FALSE(r.timedOut) << script;
    for (std::size_t i = 0; i < block.size(); ++i) {
      SCOPED_TRACE(block[i].command);
      ++ran;
      const std::size_t from = r.out.find("@@ " + std::to_string(i) + "\n");
      ASSERT_NE(from, std::string::npos) << r.out << r.err;
      const std::size_t to = r.out.find("@@ " + std::to_string(i + 1) + "\n", from);
      const std::string printed = r.out.substr(from, to == std::string::npos ? to : to - from);
      // Games at once finish in any order, and a test decides with others in flight: of such
      // a run only the hypothesis accepted is the page's (the game it was accepted after
      // varies with the timing).
      const bool inFlight = block[i].command.find("--concurrency") != std::string::npos;
      for (std::string line : block[i].shown) {
        // Elided, or naming the folder the page was written in.
        if (line.empty() || line.find("…") != std::string::npos ||
            line.find("/home/me/") != std::string::npos) {
          continue;
        }
        if (inFlight) {
          if (!line.starts_with("SPRT: H")) continue;
          line = line.substr(0, line.find(" ("));
        }
        EXPECT_NE(printed.find(inFlight ? line : line + "\n"), std::string::npos)
            << line << "\nprinted:\n" << printed;
      }
    }
  }
  EXPECT_GT(ran, 0);
}

TEST(Docs, RunnerExamplesRunAsShown) { RunPage("runner.md"); }

TEST(Docs, ShardExamplesRunAsShown) { RunPage("shards.md", {"parallel"}); }

}  // namespace
}  // namespace kolvane::test
