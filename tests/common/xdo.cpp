/*
 * Runs xdotool against a virtual display and reads its output. Xdo points the tool at the display
 * through DISPLAY and returns its trimmed standard output, plus the exit code if asked. FindWindow
 * and WindowPosition build on Xdo, and WaitFor polls a condition every 20 ms.
 */
#include "tests/common/xdo.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace dctest {

std::string Xdo(const VirtualDisplay& D, const std::vector<std::string>& Args, int* Rc) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), Args.begin(), Args.end());
  RunResult r = Run(argv, {D.Env()}, 20000);
  if (Rc) *Rc = r.Code;
  while (!r.Out.empty() && (r.Out.back() == '\n' || r.Out.back() == ' ')) r.Out.pop_back();
  return r.Out;
}

std::string FindWindow(const VirtualDisplay& D, const std::string& Pattern, int TimeoutMs) {
  std::string id;
  WaitFor(
      [&] {
        int rc = 0;
        id = Xdo(D, {"search", "--onlyvisible", "--name", Pattern}, &rc);
        if (rc != 0) id.clear();
        return !id.empty();
      },
      TimeoutMs);
  // A search may list several ids, one per line; only the first is kept, and an empty string means
  // nothing was found in time.
  return id.substr(0, id.find('\n'));
}

std::string ToString(const ScreenPos& P) { return std::to_string(P.X) + "," + std::to_string(P.Y); }

std::optional<ScreenPos> WindowPosition(const VirtualDisplay& D, const std::string& Window) {
  int rc = 0;
  const std::string out = Xdo(D, {"getwindowgeometry", "--shell", Window}, &rc);
  ScreenPos p;
  // %*d skips the window id field.
  if (rc != 0 || std::sscanf(out.c_str(), "WINDOW=%*d X=%d Y=%d", &p.X, &p.Y) != 2) return std::nullopt;
  return p;
}

bool WaitFor(const std::function<bool()>& Done, int TimeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (Done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last check after the deadline counts a condition that came true during the final sleep.
  return Done();
}

}  // namespace dctest
