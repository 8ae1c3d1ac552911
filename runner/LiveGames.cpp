/*
 * Guards the list and the stop flag with one mutex, so a game either enters before StopAll and is
 * asked to abort, or finds the flag set and is refused.
 */
#include "runner/LiveGames.h"

#include <algorithm>

#include "match/KolvaneView.h"

namespace kolvane::runner {

void LiveGames::StopAll() {
  std::lock_guard lock(m_mutex);
  m_stopping = true;
  for (CMyView* view : m_views) view->RequestAbort();
}

bool LiveGames::Enter(CMyView& view) {
  std::lock_guard lock(m_mutex);
  if (m_stopping) return false;
  m_views.push_back(&view);
  return true;
}

void LiveGames::Leave(CMyView& view) {
  std::lock_guard lock(m_mutex);
  std::erase(m_views, &view);
}

}  // namespace kolvane::runner
