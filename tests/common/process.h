#pragma once
// Other programs started by tests: the program under test, helper programs,
// a second user of the same tables.
#include <optional>
#include <string>
#include <vector>

namespace dctest {

// A child process started with posix_spawn; killed (SIGKILL) and reaped at
// destruction if still running.
class Child {
 public:
  // Env entries NAME=VALUE are added to (or replace those of) this process's environment.
  explicit Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  int Pid() const { return pid_; }
  bool Running();
  void Kill();
  // Waits at most timeoutMs; the exit code, 128 + signal for a signal, or nullopt on timeout.
  std::optional<int> Wait(int timeoutMs);

 private:
  int pid_ = -1;
  std::optional<int> status_;
};

// What a program run to its end gave.
struct RunResult {
  int Code = -1;  // the exit code, 128 + signal for a signal, -1 when it ran out of time (and was killed)
  std::string Out, Err;
};

// Runs argv[0] (looked up in PATH when it holds no '/') to its end, at most
// timeoutMs, collecting its standard output and error.
RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
              int timeoutMs = 60000);

}  // namespace dctest
