// Runs a program to its end with its output captured, within a deadline.
#pragma once

#include <string>
#include <vector>

namespace kolvane::test {

struct ProcessResult {
  int exitCode = -1;  // -1 when it did not exit normally
  bool timedOut = false;
  std::string out;
  std::string err;
  double seconds = 0;
};

// `env` entries ("NAME=value") are added to this process's environment. Standard input is
// /dev/null; the program leads a process group of its own. After `timeoutSec` the group is
// killed and the program reported as timed out.
ProcessResult RunProcess(const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}, double timeoutSec = 60,
                         const std::string& workDir = "");

}  // namespace kolvane::test
