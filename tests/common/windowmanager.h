#pragma once
// A window manager (openbox) on a virtual display, for the tests whose fault
// needs one: windows in frames, closed by the frame's close button, activated
// by the manager.
#include <memory>
#include <string>

#include "tests/common/process.h"
#include "tests/common/virtualdisplay.h"

namespace dctest {

class WindowManager {
 public:
  // Starts the manager on the display and waits until it manages it.
  explicit WindowManager(const VirtualDisplay& D);
  // Whether it manages the display.
  bool Running() const { return running_; }

 private:
  std::unique_ptr<Child> manager_;
  bool running_ = false;
};

// Asks the window manager to close Window (an X window id), as its frame's
// close button does: the manager sends the window's program the window
// system's close request. Returns once the manager has sent it.
void CloseByWindowManager(const VirtualDisplay& D, const std::string& Window);

}  // namespace dctest
