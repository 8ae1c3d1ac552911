/*
 * Keeps the window's options as four booleans in QSettings, load and save sharing one store name
 * and one set of keys.
 */
#include "ui/WindowOptions.h"

#include <QSettings>

#include "ui/UiCommon.h"

namespace kolvane::ui {

namespace {

// Renaming a key orphans the value saved under it, and the next load returns the default.
constexpr const char* kPlayerViewKey = "view/playerView";
constexpr const char* kStrokesLiveKey = "view/strokesLive";
constexpr const char* kStrokesReplayKey = "view/strokesReplay";
constexpr const char* kStderrLogsKey = "engines/stderrLogs";

}  // namespace

WindowOptions LoadWindowOptions() {
  // Fallbacks come from the struct's own initialisers, so an unsaved strokesLive loads as true.
  const WindowOptions defaults;
  QSettings store(U8(kProgramName), U8(kProgramName));
  WindowOptions o;
  o.playerView = store.value(kPlayerViewKey, defaults.playerView).toBool();
  o.strokesLive = store.value(kStrokesLiveKey, defaults.strokesLive).toBool();
  o.strokesReplay = store.value(kStrokesReplayKey, defaults.strokesReplay).toBool();
  o.stderrLogs = store.value(kStderrLogsKey, defaults.stderrLogs).toBool();
  return o;
}

void SaveWindowOptions(const WindowOptions& o) {
  // Pending writes are flushed when this local store is destroyed.
  QSettings store(U8(kProgramName), U8(kProgramName));
  store.setValue(kPlayerViewKey, o.playerView);
  store.setValue(kStrokesLiveKey, o.strokesLive);
  store.setValue(kStrokesReplayKey, o.strokesReplay);
  store.setValue(kStderrLogsKey, o.stderrLogs);
}

}  // namespace kolvane::ui
