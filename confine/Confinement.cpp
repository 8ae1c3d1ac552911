/*
 * Settles what each engine's confinement is and refuses, in words, what cannot work, with the
 * state carried in the Confinement passed from step to step. Combine merges the run's settings
 * with an engine's own and fills in the sandbox's default task limit, so it has to come before
 * ConfinementProblem for that default to be checked against the machine. ResolveConfinement then
 * turns names into real paths and file identities, which the folder checks need because they
 * compare paths as text. The checking functions return an empty string for success and otherwise a
 * message for the user. The rest hands folders to an engine user, picks user ids and describes the
 * result.
 */
#include "confine/Confinement.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "confine/EngineCgroup.h"
#include "confine/FolderWalk.h"
#include "confine/Sandbox.h"

namespace kolvane {

namespace {

// Folders of the system: nothing in them is an engine's own folder.
constexpr const char* kSystemTrees[] = {"/usr",    "/etc",  "/bin", "/sbin", "/lib", "/lib32",
                                        "/lib64",  "/libx32", "/boot", "/dev", "/proc", "/sys"};
// Folders that hold other folders, which may be an engine's, but are none themselves.
constexpr const char* kSystemFolders[] = {"/tmp", "/var", "/opt", "/srv", "/run", "/root",
                                          "/home", "/mnt", "/media"};

// Follows links, so a link to a directory counts; a path that cannot be read counts as no
// directory.
bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where `path` is or would be made: its nearest existing folder resolved, the rest as
// written. Empty when not even that can be found.
std::string WherePathIs(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) return {};
  std::filesystem::path rest;
  std::string real = RealPath(p.string());
  // Climbs one name at a time until a folder resolves, collecting the missing names in `rest`.
  // With only /data/out there, /data/out/x/y leaves `rest` as x/y/ and `real` as wherever
  // /data/out leads. The loop ends at the root, which has no relative part left.
  while (real.empty() && p.has_relative_path()) {
    rest = p.filename() / rest;
    p = p.parent_path();
    real = RealPath(p.string());
  }
  if (real.empty()) return {};
  if (rest.empty()) return real;
  // Joining onto an empty `rest` leaves a slash at the end, which is cut off below so that the
  // result compares like a resolved path; a lone / is kept.
  std::string whole = (std::filesystem::path(real) / rest).lexically_normal().string();
  while (whole.size() > 1 && whole.back() == '/') whole.pop_back();
  return whole;
}

}  // namespace

// Starts from the run's settings, so what is not named here, such as the disk, descriptor and CPU
// limits, stays the run's. The sandbox is on if either side asks for it, while `writable` and the
// resolved program, folder and ids come from the engine's own side alone.
Confinement Combine(const Confinement& run, const Confinement& own) {
  Confinement c = run;
  c.sandbox = run.sandbox || own.sandbox;
  c.writable = own.writable;
  if (own.memoryMb > 0) c.memoryMb = own.memoryMb;
  // Zero means not set here, and a negative count means no limit: it replaces the run's value,
  // keeps the sandbox default below from being filled in, and is passed over by the later tests
  // for a count above zero.
  if (own.processes != 0) c.processes = own.processes;
  // A limit like any asked for: where none can be had the run is refused, saying so.
  if (c.sandbox && c.processes == 0) c.processes = kDefaultSandboxProcesses;
  c.readOnly.insert(c.readOnly.end(), own.readOnly.begin(), own.readOnly.end());
  // A uid of -1 marks a user not chosen; the gid has no marker of its own and goes with the uid.
  if (own.uid != static_cast<uid_t>(-1)) {
    c.uid = own.uid;
    c.gid = own.gid;
  }
  c.program = own.program;
  c.folder = own.folder;
  c.programId = own.programId;
  c.folderId = own.folderId;
  return c;
}

std::string ConfinementProblem(const std::vector<Confinement>& all) {
  bool memory = false;
  bool processes = false;
  bool sandboxDefault = false;
  for (const Confinement& c : all) {
    memory = memory || c.memoryMb > 0;
    processes = processes || c.processes > 0;
    sandboxDefault = sandboxDefault || (c.sandbox && c.processes == kDefaultSandboxProcesses);
  }
  for (const Confinement& c : all) {
    if (!c.sandbox) continue;
    if (std::string problem = SandboxProblem(c); !problem.empty()) {
      return "the sandbox cannot be used: " + problem;
    }
    break;  // every sandbox runs as the same user
  }
  // Memory and tasks are asked about one at a time, so that the message names the limit that
  // cannot be had; memory is reported first when both fail.
  if (memory || processes) {
    if (std::string problem = memory ? EngineCgroupProblem(true, false) : std::string();
        !problem.empty()) {
      return "engine memory cannot be limited: " + problem;
    }
    if (std::string problem = processes ? EngineCgroupProblem(false, true) : std::string();
        !problem.empty()) {
      return "engine tasks (processes and threads) cannot be limited" +
             std::string(sandboxDefault ? " (the sandbox's default of " +
                                              std::to_string(kDefaultSandboxProcesses) +
                                              "; --engine-processes 0 runs without it)"
                                        : "") +
             ": " + problem;
    }
  }
  return {};
}

// Finds the program and folder and records them in `c`. Program, folder and both ids are set
// together at the very end, so a failure leaves them as they were; ConfinedEngine::Confine takes
// an empty program or folder as not yet resolved.
std::string ResolveConfinement(const EngineCommand& command, Confinement& c) {
  const std::string program = ResolveProgram(command);
  if (program.empty()) return "cannot find the engine program " + command.program;
  const std::string folder = EngineFolder(command);
  if (folder.empty() || !IsDirectory(folder)) {
    return "the engine's folder " + (command.dir.empty() ? program : command.dir) +
           " cannot be found";
  }
  if (folder == "/") return "the engine's folder is /, which would show the sandbox everything";
  // Rewritten in place as real paths, so after a failure the earlier entries are already resolved.
  // The root is tested after resolving, which also catches a link that leads to /.
  for (std::string& path : c.readOnly) {
    const std::string real = RealPath(path);
    if (real.empty()) return "the read-only path " + path + " cannot be found";
    if (real == "/") return "the read-only path " + path + " is /, which would show everything";
    path = real;
  }
  struct stat ps {}, fs {};
  if (::stat(program.c_str(), &ps) != 0 || ::stat(folder.c_str(), &fs) != 0) {
    return "the engine's program or folder is gone";
  }
  c.program = program;
  c.folder = folder;
  // Device and inode tell a file apart from another later put under the same name; HandOver takes
  // such an id to compare with.
  c.programId = {static_cast<std::uint64_t>(ps.st_dev), static_cast<std::uint64_t>(ps.st_ino)};
  c.folderId = {static_cast<std::uint64_t>(fs.st_dev), static_cast<std::uint64_t>(fs.st_ino)};
  return {};
}

std::string ShownFolderProblem(const std::string& folder, const std::string& program,
                               const std::vector<EnginePlace>& others,
                               const std::vector<std::string>& outputs) {
  for (const EnginePlace& other : others) {
    // The same program in the same folder is the same engine, so an entry may meet itself in
    // `others` here. WritableProblem has no such exception.
    if (other.folder == folder && other.program == program) continue;
    if (IsUnder(other.folder, folder)) {
      return folder + " holds the folder of another engine, " + other.folder;
    }
    if (IsUnder(other.program, folder)) {
      return folder + " holds the program of another engine, " + other.program;
    }
  }
  for (const std::string& output : outputs) {
    // Outputs may not have been made yet, so they are judged by where they would be; one that
    // cannot be placed at all is passed over.
    const std::string real = WherePathIs(output);
    // A folder inside the outputs' is harmless: the engine sees only its own.
    if (!real.empty() && IsUnder(real, folder)) {
      return folder + " holds " + real + ", where the run writes its results";
    }
  }
  return {};
}

// Stricter than ShownFolderProblem, since the engine may write here: folders may not overlap in
// either direction, and an equal folder is refused even with the same program. `others` must
// therefore not contain the entry being checked.
std::string WritableProblem(const std::string& folder, const std::vector<EnginePlace>& others,
                            const std::vector<std::string>& outputs, uid_t engineUid) {
  if (folder == "/") return "/ is not an engine's own folder";
  for (const char* system : kSystemTrees) {
    if (IsUnder(folder, system)) return folder + " is a system folder, not an engine's own";
  }
  // Compared for equality only: /tmp itself is refused but /tmp/engine passes, whereas
  // /usr/games/engine already fell to the trees above.
  for (const char* system : kSystemFolders) {
    if (folder == system) return folder + " is a system folder, not an engine's own";
  }
  // Only a folder that contains the home is refused. With the home at /data/u, /data fails and
  // /data/u/engine passes.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    const std::string real = RealPath(home);
    if (!real.empty() && IsUnder(real, folder)) {
      return folder + " holds the runner's home folder " + real;
    }
  }
  for (const EnginePlace& other : others) {
    if (other.folder == folder) return folder + " is also the folder of another engine";
    if (IsUnder(other.folder, folder) || IsUnder(folder, other.folder) ||
        IsUnder(other.program, folder)) {
      return folder + " holds or lies in the folder of another engine, " + other.folder;
    }
  }
  for (const std::string& output : outputs) {
    const std::string real = WherePathIs(output);
    if (!real.empty() && IsUnder(real, folder)) {
      return folder + " holds " + real + ", where the run writes its results";
    }
  }
  // Everything in it must be the entry's already: its owner's, or what the engine made. Links
  // and files with more than one name are never handed over, so they stay whoever's they were
  // (after a first hand-over, not the folder's owner any more) and hand nothing on.
  uid_t owner = static_cast<uid_t>(-1);
  std::string foreign;
  const std::string failed = WalkFolder(
      folder, [&](int, const struct stat& st, const std::string& path) -> std::string {
        // The first entry the walk reports sets the owner that the later ones are measured
        // against.
        if (owner == static_cast<uid_t>(-1)) {
          // Directories are left out of the link count test because theirs commonly exceeds one
          // without any hard link to them.
          owner = st.st_uid;
        } else if (S_ISLNK(st.st_mode) || (!S_ISDIR(st.st_mode) && st.st_nlink > 1)) {
          return {};
        }
        if (st.st_uid != owner && st.st_uid != engineUid) {
          foreign = path + ", which belongs to uid " + std::to_string(st.st_uid);
          return "stop";
        }
        return {};
      });
  // Has to come before `failed`: the walk hands back the callback's "stop" as its result, which
  // would otherwise be shown as the message.
  if (!foreign.empty()) return folder + " holds " + foreign + ", not the engine's own";
  if (!failed.empty()) return failed;
  return {};
}

std::string TakeBackCommand(const std::string& folder, uid_t uid, gid_t gid) {
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
  // escaped quote and opens it again: /opt/a'b becomes '/opt/a'\''b'.
  for (const char c : folder) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return "chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " + quoted + "'";
}

std::string HandOver(const std::string& folder, uid_t uid, gid_t gid, FileId expected) {
  struct stat want {};
  want.st_dev = static_cast<dev_t>(expected.dev);
  want.st_ino = static_cast<ino_t>(expected.ino);
  // An all-zero id means that the caller has none, and the folder is then handed over without
  // comparing its identity.
  const bool check = !(expected == FileId{});
  if (const std::string p = HandFolderOver(folder, uid, gid, check ? &want : nullptr);
      !p.empty()) {
    return "cannot hand " + folder + " to the engine user: " + p;
  }
  return {};
}

std::string ResolveEngineUser(const std::string& name, Confinement& c) {
  const std::string user = name.empty() ? "nobody" : name;
  const passwd* pw = ::getpwnam(user.c_str());
  if (pw == nullptr) return "the engine user '" + user + "' does not exist";
  // Tested by uid, so another account name for uid 0 is refused too. `c` is changed only after
  // both tests pass.
  if (pw->pw_uid == 0) return "the engine user '" + user + "' is root";
  c.user = user;
  c.uid = pw->pw_uid;
  c.gid = pw->pw_gid;
  return {};
}

// Looks for a block of kEntryUidsPerRun consecutive uids that owns nothing in the `shown` folders,
// and gives its lowest uid in `first`, which is set only on success. The limit on `count` keeps a
// run within one block.
std::string ChooseEntryUids(const std::vector<std::string>& shown, std::size_t count,
                            uid_t& first) {
  if (count > kEntryUidsPerRun) {
    return "more than " + std::to_string(kEntryUidsPerRun) +
           " sandboxed engines cannot each have a user of their own; give --engine-user";
  }
  std::set<uid_t> owners;
  for (const std::string& folder : shown) {
    if (folder.empty()) continue;
    // A folder that cannot be walked shows nothing more to pass by.
    WalkFolder(folder, [&owners](int, const struct stat& st, const std::string&) {
      // Lower uids lie in no block and cannot rule one out.
      if (st.st_uid >= kFirstEntryUid) owners.insert(st.st_uid);
      return std::string();
    });
  }
  // Each block that some file's owner lies in is passed by: there are no more of them than
  // owners.
  uid_t block = static_cast<uid_t>(::getpid()) % kEntryUidBlocks;
  for (std::size_t tried = 0; tried <= owners.size(); ++tried) {
    const uid_t low = kFirstEntryUid + block * kEntryUidsPerRun;
    // The smallest owner at or above `low` decides for the whole block: if it is missing or past
    // the block's end, no owner lies inside. With blocks of 100 starting at 5000, an owner 5130
    // rules out 5100 to 5199 but not 5000 to 5099.
    const auto owner = owners.lower_bound(low);
    if (owner == owners.end() || *owner >= low + kEntryUidsPerRun) {
      first = low;
      return {};
    }
    block = (block + 1) % kEntryUidBlocks;
  }
  // Each block that failed used up at least one owner, so this is reached only when there are no
  // more blocks than owners and the search came round again.
  return "no block of engine users owns no file here";
}

std::string DescribeConfinement(const EngineCommand& command, const Confinement& c) {
  std::string text;
  // Works before ResolveConfinement as well, by working the folder out from the command.
  const std::string folder = c.folder.empty() ? EngineFolder(command) : c.folder;
  if (c.sandbox) {
    text = "sandbox: sees /usr and /etc read-only, its folder " + folder +
           (c.writable ? " writable" : " read-only");
    for (const std::string& path : c.readOnly) text += ", " + path + " read-only";
    text += ", a private /tmp and /dev/shm of " + std::to_string(c.TmpMb()) +
            " MiB each; no network, no other process";
    // A named user takes precedence over a uid of its own; with neither, nothing is said about the
    // user.
    if (!c.user.empty()) {
      text += "; runs as " + c.user;
    } else if (c.ownUsers) {
      text += "; runs as uid " + std::to_string(c.uid) + ", a user of its own";
    }
  }
  // Puts the separator only between parts, so without a sandbox the text starts with the first
  // limit, as in "memory 64 MiB; 20 descriptors", and is empty when nothing is confined.
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  if (c.memoryMb > 0) add("memory " + std::to_string(c.memoryMb) + " MiB");
  if (c.processes > 0) add(std::to_string(c.processes) + " tasks (processes and threads)");
  if (c.files > 0) add(std::to_string(c.files) + " descriptors");
  if (c.diskMb > 0) add("files up to " + std::to_string(c.diskMb) + " MiB");
  if (!c.cpus.empty()) add("CPUs " + c.cpus);
  return text;
}

}  // namespace kolvane
