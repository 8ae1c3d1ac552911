// The examples of docs/runner.md and docs/shards.md run as shown, from a fresh folder that
// holds only the build tree, the docs and the tools, with the engines files the docs show;
// those of docs/contest.md in the contest folder it draws, sandboxed where this machine can.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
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

// The "$ " commands of a page's blocks, in order, block by block; a block inside a list item
// is indented deeper, by as much as its first command.
std::vector<std::vector<Example>> Examples(const std::string& page) {
  std::vector<std::vector<Example>> found;
  for (const std::vector<std::string>& block : CodeBlocks(page)) {
    std::vector<Example> examples;
    std::size_t indent = std::string::npos;
    for (const std::string& raw : block) {
      if (indent == std::string::npos) {
        const std::size_t text = raw.find_first_not_of(' ');
        if (text != std::string::npos && raw.compare(text, 2, "$ ") == 0) indent = text;
      }
      if (indent == std::string::npos) continue;
      const std::string line = raw.substr(std::min({indent, raw.find_first_not_of(' '), raw.size()}));
      if (line.starts_with("$ ")) {
        examples.push_back({line.substr(2), {}});
      } else {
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

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Whether `printed` shows `line`: as the end of one of its lines, or, where the page elides
// with "…", its pieces in order within one line.
bool Shows(const std::string& printed, const std::string& line, bool anywhere) {
  const std::string ellipsis = "…";
  if (line.find(ellipsis) == std::string::npos)
    return printed.find(anywhere ? line : line + "\n") != std::string::npos;
  std::istringstream in(printed);
  for (std::string got; std::getline(in, got);) {
    std::size_t at = 0;
    bool all = true;
    for (std::size_t from = 0; all;) {
      const std::size_t to = line.find(ellipsis, from);
      const std::string piece = line.substr(from, to == std::string::npos ? to : to - from);
      at = got.find(piece, at);
      all = at != std::string::npos;
      if (to == std::string::npos) break;
      at += piece.size();
      from = to + ellipsis.size();
    }
    if (all) return true;
  }
  return false;
}

// How a page's blocks run: the folder each starts in, made afresh for it, and what a block
// needs of this machine.
struct PageRun {
  std::function<void(const std::filesystem::path& folder)> prepare;
  // Why a block cannot run here; empty when it can.
  std::function<std::string(const std::vector<Example>& block)> skip;
  // The folder the page names for the one its blocks run in; the run's own stands for it.
  std::string pageFolder;
  std::vector<std::string> env;
};

// Every block runs as one shell, so that a block's commands see what the ones before it did;
// every line a block shows (an elided "…" line aside) must be among what its command printed.
// Each block starts afresh, as its own story of the page.
void RunPage(const char* name, const PageRun& how) {
  int ran = 0;
  for (std::vector<Example> block : Examples(Page(name))) {
    if (const std::string why = how.skip ? how.skip(block) : ""; !why.empty()) {
      std::cout << name << ": skipped the block of '" << block[0].command << "': " << why << "\n";
      continue;
    }
    TempDir clone;
    how.prepare(clone.path());
    for (Example& e : block) {
      ReplaceAll(e.command, how.pageFolder, clone.str());
      for (std::string& line : e.shown) ReplaceAll(line, how.pageFolder, clone.str());
    }
    std::string script = "set -u\n";
    for (std::size_t i = 0; i < block.size(); ++i) {
      script += "echo '@@ " + std::to_string(i) + "'\n{ " + block[i].command + "\n} 2>&1\n";
    }
    std::vector<std::string> env = how.env;
    env.push_back("HOME=" + clone.str());
    const ProcessResult r = RunProcess({"/bin/bash", "-c", script}, env, 600, clone.str());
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
      const bool inFlight = block[i].command.find("--concurrency") != std::string::npos &&
                            block[i].command.find("--sprt") != std::string::npos;
      for (std::string line : block[i].shown) {
        // Elided, or naming the folder the page was written in.
        if (line.empty() || line == "…" || line.find("/home/me/") != std::string::npos) continue;
        if (inFlight) {
          if (!line.starts_with("SPRT: H")) continue;
          line = line.substr(0, line.find(" ("));
        }
        EXPECT_TRUE(Shows(printed, line, inFlight)) << line << "\nprinted:\n" << printed;
      }
    }
  }
  EXPECT_GT(ran, 0);
}

// runner.md and shards.md run in a clone of the checkout, with the engines files runner.md shows.
PageRun InCheckout(const std::vector<std::string>& skipWithout = {}) {
  PageRun how;
  how.prepare = [](const std::filesystem::path& clone) {
    const std::string runner = Page("runner.md");
    for (const char* folder : {"docs", "tools"}) {
      std::filesystem::create_directory_symlink(std::string(PROJECT_DIR) + "/" + folder,
                                                clone / folder);
    }
    std::filesystem::create_directory_symlink(BUILD_DIR, clone / "build");
    std::ofstream(clone / "engines.json") << BlockWith(runner, "\"steady\"");
    std::ofstream(clone / "sprt.json") << BlockWith(runner, "\"new\"");
  };
  how.skip = [skipWithout](const std::vector<Example>& block) -> std::string {
    for (const std::string& program : skipWithout) {
      for (const Example& e : block) {
        if (e.command.find(program) != std::string::npos && !OnPath(program))
          return program + " is not installed";
      }
    }
    return {};
  };
  return how;
}

// What keeps the sandboxed runs of contest.md from running here as the page shows them: its
// transcripts are a root runner's (each entry a user of its own) with the sandbox and limits.
std::string ContestSandboxProblem() {
  if (::geteuid() != 0) return "the page's sandboxed transcripts are a root runner's";
  const ProcessResult r = RunProcess(
      {KOLVANE_MATCH_BIN, "--check", CHESS_BIN, "--sandbox", "--engine-memory", "64"}, {}, 120);
  if (r.exitCode == 0) return {};
  return "no sandbox with a memory limit here: " + r.err.substr(0, r.err.find('\n'));
}

// contest.md runs in the contest folder it draws, with the engines it names: copies of the
// sample engine, the probe, the docs' Python example and a script for an interpreter in /opt.
PageRun InContest() {
  PageRun how;
  how.pageFolder = "/tmp/contest";
  how.env = {"PATH=" + std::filesystem::path(KOLVANE_MATCH_BIN).parent_path().string() + ":" +
             (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
  how.prepare = [](const std::filesystem::path& contest) {
    namespace fs = std::filesystem;
    const std::string page = Page("contest.md");
    // The engines' users must reach their folders.
    fs::permissions(contest, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const auto install = [&contest](const std::string& from, const std::string& to) {
      fs::create_directories((contest / to).parent_path());
      fs::copy_file(from, contest / to);
    };
    install(CHESS_BIN, "teams/alpha/chess");
    install(CHESS_BIN, "teams/bravo/chess");
    install(FIXTURE_SANDBOX_PROBE, "teams/hog/probe");
    install(std::string(PROJECT_DIR) + "/docs/examples/engine.py", "teams/gamma/engine.py");
    fs::create_directories(contest / "teams/py");
    std::ofstream(contest / "teams/py/engine") << "#!/opt/python/bin/python3\n";
    fs::permissions(contest / "teams/py/engine", fs::perms::owner_all | fs::perms::group_read |
                                                     fs::perms::group_exec | fs::perms::others_read |
                                                     fs::perms::others_exec);
    std::ofstream(contest / "engines.json") << BlockWith(page, "\"hog\"");
    std::ofstream(contest / "py.json") << BlockWith(page, "\"py\"");
  };
  auto sandbox = std::make_shared<std::optional<std::string>>();
  how.skip = [sandbox](const std::vector<Example>& block) -> std::string {
    for (const Example& e : block) {
      const bool placed = e.command.starts_with("sudo ") ||
                          e.command.find("systemd-run") != std::string::npos ||
                          std::any_of(e.shown.begin(), e.shown.end(), [](const std::string& l) {
                            return l.find("is not its own to write") != std::string::npos;
                          });
      if (placed) {
        return "it shows the runner in a cgroup place of its own (sudo in a session, a user's "
               "scope or login), which the guest of tests/cgroup2 makes and checks";
      }
    }
    for (const Example& e : block) {
      const bool confined = e.command.find("--sandbox") != std::string::npos ||
                            e.command.find("--engine-memory") != std::string::npos;
      // Refused before any engine starts: it needs no sandbox.
      if (!confined || e.command.starts_with("PATH=/nowhere ")) continue;
      if (!*sandbox) *sandbox = ContestSandboxProblem();
      if (!(*sandbox)->empty()) return **sandbox;
    }
    return {};
  };
  return how;
}

TEST(Docs, RunnerExamplesRunAsShown) { RunPage("runner.md", InCheckout()); }

TEST(Docs, ShardExamplesRunAsShown) { RunPage("shards.md", InCheckout({"parallel"})); }

TEST(Docs, ContestExamplesRunAsShown) { RunPage("contest.md", InContest()); }

}  // namespace
}  // namespace kolvane::test
