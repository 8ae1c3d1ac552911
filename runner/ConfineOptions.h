// The confinement options of kolvane-match: the sandbox and limits for every engine, what an
// engine's own definition adds, and the CPU sets of --affinity.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Sandbox.h"

namespace CLI {
class App;
class Option;
class Validator;
}  // namespace CLI

namespace kolvane::runner {

class CpuPool;

// The command-line options, for every engine.
struct ConfineOptions {
  bool sandbox = false;
  int memoryMb = 0;
  int files = 0;
  int diskMb = 0;
  bool affinity = false;
  std::vector<std::string> cpuSets;  // with --affinity: one per game in flight, set at start
  std::shared_ptr<CpuPool> cpuPool;  // hands them out; shared by copies of the options
};

// The largest memory limit, in MiB, of --engine-memory and an engine's "memory".
constexpr int kMaxEngineMemoryMb = 1 << 20;

// What one engine's definition adds: "sandbox", "writable" and "memory" in an engines file.
struct EngineConfine {
  bool sandbox = false;
  bool writable = false;
  int memoryMb = 0;  // 0: the --engine-memory of the command line
};

// --sandbox, --engine-memory, --engine-files, --engine-disk, --affinity; returns --affinity,
// which only a tournament takes.
// `decimal` makes the validator of a whole number in a range, as the other options use.
CLI::Option* AddConfineOptions(CLI::App& app, ConfineOptions& options,
                               CLI::Validator (*decimal)(int lo, int hi));

// One engine's confinement: the command line's, with its own definition's on top.
ConfineSpec SpecFor(const ConfineOptions& options, const EngineConfine& own = {});

}  // namespace kolvane::runner
