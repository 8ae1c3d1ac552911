// Everything the match needs from the platform; the window implements it, tests fake it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace kolvane {

struct SetupDlgState;
struct GameSetDlgState;

class IPlatform {
 public:
  virtual ~IPlatform() = default;
  // A modal box titled with the program's name, one OK button; returns when closed.
  virtual void MessageBox(const std::string& text) = 0;
  // Paints the whole view before returning.
  virtual void RepaintNow() = 0;
  // Run the dialogs modally; they change only the confirmed values they hold.
  virtual void RunSetupDialog(SetupDlgState& dlg) = 0;
  virtual void RunGameSetDialog(GameSetDlgState& dlg) = 0;
  // The system's millisecond tick.
  virtual uint32_t TickMs() = 0;
  // A plain sleep, for when there is nothing to wake the wait.
  virtual void SleepMs(int ms) = 0;
  virtual std::tm LocalTime() = 0;

  // When >= 0, every wait of the match (engine reads, the move delay) is cut into slices of
  // this many milliseconds with ProcessEvents() between them, so a window stays responsive.
  virtual int EventSliceMs() { return -1; }
  virtual void ProcessEvents() {}

  // The move delay: waits `ms`, or less once `wakeFd` is readable (an abort), and then
  // returns true. The default waits on `wakeFd` in EventSliceMs() slices, or sleeps with
  // SleepMs when there is no `wakeFd` (-1); a platform with its own time (a test's)
  // replaces it.
  virtual bool PauseMs(int ms, int wakeFd);
};

}  // namespace kolvane
