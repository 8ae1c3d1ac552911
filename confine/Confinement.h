// Confinements combined, checked against the machine and the run's files, resolved and
// described; what one is, is in ConfinementSettings.h.
#pragma once

#include <string>
#include <vector>

#include "confine/ConfinementSettings.h"
#include "engine/EngineLink.h"

namespace kolvane {

// The run's confinement with an engine's own definition on top ("sandbox", "writable",
// "memory", "processes", "ro"); a sandboxed engine has kDefaultSandboxProcesses when no limit
// is given. Pure: what the machine can do is ConfinementProblem's.
Confinement Combine(const Confinement& run, const Confinement& own);

// Whether engines confined so can be run on this machine; the reason when not, so that the
// run is refused before any game rather than played without it.
std::string ConfinementProblem(const std::vector<Confinement>& all);

// Finds the program and the folder of `command` and keeps them in `c` (a sandboxed engine's
// program and folder never change during a run), and checks the folder and the read-only
// paths. Empty when fine, else the reason.
std::string ResolveConfinement(const EngineCommand& command, Confinement& c);

// Where another engine of the run lives: what a folder shown to an engine must not hold.
struct EnginePlace {
  std::string program;
  std::string folder;
};

// Why `folder` may not be shown to a sandboxed engine whose program is `program`, even
// read-only: one that holds the folder or the program of another engine (one of the same
// program in the same folder is the same engine), or one of the run's `outputs` (a missing
// one is taken where it would be made); empty when fine.
std::string ShownFolderProblem(const std::string& folder, const std::string& program,
                               const std::vector<EnginePlace>& others,
                               const std::vector<std::string>& outputs);

// Why `folder` may not be an engine's writable folder: a system folder, the runner's home or
// one that holds it, one that another engine shares, holds or lies in, one that holds one of
// the run's outputs, or one holding a file that is neither its owner's nor `engineUid`'s (-1:
// none); empty when fine.
std::string WritableProblem(const std::string& folder, const std::vector<EnginePlace>& others,
                            const std::vector<std::string>& outputs, uid_t engineUid);

// The command that gives `folder` back to whom it was handed from.
std::string TakeBackCommand(const std::string& folder, uid_t uid, gid_t gid);

// Hands `folder` and everything in it to the user a sandboxed engine runs as, so that what it
// writes there is that user's; links are not followed. Empty when done.
// With `expected` (not {}), `folder` must still be that folder, or nothing is handed over.
std::string HandOver(const std::string& folder, uid_t uid, gid_t gid, FileId expected = {});

// Resolves `name` (empty: "nobody") as the user sandboxed engines of a root runner run as;
// empty when fine.
std::string ResolveEngineUser(const std::string& name, Confinement& c);

// The first uid of a block for `count` engines (at most kEntryUidsPerRun) that owns no file
// in `shown`, the folders their sandboxes show (walked without following links or crossing a
// mount), starting from the block of this process's pid. Empty when found, else the reason.
std::string ChooseEntryUids(const std::vector<std::string>& shown, std::size_t count,
                            uid_t& first);

// One line on what the confinement lets `command` see, for --check.
std::string DescribeConfinement(const EngineCommand& command, const Confinement& c);

}  // namespace kolvane
