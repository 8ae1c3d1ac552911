// --resume: the tournament of a results file taken into the options, with what the command
// line gives beside it.
#pragma once

#include <string>

#include "runner/Options.h"

namespace kolvane::runner {

// Which options the command line gave beside --resume.
struct GivenWithResume {
  bool games, time, limit, delay, first, second, json, concurrency, logDir, exitGrace, records,
      anchor;
};

// Takes the tournament of the results file `o.resume` into `o`: its definition whole (the
// confinement of the command line may only add to it), and the settings of the run that
// wrote it where none are given. An option given again must say what the file says. Empty
// when done, else the usage error.
std::string TakeResumedTournament(RunnerOptions& o, const GivenWithResume& given);

}  // namespace kolvane::runner
