// Whether the parsed command line makes a run, and what it settles on the way: the engines
// found and tried, the seed drawn, the paths made absolute, the engine users chosen. Nothing
// on disk is changed here; what a run changes comes after every check has passed.
#pragma once

#include <string>
#include <vector>

#include "runner/CommandLine.h"
#include "runner/RunnerOptions.h"

namespace kolvane::runner {

// Why a command line is refused, and how the refusal is told.
struct Refusal {
  enum class Kind {
    kNone,
    kWords,    // about the options' words: followed by the pointer to --help
    kRefused,  // an engine, a file or a folder in the way
    kFailed,   // this machine cannot do what is asked (exit as a failed run)
  };
  Kind kind = Kind::kNone;
  std::string text;

  explicit operator bool() const { return kind != Kind::kNone; }
};

// Checks `o` as parsed with `words`, settling it; `notes` gets the lines to print once the
// run goes ahead.
Refusal CheckOptions(RunnerOptions& o, const CommandWords& words, std::vector<std::string>& notes);

// Why the log folder `dir` cannot be made where missing or cannot take the logs, in the
// words of the refusal; empty when it can. `made` false: only whether it could be made.
std::string LogFolderProblem(const std::string& dir, bool made);

}  // namespace kolvane::runner
