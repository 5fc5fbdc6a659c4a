#pragma once
// A virtual X display of its own (Xvfb, 24 bits deep), for tests that need
// the program's real window system rather than the headless one.
#include <functional>
#include <memory>
#include <string>

#include "tests/common/process.h"

namespace dctest {

// Whether a program is found on PATH.
bool OnPath(const std::string& Program);

// Whether an X server answers at display Name (":N"): a connection to its
// local socket is accepted and the server accepts the connection setup, as
// it does for any client, within TimeoutMs.
bool DisplayAnswers(const std::string& Name, int TimeoutMs);

// A server started for a display: its process and the display's name ("" when
// it did not start).
struct StartedServer {
  std::unique_ptr<Child> Server;
  std::string Name;
};

// Starts Xvfb on a display number it picks itself (-displayfd), kept up
// between clients (-noreset).
StartedServer StartXvfb();

class VirtualDisplay {
 public:
  // A server is handed out only once a client's connection to it has been
  // answered; one that does not answer is stopped and another started, a few
  // times at most. Name() is empty when none answered.
  VirtualDisplay();
  // The same with servers started by Start.
  explicit VirtualDisplay(const std::function<StartedServer()>& Start);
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
