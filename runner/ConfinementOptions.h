// The confinement options of kolvane-match: the sandbox and limits for every engine, and the
// CPU sets of --affinity.
#pragma once

#include "confine/Confinement.h"

namespace CLI {
class App;
class Option;
class Validator;
}  // namespace CLI

namespace kolvane::runner {

// --sandbox, --sandbox-ro, --engine-user, --engine-memory, --engine-processes, --engine-files,
// --engine-disk, --affinity into `c`; returns --affinity, which only a tournament takes.
// `decimal` makes the validator of a whole number in a range, as the other options use.
CLI::Option* AddConfinementOptions(CLI::App& app, Confinement& c,
                                   CLI::Validator (*decimal)(int lo, int hi));

// Whether the run's confinement holds together, and the engine user of a root runner
// resolved; empty when fine, else the reason (a usage error).
std::string SettleConfinement(Confinement& c, bool anySandbox);

}  // namespace kolvane::runner
