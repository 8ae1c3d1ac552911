/*
 * Runs a program through LiveProcess, waits in Finish until it ends or the deadline passes, then
 * moves the captured output into a ProcessResult. A failed start returns early with only the error
 * text set.
 */
#include "RunProcess.h"

#include <chrono>

#include "LiveProcess.h"

namespace kolvane::test {

ProcessResult RunProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         double timeoutSec, const std::string& workDir) {
  using Clock = std::chrono::steady_clock;
  ProcessResult result;
  const auto start = Clock::now();
  LiveProcess process(args, env, false, workDir);
  if (!process.Started()) {
    result.err = "spawn failed: " + (args.empty() ? std::string("no program") : args[0]);
    return result;
  }
  const int code = process.Finish(timeoutSec);
  // On a timeout or an abnormal end exitCode keeps its default -1.
  result.timedOut = code == -1;
  if (!result.timedOut && process.ExitedNormally()) result.exitCode = code;
  result.out = std::move(process.out);
  result.err = std::move(process.err);
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}

}  // namespace kolvane::test
