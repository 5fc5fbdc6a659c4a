#pragma once
// A virtual X display of its own (Xvfb, 24 bits deep), for tests that need
// the program's real window system rather than the headless one.
#include <memory>
#include <string>

#include "tests/common/process.h"

namespace dctest {

// Whether a program is found on PATH.
bool OnPath(const std::string& Program);

class VirtualDisplay {
 public:
  // Starts the server; Name() is empty when it did not start.
  VirtualDisplay();
  const std::string& Name() const { return name_; }
  // The environment entry that points a program at it.
  std::string Env() const { return "DISPLAY=" + name_; }
  // The server's process id (-1 when it did not start).
  int ServerPid() const { return server_ ? server_->Pid() : -1; }

 private:
  std::unique_ptr<Child> server_;
  std::string name_;
};

}  // namespace dctest
