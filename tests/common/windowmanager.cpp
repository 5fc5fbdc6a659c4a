#include "tests/common/windowmanager.h"

#include <sstream>
#include <vector>

#include "tests/common/xdo.h"

namespace dctest {
namespace {

// Far more than a start or a request takes, on busy cores.
constexpr int kWaitMs = 20000;

// wmctrl on the display; its output.
RunResult Wmctrl(const VirtualDisplay& D, const std::vector<std::string>& Args) {
  std::vector<std::string> argv{"wmctrl"};
  argv.insert(argv.end(), Args.begin(), Args.end());
  return Run(argv, {D.Env()}, kWaitMs);
}

// The number of desktops the manager keeps (-1 when it does not say).
int Desktops(const VirtualDisplay& D) {
  const RunResult r = Wmctrl(D, {"-d"});
  if (r.Code != 0) return -1;
  int lines = 0;
  std::istringstream in(r.Out);
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

}  // namespace

WindowManager::WindowManager(const VirtualDisplay& D) {
  manager_ = std::make_unique<Child>(std::vector<std::string>{"openbox", "--sm-disable"},
                                     std::vector<std::string>{D.Env()});
  // It says it manages the display once it has taken the screen.
  running_ = WaitFor([&] { return manager_->Running() && Wmctrl(D, {"-m"}).Code == 0; }, kWaitMs);
}

void CloseByWindowManager(const VirtualDisplay& D, const std::string& Window) {
  const int desktops = Desktops(D);
  Wmctrl(D, {"-i", "-c", Window});
  // The manager handles its requests in order: once it has handled a later
  // one (a desktop more), it has sent the close request.
  Wmctrl(D, {"-n", std::to_string(desktops + 1)});
  WaitFor([&] { return Desktops(D) == desktops + 1; }, kWaitMs);
}

}  // namespace dctest
