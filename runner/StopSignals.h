// Ctrl-C (SIGINT), SIGTERM and SIGHUP. They are blocked in every thread and taken by one
// watcher thread: the first one stops the run in order (the caller's `onFirst`), a second one
// ends the program at once, its engines killed first.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace kolvane::runner {

class StopSignals {
 public:
  // Blocks the three signals in the calling thread. Call it before any thread starts, so that
  // every thread inherits the mask and only the watcher sees them.
  static bool Block();
  // Gives them back their default action, for work that has no engines to end in order.
  static bool Unblock();

  // `lastWords` go to standard error before a second signal ends the program.
  StopSignals(std::function<void(int signo)> onFirst, std::string lastWords);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The first signal taken, 0 while none was.
  int First() const { return m_first.load(); }

 private:
  void Watch();

  std::function<void(int)> m_onFirst;
  const std::string m_lastWords;
  std::atomic<int> m_first{0};
  int m_signalFd = -1;
  int m_quitFd = -1;  // wakes the watcher at the end
  std::thread m_thread;
};

// Kills the process group of every child of this process, and the child itself: the engines,
// each the leader of a group of its own, with whatever they started.
void KillChildGroups();

// Makes this process the one that processes orphaned below it are handed to, so that
// helpers an engine moved out of its group still end with the run (see EndLeftovers).
void CollectOrphans();
// Kills and reaps every child still here. Call it only when no engine link holds a process.
void EndLeftovers();
// Reaps the children of this process as they end, until none is left or `waitMs` have passed.
void ReapChildren(int waitMs);

// Where no cgroup holds the engines, a helper that left its engine's session is found by the
// mark of its runner in its environment, which every engine not sandboxed inherits.
// Marks this run (its pid, start time and user); call it before any engine starts.
void MarkRun();
// Kills the processes of this user marked by a runner of this user that has gone (killed with
// -9): never what another user's run left, even one that became this user. A helper that
// clears its environment is not found so.
void EndHelpersOfGoneRuns();

}  // namespace kolvane::runner
