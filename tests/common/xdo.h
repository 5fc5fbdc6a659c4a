#pragma once
// A person at a virtual X display, through xdotool: finding windows, where
// they are, and waiting for what the program under test shows.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/virtualdisplay.h"

namespace dctest {

// Runs xdotool with Args on the display; its output, trimmed of the final
// line end. Rc, when given, receives its exit code.
std::string Xdo(const VirtualDisplay& D, const std::vector<std::string>& Args, int* Rc = nullptr);

// The first visible window whose name matches Pattern, once one shows
// (waiting at most TimeoutMs); "" when none showed.
std::string FindWindow(const VirtualDisplay& D, const std::string& Pattern, int TimeoutMs = 20000);

struct ScreenPos {
  int X = 0, Y = 0;
  bool operator==(const ScreenPos&) const = default;
};
std::string ToString(const ScreenPos& P);

// Where Window's top left corner is on the screen; nullopt when xdotool
// cannot tell.
std::optional<ScreenPos> WindowPosition(const VirtualDisplay& D, const std::string& Window);

// Asks Done until it holds, at most TimeoutMs; true when it held.
bool WaitFor(const std::function<bool()>& Done, int TimeoutMs);

}  // namespace dctest
