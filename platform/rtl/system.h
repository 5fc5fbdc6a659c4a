#pragma once
// Text files with an input/output result, exit procedures and the fatal
// run-time error of the run-time library.
#include <functional>
#include <string>

// ---------------------------------------------------------------------------
// Text files
// ---------------------------------------------------------------------------
// Every routine records its outcome in the I/O result (0 on success). With
// I/O checking on (the default) a failure raises EInOutError at once; inside
// a TIOChecksOff scope it raises nothing, later routines on the same file
// keep going, and the caller reads (and clears) the result with IOResult().
//
// Results: 2 file not found, 3 path not found, 4 too many open files,
// 5 access denied, 101 disk write error, 102 file not assigned, 103 file not
// open, 105 file not open for output; another system error gives its errno.
//
// Each Writeln writes its line to the file at once (no buffering), so a line
// is complete in the file when the call returns and a write failure shows in
// that call's result.
class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();

  bool Assigned() const { return assigned_; }
  bool IsOpen() const { return fd_ >= 0; }

 private:
  friend void AssignFile(TextFile&, const std::string&);
  friend void Rewrite(TextFile&);
  friend void Append(TextFile&);
  friend void Write(TextFile&, const std::string&);
  friend void Writeln(TextFile&, const std::string&);
  friend void CloseFile(TextFile&);
  friend void OpenText(TextFile&, bool);
  bool assigned_ = false;
  std::string name_;
  int fd_ = -1;
};

// Binds F to a file name (closing it first if open). Sets no result.
void AssignFile(TextFile& F, const std::string& FileName);
// Creates or empties the file and opens it for writing.
void Rewrite(TextFile& F);
// Opens an existing file for writing at its end.
void Append(TextFile& F);
void Write(TextFile& F, const std::string& S);
void Writeln(TextFile& F, const std::string& S = {});
void CloseFile(TextFile& F);

// The result of the last failed I/O routine since the previous call (0 when
// none); reading it clears it.
int IOResult();

// The class library's text for an I/O result ("File not found", "I/O error 7").
std::string InOutErrorText(int Code);

// Turns I/O checking off for the scope (the {$I-} of the class library).
class TIOChecksOff {
 public:
  TIOChecksOff();
  ~TIOChecksOff();
  TIOChecksOff(const TIOChecksOff&) = delete;
  TIOChecksOff& operator=(const TIOChecksOff&) = delete;

 private:
  bool saved_;
};

// ---------------------------------------------------------------------------
// Exit procedures and the fatal run-time error
// ---------------------------------------------------------------------------

// Registers a procedure to run at shutdown. RunExitProcs runs them, the one
// registered last first, each once (a procedure registered while they run
// runs too); an exception from one is dropped so that the others still run.
void AddExitProc(std::function<void()> Proc);
void RunExitProcs();

// The process's exit code (set by RunError and Halt).
extern int ExitCode;

// "Runtime error 217 at 0040A1B2": the fatal-error line for Code at Addr.
std::string RunErrorText(int Code, const void* Addr);

// Shows the fatal-error report. The default writes the text and a line
// break to standard error; the component layer installs one that shows a
// message box titled "Error". An empty function restores the default.
using TRunErrorReporter = std::function<void(const std::string& Text)>;
void SetRunErrorReporter(TRunErrorReporter Reporter);

// The fatal run-time error: ExitCode := Code, the exit procedures registered
// so far run, the report for Code and the caller's address is shown, and
// the process ends with exit code Code.
[[noreturn]] void RunError(int Code);
[[noreturn]] void RunErrorAt(int Code, const void* Addr);
// Ends the program normally: the exit procedures run, then the process ends
// with exit code Code.
[[noreturn]] void Halt(int Code = 0);
