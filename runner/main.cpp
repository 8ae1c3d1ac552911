// kolvane-match: headless matches and tournaments between engines, and an engine check.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>

#include "engine/EngineLink.h"
#include "runner/Console.h"
#include "runner/EngineCheck.h"
#include "runner/Options.h"
#include "runner/Tournament.h"

int main(int argc, char** argv) {
  using namespace kolvane::runner;
  RunnerOptions options;
  if (const int status = ParseOptions(argc, argv, options, std::cout, std::cerr); status >= 0) {
    return status;
  }
  // Writes to engines that have gone must fail, not end the runner.
  kolvane::IgnoreSigPipe();

  if (!options.check.empty()) {
    const int status = RunEngineCheck(options, std::cout);
    std::cout.flush();
    return status;
  }

  Console console(options.verbosity != Verbosity::kQuiet && ::isatty(STDERR_FILENO) == 1);
  const TournamentResult result = RunTournament(options, console);
  std::cout << SummaryText(result.tally, result.names) << std::flush;

  int status = result.tally.failed > 0 ? kExitFailed : kExitOk;
  if (!options.jsonPath.empty()) {
    const ReportSettings settings{options.timeSec, options.noCaptureLimit, options.delayMs,
                                  options.concurrency, options.logDir};
    std::ofstream json(options.jsonPath, std::ios::binary | std::ios::trunc);
    json << JsonReport(result.tally, result.names, result.records, settings);
    json.close();
    if (!json) {
      std::cerr << "kolvane-match: the results could not be written to " << options.jsonPath
                << "\n";
      status = kExitFailed;
    }
  }
  if (result.tally.failed > 0) {
    std::cerr << "kolvane-match: " << result.tally.failed
              << (result.tally.failed == 1 ? " game" : " games")
              << " could not be finished by the runner\n";
  }
  return status;
}
