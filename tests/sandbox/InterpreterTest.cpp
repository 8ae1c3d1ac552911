// Sandboxed engines that are scripts run by an interpreter from PATH, as a user writes them:
// "cmd": "python3" with the script's path relative to where the runner starts.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "SandboxSupport.h"
#include "TestSupport.h"

namespace kolvane::test {
namespace {

class SandboxedInterpreter : public SandboxedTest {};

const std::string kExample = std::string(PROJECT_DIR) + "/docs/examples/engine.py";

// The interpreter is found where the sandbox shows it, not as a shim ahead of it on PATH that
// the sandbox hides; the script is found from the start folder, not the interpreter's.
TEST_F(SandboxedInterpreter, ScriptRelativeToTheStartFolderWithAShimAheadOnPath) {
  TempDir dir;
  OpenToAll(dir.path());
  std::filesystem::create_directories(dir / "team");
  std::filesystem::copy_file(kExample, dir / "team/engine.py");
  OpenToAll(dir / "team");
  ::chmod((dir / "team/engine.py").c_str(), 0644);
  std::filesystem::create_directories(dir / "shims");
  std::ofstream(dir / "shims/python3") << "#!/bin/sh\nexec /usr/bin/python3 \"$@\"\n";
  ::chmod((dir / "shims/python3").c_str(), 0755);
  const ProcessResult r = RunProcess(
      {kMatch, "--engine", "cmd=python3", "arg=team/engine.py", "name=py", "--engine", kChess,
       "--sandbox", "--games", "2", "--no-logs"},
      {"PATH=" + (dir / "shims").string() + ":/usr/bin:/bin"}, 120, dir.str());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Finished game 2 "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("crash of py"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("bad layout by py"), std::string::npos) << r.out;
}

// Refused before any game, in words of the runner's own: an interpreter only outside what the
// sandbox shows, and a folder the engine user cannot read.
TEST_F(SandboxedInterpreter, WhatCannotRunInsideIsSaidBeforeAnyGame) {
  TempDir dir;
  OpenToAll(dir.path());
  std::filesystem::create_directories(dir / "shims");
  std::ofstream(dir / "shims/kolvane-test-python") << "#!/bin/sh\nexec /usr/bin/python3 \"$@\"\n";
  ::chmod((dir / "shims/kolvane-test-python").c_str(), 0755);
  std::filesystem::create_directories(dir / "closed");
  std::filesystem::copy_file(kExample, dir / "closed/engine.py");
  ::chmod((dir / "closed").c_str(), 0700);
  struct Case {
    std::vector<std::string> engine;
    const char* says;
    bool asRootOnly;
  };
  for (const Case& c :
       {Case{{"cmd=kolvane-test-python", "arg=" + kExample},
             "'kolvane-test-python' is on PATH only as ", false},
        Case{{"cmd=python3", "arg=closed/engine.py"}, ", who cannot read its folder ", true}}) {
    if (c.asRootOnly && ::geteuid() != 0) continue;
    std::vector<std::string> args{kMatch, "--engine"};
    args.insert(args.end(), c.engine.begin(), c.engine.end());
    args.insert(args.end(), {"name=py", "--engine", kChess, "--sandbox", "--no-logs"});
    const ProcessResult r =
        RunProcess(args, {"PATH=" + (dir / "shims").string() + ":/usr/bin:/bin"}, 60, dir.str());
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Finished game"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace kolvane::test
