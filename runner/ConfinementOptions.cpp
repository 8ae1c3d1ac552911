/*
 * Binds the confinement options to a Confinement and, once they are parsed, settles which user the
 * sandboxed engines of a root runner get. SettleConfinement reads what the options wrote, so it
 * has to follow the parse. It either resolves the named user or enters a provisional uid, and
 * leaves the uid alone when no engine is sandboxed.
 */
#include "runner/ConfinementOptions.h"

#include <unistd.h>

#include <CLI/CLI.hpp>

namespace kolvane::runner {

CLI::Option* AddConfinementOptions(CLI::App& app, Confinement& c,
                                   CLI::Validator (*decimal)(int lo, int hi)) {
  app.add_flag("--sandbox", c.sandbox,
               "Run every engine in a bubblewrap sandbox: /usr and /etc read-only, its own "
               "folder read-only, a private /tmp, no network, its own PID namespace and "
               "session, a clean environment, a system-call filter; a root runner runs it as "
               "a user of its own (or --engine-user)");
  // Without allow_extra_args(false) a vector option would also take the words after its first
  // path; this way each path needs its own --sandbox-ro.
  app.add_option("--sandbox-ro", c.readOnly,
                 "A path the sandbox shows read-only besides /usr and /etc (an interpreter in "
                 "/opt, say); repeatable")
      ->type_name("PATH")
      ->allow_extra_args(false);
  app.add_option("--engine-user", c.user,
                 "The user a root runner runs every sandboxed engine as (default: each engine "
                 "a uid of its own, from " +
                     std::to_string(kFirstEntryUid) + " on, which owns no file)")
      ->type_name("NAME");
  app.add_option("--engine-memory", c.memoryMb,
                 "Memory limit per engine in MiB (a memory cgroup); an engine that goes over is "
                 "ended and scored as a crash (memory limit)")
      ->transform(decimal(1, kMaxEngineMemoryMb));
  // The range is checked before the lambda runs, so n lies in 0..kMaxEngineProcesses; 0 is stored
  // as kNoProcessLimit, not as a plain zero.
  app.add_option_function<int>(
         "--engine-processes",
         [&c](const int& n) { c.processes = n == 0 ? kNoProcessLimit : n; },
         "Tasks (processes and threads, as the pids cgroup counts them) an engine may have "
         "at once (" +
             std::to_string(kDefaultSandboxProcesses) +
             " under --sandbox; 0: no limit); an engine that goes over is ended and scored as "
             "a crash (process limit)")
      ->type_name("UINT")
      ->transform(decimal(0, kMaxEngineProcesses));
  app.add_option("--engine-files", c.files, "Open descriptors an engine may have")
      ->transform(decimal(kMinEngineFiles, kMaxEngineFiles));
  app.add_option("--engine-disk", c.diskMb,
                 "Largest file an engine may write, in MiB, and the size of its sandbox's /tmp "
                 "and /dev/shm (else " +
                     std::to_string(kDefaultSandboxTmpMb) +
                     " MiB each); writing a file past it ends the engine (disk limit). Not a "
                     "cap on the total a writable folder holds")
      ->transform(decimal(1, kMaxEngineDiskMb));
  return app.add_flag("--affinity", c.affinity,
                      "Give each game in flight CPUs of its own, shared by its two engines");
}

std::string SettleConfinement(Confinement& c, bool anySandbox) {
  if (::geteuid() != 0) {
    // A named user is refused here rather than ignored, since a runner without root cannot switch
    // an engine to another user.
    if (!c.user.empty()) return "--engine-user needs a runner started as root";
    return {};
  }
  // A root runner never runs a sandboxed engine as root.
  if (!anySandbox) return {};
  if (!c.user.empty()) return ResolveEngineUser(c.user, c);
  // Until the engines' folders are known and ChooseEntryUids settles them: the block of
  // this runner, its first uid.
  c.ownUsers = true;
  // % and * group from the left: the pid picks a block, then the block number is scaled to the
  // block's first uid. A pid of kEntryUidBlocks + 3 gives block 3 and uid kFirstEntryUid + 3 *
  // kEntryUidsPerRun.
  c.uid = c.gid = kFirstEntryUid + static_cast<uid_t>(::getpid()) % kEntryUidBlocks *
                                       kEntryUidsPerRun;
  return {};
}

}  // namespace kolvane::runner
