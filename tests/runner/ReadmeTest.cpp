// The README's quick start runs as shown, from a fresh folder that holds only the build tree
// and the docs, as a fresh clone does.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "TestSupport.h"

namespace kolvane::test {
namespace {

// The indented code lines of the section `heading`.
std::vector<std::string> CodeLines(const std::string& text, const std::string& heading) {
  const std::size_t start = text.find("\n" + heading + "\n");
  if (start == std::string::npos) return {};
  const std::size_t end = text.find("\n## ", start + 1);
  std::istringstream in(text.substr(start, end == std::string::npos ? end : end - start));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("    ")) lines.push_back(line.substr(4));
  }
  return lines;
}

bool OnPath(const std::string& program) {
  return RunProcess({"/bin/sh", "-c", "command -v " + program}).exitCode == 0;
}

TEST(Readme, QuickStartCommandsRunAsShown) {
  const std::vector<std::string> lines =
      CodeLines(ReadFile(std::string(PROJECT_DIR) + "/README.md"), "## Quick start");
  ASSERT_GE(lines.size(), 5u);
  if (!OnPath("python3")) GTEST_SKIP() << "python3 is not installed";
  TempDir clone;
  std::filesystem::create_directory_symlink(BUILD_DIR, clone / "build");
  std::filesystem::create_directory_symlink(std::string(PROJECT_DIR) + "/docs", clone / "docs");
  const std::vector<std::string> env{"HOME=" + clone.str()};
  int runs = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    if (line == "./build/ui/kolvane") {
      // The window stays open until it is closed: it is only there to be run.
      EXPECT_TRUE(std::filesystem::exists(clone / "build/ui/kolvane") || !KOLVANE_HAS_UI);
      continue;
    }
    const ProcessResult r = RunProcess({"/bin/bash", "-c", line}, env, 300, clone.str());
    ++runs;
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    if (line.find("--sprt") != std::string::npos) {
      EXPECT_NE(r.out.find("SPRT: H1 accepted"), std::string::npos) << r.out;
    }
    if (line.find("--check") != std::string::npos) {
      EXPECT_NE(r.out.find("check passed"), std::string::npos) << r.out;
    }
    if (line.starts_with("cmake --install")) {
      const std::filesystem::path prefix = clone / ".local";
      for (const char* file :
           {"bin/kolvane-match", "bin/chess", "share/bash-completion/completions/kolvane-match"}) {
        EXPECT_TRUE(std::filesystem::exists(prefix / file)) << file;
      }
      // Man pages where help2man was found at configure time.
      if (std::filesystem::exists(std::string(BUILD_DIR) + "/man")) {
        EXPECT_TRUE(std::filesystem::exists(prefix / "share/man/man1/kolvane-match.1"));
      }
      // The completion offers the program's own options.
      const ProcessResult complete =
          RunProcess({"/bin/bash", "-c",
                      "PATH=" + (prefix / "bin").string() + ":$PATH; source " +
                          (prefix / "share/bash-completion/completions/kolvane-match").string() +
                          "; COMP_WORDS=(kolvane-match --handsh); COMP_CWORD=1; _kolvane_match; "
                          "echo \"${COMPREPLY[*]}\""});
      EXPECT_EQ(complete.out, "--handshake-timeout\n") << complete.err;
    }
  }
  EXPECT_EQ(runs, 5);
  // The first match and the tournament wrote their logs into the folder they named.
  EXPECT_TRUE(std::filesystem::is_directory(clone / "logs"));
  EXPECT_TRUE(std::filesystem::exists(clone / "rr.json"));
}

// The completion offers the words of the subcommand being typed, and the subcommands.
TEST(Completion, OffersTheSubcommandsAndEachOnesOwnOptions) {
  struct Case {
    const char* words;
    std::vector<std::string> offered;  // among what is offered
    std::vector<std::string> notOffered;
  };
  for (const Case& c : {Case{"rep", {"report"}, {"merge"}},
                        Case{"merge --", {"--json", "--records"}, {"--shard", "--html"}},
                        Case{"report --", {"--html", "--records"}, {"--shard", "--json"}},
                        Case{"--handsh", {"--handshake-timeout"}, {}}}) {
    SCOPED_TRACE(c.words);
    const ProcessResult r = RunProcess(
        {"/bin/bash", "-c",
         "PATH=" + std::filesystem::path(kMatch).parent_path().string() + ":$PATH; source " +
             std::string(PROJECT_DIR) + "/scripts/completion/kolvane-match.bash" +
             "; COMP_WORDS=(kolvane-match " + c.words + "); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); "
             "_kolvane_match; echo \"${COMPREPLY[*]}\""});
    std::istringstream words(r.out);
    const std::vector<std::string> offered{std::istream_iterator<std::string>(words), {}};
    for (const std::string& w : c.offered) {
      EXPECT_NE(std::find(offered.begin(), offered.end(), w), offered.end()) << w << ": " << r.out;
    }
    for (const std::string& w : c.notOffered) {
      EXPECT_EQ(std::find(offered.begin(), offered.end(), w), offered.end()) << w << ": " << r.out;
    }
  }
}

// A newcomer on a machine without a display is told what to do, not to reinstall.
TEST(Readme, WindowWithoutADisplaySaysHowToRunIt) {
  if (!KOLVANE_HAS_UI) GTEST_SKIP() << "built without the window";
  const std::string window = std::string(BUILD_DIR) + "/ui/kolvane";
  const ProcessResult r = RunProcess(
      {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", window},
      {}, 30);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("kolvane: no display could be opened (DISPLAY=unset)"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("xvfb-run -a kolvane"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Reinstalling"), std::string::npos) << r.err;
  // Help needs no display at all.
  const ProcessResult help = RunProcess(
      {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", window,
       "--help"});
  EXPECT_EQ(help.exitCode, 0) << help.err;
  EXPECT_NE(help.out.find("usage: kolvane"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--version"), std::string::npos) << "the man page is made of this";
  // Nor do the version and a wrong command line.
  struct Case {
    const char* arg;
    int exitCode;
    const char* out;
    const char* err;
  };
  for (const Case& c : {Case{"--version", 0, "kolvane 1.", ""},
                        Case{"--bogus", 2, "", "kolvane: unknown argument: --bogus\nusage: kolvane"},
                        Case{"--replay", 2, "", "kolvane: --replay needs a value"}}) {
    const ProcessResult r = RunProcess({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                        "-u", "QT_QPA_PLATFORM", window, c.arg});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.arg << "\n" << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.arg << "\n" << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.arg << "\n" << r.err;
    EXPECT_EQ(r.err.find("no display"), std::string::npos) << c.arg << "\n" << r.err;
  }
}

}  // namespace
}  // namespace kolvane::test
