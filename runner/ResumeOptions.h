// --resume: the tournament of a results file taken into the options, with what the command
// line gives beside it.
#pragma once

#include <string>

#include "runner/RunnerOptions.h"

namespace kolvane::runner {

// Which options the command line gave beside --resume.
// The confinement options are known as given by their values (off when not given).
struct GivenWithResume {
  bool games, time, limit, delay, first, second, json, concurrency, logDir, exitGrace, records,
      anchor, handshakeTimeout, noLogs, verbosity;
};

// Takes the tournament of the results file `o.resume` into `o`: its definition whole, its
// confinement and how its engines are heard included, and the settings of the run that wrote
// it where none are given. An option of the tournament given again must say what the file
// says. Empty when done, else the usage error.
std::string TakeResumedTournament(RunnerOptions& o, const GivenWithResume& given);

// Whether `e`, resolved by this run, lives where the tournament first found it: the same
// program and folder by path, the same folder by device and inode, and the same program file
// too unless its folder is writable (where the engine may rewrite it). Empty when so, else what
// changed.
std::string PlaceChange(const EngineDefinition& e);

}  // namespace kolvane::runner
