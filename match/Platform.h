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
  virtual void SleepMs(int ms) = 0;
  virtual std::tm LocalTime() = 0;
};

}  // namespace kolvane
