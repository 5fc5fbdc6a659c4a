#pragma once
// A second process that takes hold of something (a table open, a lock) and
// keeps it until it is killed: the other user of the multi-process tests.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace pxtest {

// Runs HOLD in a child process that then waits to be killed; returns its pid
// once HOLD has ended (-1 when it failed).
inline pid_t HoldInChild(const std::function<void()>& hold) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    char ok = 'y';
    try {
      hold();
    } catch (...) {
      ok = 'n';
    }
    if (write(fds[1], &ok, 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(fds[1]);
  char ok = 0;
  if (read(fds[0], &ok, 1) != 1 || ok != 'y') {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  close(fds[0]);
  return pid;
}

inline void Kill(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace pxtest
