/*
 * Implements the run-time library's unbuffered text-file output, its shared I/O result and the
 * shutdown path. Each file routine either succeeds silently or passes a result code to SetResult,
 * which raises EInOutError when checking is on and otherwise leaves the code in in_out_res for
 * IOResult to read and clear; TIOChecksOff switches the shared flag for a scope. AssignFile must
 * come before Rewrite or Append, which must come before Write, Writeln and CloseFile. RunErrorAt
 * and Halt both set ExitCode, drain the exit procedures newest first, flush stdio and end the
 * process with _Exit, so static destructors and atexit handlers do not run.
 */
#include "platform/rtl/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/rtl/sysutils.h"

// Set just before the process ends by RunErrorAt and Halt, so the exit procedures can read it.
int ExitCode = 0;

namespace {

// Latest failure code not yet read by IOResult; a later failure overwrites an earlier one.
int in_out_res = 0;
// Shared by all files; TIOChecksOff saves and restores it, so nested scopes unwind in order.
bool io_checks = true;

// Records the result of an I/O routine; with checking on, raises it.
void SetResult(int code) {
  if (code == 0) return;
  in_out_res = code;
  if (io_checks) {
    // Cleared before throwing, so the exception carries the code and IOResult afterwards reports
    // 0.
    in_out_res = 0;
    throw EInOutError(InOutErrorText(code), code);
  }
}

// Maps the errno of a failed call on name to the library's result codes; values not listed pass
// through unchanged.
int FromErrno(int err, const std::string& name) {
  switch (err) {
    case ENOENT: {
      // A missing directory on the way is "path not found".
      std::string dir = ExtractFilePath(name);
      // Example: opening a/b/c.txt when a/b does not exist gives 3; when a/b exists but c.txt does
      // not, 2. A bare name has an empty directory part and gives 2.
      if (!dir.empty() && !DirectoryExists(dir)) return 3;
      return 2;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 101;
    default:
      return err;
  }
}

// Loops because write may store fewer bytes than asked; returns false with errno still set by the
// failing call, which Write then maps. Bytes already written stay in the file.
bool WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0) {
      // An interrupted call wrote nothing, so it is retried from the same offset.
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Function-local statics are built on first use, so a registration from another file's static
// initialiser finds the list ready.
std::vector<std::function<void()>>& ExitProcs() {
  static std::vector<std::function<void()>> procs;
  return procs;
}

TRunErrorReporter& Reporter() {
  static TRunErrorReporter reporter;
  return reporter;
}

}  // namespace

// ---------------------------------------------------------------------------
// Text files
// ---------------------------------------------------------------------------

TextFile::~TextFile() {
  // Closes without reporting, so a close error on a file never passed to CloseFile is lost.
  if (fd_ >= 0) ::close(fd_);
}

std::string InOutErrorText(int Code) {
  switch (Code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 101:
      return "Disk full";
    case 102:
      return "File not assigned";
    case 103:
      return "File not open";
    case 105:
      return "File not open for output";
    default:
      return "I/O error " + std::to_string(Code);
  }
}

void AssignFile(TextFile& F, const std::string& FileName) {
  // Reassigning an open file closes it silently; no result is recorded even if close fails.
  if (F.fd_ >= 0) {
    ::close(F.fd_);
    F.fd_ = -1;
  }
  F.assigned_ = true;
  F.name_ = FileName;
}

void OpenText(TextFile& F, bool append) {
  if (!F.assigned_) return SetResult(102);
  if (F.fd_ >= 0) {
    ::close(F.fd_);
    F.fd_ = -1;
  }
  int flags = O_WRONLY | O_CLOEXEC | (append ? O_APPEND : (O_CREAT | O_TRUNC));
  // An empty name is refused without calling open and reported as 2. Rewrite creates with mode
  // 0666 less the umask; Append has no O_CREAT, so a missing file fails with ENOENT.
  int fd = F.name_.empty() ? -1 : ::open(F.name_.c_str(), flags, 0666);
  if (fd < 0) return SetResult(F.name_.empty() ? 2 : FromErrno(errno, F.name_));
  F.fd_ = fd;
}

void Rewrite(TextFile& F) { OpenText(F, false); }
void Append(TextFile& F) { OpenText(F, true); }

void Write(TextFile& F, const std::string& S) {
  if (!F.assigned_) return SetResult(102);
  if (F.fd_ < 0) return SetResult(103);
  if (!WriteAll(F.fd_, S)) SetResult(FromErrno(errno, F.name_));
}

void Writeln(TextFile& F, const std::string& S) { Write(F, S + "\n"); }

void CloseFile(TextFile& F) {
  if (!F.assigned_) return SetResult(102);
  if (F.fd_ < 0) return SetResult(103);
  // The descriptor is dropped before close is checked, so even a failing close leaves the file not
  // open and a second CloseFile gives 103.
  int fd = F.fd_;
  F.fd_ = -1;
  if (::close(fd) != 0) SetResult(FromErrno(errno, F.name_));
}

int IOResult() {
  int r = in_out_res;
  in_out_res = 0;
  return r;
}

TIOChecksOff::TIOChecksOff() : saved_(io_checks) { io_checks = false; }
TIOChecksOff::~TIOChecksOff() { io_checks = saved_; }

// ---------------------------------------------------------------------------
// Exit procedures and the fatal run-time error
// ---------------------------------------------------------------------------

void AddExitProc(std::function<void()> Proc) {
  if (Proc) ExitProcs().push_back(std::move(Proc));
}

void RunExitProcs() {
  auto& procs = ExitProcs();
  // The list is re-checked on each pass, so procedures added by a running procedure also run,
  // newest first.
  while (!procs.empty()) {
    // Taken off the list before it runs, so that it never runs twice.
    std::function<void()> p = std::move(procs.back());
    procs.pop_back();
    try {
      p();
    } catch (...) {
    }
  }
}

std::string RunErrorText(int Code, const void* Addr) {
  char buf[64];
  // Only the low 32 bits of the address are shown: 0x7F120040A1B2 prints as 0040A1B2.
  std::snprintf(buf, sizeof buf, "Runtime error %d at %08llX", Code,
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(Addr)) & 0xFFFFFFFFull);
  return buf;
}

void SetRunErrorReporter(TRunErrorReporter Reporter_) { Reporter() = std::move(Reporter_); }

void RunErrorAt(int Code, const void* Addr) {
  ExitCode = Code;
  RunExitProcs();
  std::string text = RunErrorText(Code, Addr);
  // Copied so that a reporter which calls SetRunErrorReporter does not replace the function while
  // it runs.
  TRunErrorReporter reporter = Reporter();
  bool shown = false;
  if (reporter) {
    try {
      reporter(text);
      shown = true;
    } catch (...) {
    }
  }
  // Falls back to standard error when no reporter is set or the reporter threw.
  if (!shown) std::fprintf(stderr, "%s\n", text.c_str());
  // _Exit skips stdio's own flush at exit, so all streams are flushed here.
  std::fflush(nullptr);
  std::_Exit(Code);
}

// Reports the address RunError returns to, which lies inside its caller.
void RunError(int Code) { RunErrorAt(Code, __builtin_return_address(0)); }

void Halt(int Code) {
  ExitCode = Code;
  RunExitProcs();
  std::fflush(nullptr);
  std::_Exit(Code);
}
