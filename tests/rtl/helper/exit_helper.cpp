// Ends in the way its first argument names, printing to standard output the
// exit procedures as they run:
//   runerror      three exit procedures, then RunError(217)
//   reporter      as runerror, with a reporter of our own installed
//   halt          three exit procedures, then Halt(3)
//   nested        an exit procedure that registers another, and one that throws
//   startup       a start-up step raising an exception, handled as the program does
#include <cstdio>
#include <cstring>

#include "platform/rtl/system.h"
#include "platform/rtl/sysutils.h"

namespace {

void Three() {
  AddExitProc([] { std::printf("exit A\n"); });
  AddExitProc([] { std::printf("exit B\n"); });
  AddExitProc([] { std::printf("exit C\n"); });
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (!std::strcmp(mode, "runerror")) {
    Three();
    RunError(217);
  }
  if (!std::strcmp(mode, "reporter")) {
    Three();
    SetRunErrorReporter([](const std::string& text) { std::printf("REPORT %s\n", text.c_str()); });
    RunError(217);
  }
  if (!std::strcmp(mode, "halt")) {
    Three();
    Halt(3);
  }
  if (!std::strcmp(mode, "nested")) {
    AddExitProc([] { std::printf("exit A\n"); });
    AddExitProc([] { throw Exception("boom"); });
    AddExitProc([] {
      std::printf("exit B\n");
      AddExitProc([] { std::printf("exit late\n"); });
    });
    RunExitProcs();
    RunExitProcs();  // nothing left: none runs twice
    std::printf("done\n");
    return 0;
  }
  if (!std::strcmp(mode, "startup")) {
    AddExitProc([] { std::printf("exit A\n"); });
    try {
      throw EInOutError("engine missing", 2);
    } catch (const Exception&) {
      RunError(217);
    }
  }
  return 1;
}
