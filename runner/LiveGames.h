// The games in flight, so that an interrupt can end them: a game enters before its match
// starts and leaves after it ended; once stopped, no game enters any more.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

namespace kolvane {
class CMyView;
}

namespace kolvane::runner {

class LiveGames {
 public:
  // Stops new games and asks every game in flight to end at once.
  void StopAll();
  bool Stopping() const { return m_stopping.load(); }

  // False when stopping: the game is not to be played.
  bool Enter(CMyView& view);
  void Leave(CMyView& view);

 private:
  std::mutex m_mutex;
  std::vector<CMyView*> m_views;
  std::atomic<bool> m_stopping{false};
};

}  // namespace kolvane::runner
