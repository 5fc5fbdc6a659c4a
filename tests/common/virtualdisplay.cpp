#include "tests/common/virtualdisplay.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace dctest {
namespace {

using Clock = std::chrono::steady_clock;

// How often a display that does not answer is replaced by a new one, and how
// long a client waits for an answer: far more than a server takes to answer,
// on busy cores and under the sanitizers.
constexpr int kServerTries = 5;
constexpr int kAnswerMs = 20000;
// How long a server may take to say which display it took.
constexpr int kStartMs = 60000;

int MsLeft(Clock::time_point End) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(End - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until Fd is ready for Events, at most until End.
bool Ready(int Fd, short Events, Clock::time_point End) {
  pollfd p{Fd, Events, 0};
  for (;;) {
    const int n = poll(&p, 1, MsLeft(End));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

// A connection to the local socket of display Number, tried as the X
// libraries try it: the abstract name first, then the file; -1 when neither
// takes it.
int ConnectLocal(int Number) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(Number);
  for (const bool abstract : {true, false}) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const size_t at = abstract ? 1 : 0;  // an abstract name begins with a zero byte
    std::memcpy(a.sun_path + at, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), length) == 0) return fd;
    close(fd);
  }
  return -1;
}

// The display number of a name ":N" or ":N.S"; -1 for any other name.
int DisplayNumber(const std::string& Name) {
  if (Name.size() < 2 || Name[0] != ':') return -1;
  int number = 0;
  size_t i = 1;
  for (; i < Name.size() && Name[i] >= '0' && Name[i] <= '9'; ++i) number = number * 10 + (Name[i] - '0');
  if (i == 1 || (i < Name.size() && Name[i] != '.')) return -1;
  return number;
}

}  // namespace

bool OnPath(const std::string& Program) { return Run({"sh", "-c", "command -v " + Program + " >/dev/null"}).Code == 0; }

bool DisplayAnswers(const std::string& Name, int TimeoutMs) {
  const int number = DisplayNumber(Name);
  if (number < 0) return false;
  const int fd = ConnectLocal(number);
  if (fd < 0) return false;
  const auto end = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  // The connection setup of the X protocol, version 11.0, little-endian, no
  // authorization; the answer's first byte is 1 when the server accepts it.
  const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  bool answered = false;
  if (Ready(fd, POLLOUT, end) && write(fd, setup, sizeof setup) == static_cast<ssize_t>(sizeof setup)) {
    unsigned char reply[8];
    size_t got = 0;
    while (got < sizeof reply && Ready(fd, POLLIN, end)) {
      const ssize_t n = read(fd, reply + got, sizeof reply - got);
      if (n > 0) got += static_cast<size_t>(n);
      else if (n == 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    answered = got == sizeof reply && reply[0] == 1;
  }
  close(fd);
  return answered;
}

StartedServer StartXvfb() {
  // The server picks a free display number and writes it to the pipe once it
  // listens. It keeps going when its last client leaves: a server that starts
  // over then drops the connection of a client that came meanwhile (the
  // program under test starting while an xdotool call ends).
  StartedServer s;
  int fds[2];
  if (pipe(fds) != 0) return s;
  s.Server = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                                              "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
  close(fds[1]);
  const auto end = Clock::now() + std::chrono::milliseconds(kStartMs);
  std::string number;
  char c;
  while (Ready(fds[0], POLLIN, end) && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (!number.empty()) s.Name = ":" + number;
  return s;
}

VirtualDisplay::VirtualDisplay() : VirtualDisplay(StartXvfb) {}

VirtualDisplay::VirtualDisplay(const std::function<StartedServer()>& Start) {
  for (int i = 0; i < kServerTries; ++i) {
    StartedServer s = Start();
    if (!s.Name.empty() && DisplayAnswers(s.Name, kAnswerMs)) {
      server_ = std::move(s.Server);
      name_ = s.Name;
      return;
    }
    std::fprintf(stderr, "The virtual display %s did not answer; starting another.\n",
                 s.Name.empty() ? "(none)" : s.Name.c_str());
  }
}

}  // namespace dctest
