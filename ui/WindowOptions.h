// What the window shows beyond the match itself, kept between runs.
#pragma once

namespace kolvane::ui {

struct WindowOptions {
  // With one human side, the live board shows that side's view instead of the referee's.
  bool playerView = false;
  // The colour-stroke overlay: over a live match as ever, not over a replay.
  bool strokesLive = true;
  bool strokesReplay = false;
  // Each engine's standard error to a file beside the match's log, not into its replies.
  bool stderrLogs = false;
};

// The options kept in the program's settings; the defaults above for any not kept yet.
WindowOptions LoadWindowOptions();
void SaveWindowOptions(const WindowOptions& options);

}  // namespace kolvane::ui
