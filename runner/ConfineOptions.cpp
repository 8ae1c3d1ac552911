/*
 * Binds the confinement options to the fields of a ConfineOptions, then folds those fields and one
 * engine's own definition into the ConfineSpec that engine runs under. The fields are filled while
 * CLI11 parses, so the options object has to outlive the parse, and SpecFor sees the user's values
 * only after it.
 */
#include "runner/ConfineOptions.h"

#include <CLI/CLI.hpp>

namespace kolvane::runner {

namespace {

constexpr int kMinFiles = 8;  // the dynamic loader and the standard streams need some
constexpr int kMaxFiles = 1 << 20;
constexpr int kMaxDiskMb = 1 << 20;

}  // namespace

CLI::Option* AddConfineOptions(CLI::App& app, ConfineOptions& o,
                               CLI::Validator (*decimal)(int lo, int hi)) {
  app.add_flag("--sandbox", o.sandbox,
               "Run every engine in a bubblewrap sandbox: /usr and /etc read-only, its own "
               "folder read-only, a private /tmp, no network, its own PID namespace");
  app.add_option("--engine-memory", o.memoryMb,
                 "Memory limit per engine in MiB (a memory cgroup); an engine that goes over is "
                 "ended and scored as a crash (memory limit)")
      ->transform(decimal(1, kMaxEngineMemoryMb));
  app.add_option("--engine-files", o.files, "Open descriptors an engine may have")
      ->transform(decimal(kMinFiles, kMaxFiles));
  app.add_option("--engine-disk", o.diskMb,
                 "Largest file an engine may write, in MiB, and the size of its sandbox's /tmp; "
                 "writing past it ends the engine (disk limit)")
      ->transform(decimal(1, kMaxDiskMb));
  return app.add_flag("--affinity", o.affinity,
                      "Give each game in flight CPUs of its own, shared by its two engines");
}

ConfineSpec SpecFor(const ConfineOptions& o, const EngineConfine& own) {
  ConfineSpec spec;
  // Either the command line or the definition turns the sandbox on; a definition's false does not
  // lift --sandbox.
  spec.sandbox = o.sandbox || own.sandbox;
  spec.writable = own.writable;
  // The engine's own limit wins even when it is larger: 512 against --engine-memory 256 gives 512,
  // and 0 gives 256.
  spec.memoryMb = own.memoryMb > 0 ? own.memoryMb : o.memoryMb;
  spec.files = o.files;
  spec.diskMb = o.diskMb;
  return spec;
}

}  // namespace kolvane::runner
