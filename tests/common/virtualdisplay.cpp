#include "tests/common/virtualdisplay.h"

#include <unistd.h>

#include <vector>

namespace dctest {

bool OnPath(const std::string& Program) { return Run({"sh", "-c", "command -v " + Program + " >/dev/null"}).Code == 0; }

VirtualDisplay::VirtualDisplay() {
  // The server picks a free display number and writes it to the pipe.
  int fds[2];
  if (pipe(fds) != 0) return;
  server_ = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                                             "0", "1024x768x24", "-nolisten", "tcp"});
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (!number.empty()) name_ = ":" + number;
}

}  // namespace dctest
