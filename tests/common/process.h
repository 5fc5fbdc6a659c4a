#pragma once
// Other programs started by tests: the program under test, helper programs,
// a second user of the same tables.
#include <functional>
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

// A second user made by fork(): the child runs BODY, which tells this process
// by Holding() once it holds what the test needs (a table open, a lock) and
// may then wait for Release() by AwaitRelease(). The child ends with exit code
// 0 when BODY returns, 1 when it throws. This process goes on from the
// constructor once the child holds, or has ended without holding. Killed
// (SIGKILL) and reaped at destruction if still running.
class SecondUser {
 public:
  explicit SecondUser(const std::function<void(SecondUser&)>& body);
  ~SecondUser();
  SecondUser(const SecondUser&) = delete;
  SecondUser& operator=(const SecondUser&) = delete;

  // In the child.
  void Holding();
  void AwaitRelease();

  // In this process.
  bool Ready() const { return ready_; }  // the child said Holding()
  int Pid() const { return pid_; }
  void Release();
  void Kill();  // and waits for its end, which frees what it held
  // Waits for the child's end: its exit code, 128 + signal for a signal.
  int Wait();

 private:
  int pid_ = -1;
  int held_[2] = {-1, -1};     // child to parent: "holding"
  int release_[2] = {-1, -1};  // parent to child: "go on"
  bool ready_ = false;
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
