/*
 * Starts and watches child processes for tests. Run spawns a program with its standard output and
 * error captured through pipes, reads both until they end or the time runs out, then reaps the
 * child. Child starts a program that shares this process's output, and lets a test poll it, wait
 * for it or kill it; its destructor kills and reaps one that is still running. SecondUser forks a
 * copy of this process to run a body, with two pipes for a handshake: the constructor blocks until
 * the body calls Holding, and the parent's Release lets a body blocked in AwaitRelease carry on.
 * Exit statuses decode to the exit code, or to 128 plus the signal number.
 */
#include "tests/common/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace dctest {
namespace {

// Each entry in extra replaces any inherited entry of the same name and is then appended. For
// example, with extra = {"PATH=/x"} the inherited PATH is dropped and PATH=/x is added at the end.
std::vector<std::string> MergedEnv(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& x : extra)
      if (x.substr(0, x.find('=')) == name) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The pointers point into v, so v must outlive the result and stay unchanged. The trailing nullptr
// ends the array, as exec-style calls need.
std::vector<char*> CStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts the program with its standard output and error on outFd and errFd
// (-1: this process's own).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd, int errFd) {
  std::vector<std::string> args = argv, envs = MergedEnv(env);
  auto cargs = CStrings(args), cenv = CStrings(envs);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  if (errFd >= 0) posix_spawn_file_actions_adddup2(&fa, errFd, 2);
  pid_t pid = -1;
  // posix_spawnp searches PATH for argv[0] when it contains no slash.
  const int rc = posix_spawnp(&pid, cargs[0], &fa, nullptr, cargs.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// For example, a child killed by SIGKILL (9) gives 137. A status that is neither an exit nor a
// signal gives -1.
int Decode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// A pipe whose write end the child gets; the read end is this process's.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    // With O_CLOEXEC the child keeps no pipe end except the ones duplicated onto 1 and 2. A stray
    // write end in the child would keep end-of-file from ever arriving.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
  void CloseWrite() {
    close(write);
    write = -1;
  }
  // Appends what can be read now; false at the end of the data.
  bool Drain(std::string& to) {
    char buf[4096];
    const ssize_t n = ::read(read, buf, sizeof buf);
    if (n > 0) to.append(buf, static_cast<size_t>(n));
    // EINTR counts as still open so that the read is tried again; end-of-file (0) and any other
    // error close the stream.
    return n > 0 || (n < 0 && errno == EINTR);
  }
};

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env)
    : pid_(Spawn(argv, env, -1, -1)) {}

Child::~Child() {
  // A child still running is killed and then waited for, at most 10 s.
  if (!status_) {
    Kill();
    Wait(10000);
  }
}

bool Child::Running() {
  if (status_) return false;
  int st = 0;
  // WNOHANG only records a status once the child has exited; after that the child is never waited
  // for again.
  if (waitpid(pid_, &st, WNOHANG) == pid_) status_ = Decode(st);
  return !status_;
}

void Child::Kill() {
  if (!status_) ::kill(pid_, SIGKILL);
}

// Polls every 5 ms. nullopt means the time ran out, and the child is left running.
std::optional<int> Child::Wait(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Running()) {
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

SecondUser::SecondUser(const std::function<void(SecondUser&)>& body) {
  // held_ carries a byte from the child to the parent, and release_ carries one from the parent to
  // the child.
  if (pipe(held_) != 0 || pipe(release_) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::close(held_[0]);
    ::close(release_[1]);
    int code = 0;
    try {
      body(*this);
    } catch (...) {
      code = 1;
    }
    // _exit leaves without running the parent's atexit handlers or flushing its copied stdio
    // buffers.
    _exit(code);
  }
  ::close(held_[1]);
  ::close(release_[0]);
  char c = 0;
  while (true) {
    const ssize_t n = ::read(held_[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // ready_ is true only when the byte arrived. If the body ended without calling Holding, the
    // read sees end-of-file and ready_ is false.
    ready_ = n == 1;
    break;
  }
  ::close(held_[0]);
}

SecondUser::~SecondUser() {
  Kill();
  if (release_[1] >= 0) ::close(release_[1]);
}

void SecondUser::Holding() {
  (void)!::write(held_[1], "y", 1);
  ::close(held_[1]);
}

void SecondUser::AwaitRelease() {
  char c;
  // Returns when the parent writes its byte, or at end-of-file once the parent's write end is
  // closed.
  while (::read(release_[0], &c, 1) < 0 && errno == EINTR) {
  }
}

void SecondUser::Release() {
  (void)!::write(release_[1], "g", 1);
}

// Does nothing once a status is known; otherwise the child is killed and then reaped.
void SecondUser::Kill() {
  if (status_) return;
  ::kill(pid_, SIGKILL);
  Wait();
}

int SecondUser::Wait() {
  if (!status_) {
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    status_ = Decode(st);
  }
  return *status_;
}

RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, int timeoutMs) {
  Pipe out, err;
  const pid_t pid = Spawn(argv, env, out.write, err.write);
  // The parent's write ends must be closed, or the reads never see end-of-file.
  out.CloseWrite();
  err.CloseWrite();
  RunResult r;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // When the time runs out, the child is killed and reading stops; a stream still open marks the
    // run as timed out.
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd fds[2] = {{outOpen ? out.read : -1, POLLIN, 0}, {errOpen ? err.read : -1, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    if (outOpen && fds[0].revents) outOpen = out.Drain(r.Out);
    if (errOpen && fds[1].revents) errOpen = err.Drain(r.Err);
  }
  const bool timedOut = outOpen || errOpen;
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  // A timed-out run gives -1 even though the killed child has a status.
  r.Code = timedOut ? -1 : Decode(st);
  return r;
}

}  // namespace dctest
