// Runs one conversion of the data root given as its argument through the
// real progress window (offscreen), for the tests that kill it midway.
//   conv_child ROOT                      converts ROOT
//   conv_child ROOT --count-writes       also prints how many writes the engine made
//   conv_child ROOT --kill-at-write N    dies by SIGKILL just before the engine's N-th write
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "convert/dataconv.h"
#include "kit/ggglobals.h"
#include "kit/progres.h"
#include "kit/themecol.h"
#include "platform/db/paradox/pxtable.h"
#include "platform/ui/forms.h"

namespace {

long g_writes = 0;
long g_killAt = 0;

void CountWrite() {
  if (++g_writes == g_killAt) raise(SIGKILL);
}

}  // namespace

int main(int argc, char** argv) {
  bool count = argc == 3 && std::strcmp(argv[2], "--count-writes") == 0;
  bool kill = argc == 4 && std::strcmp(argv[2], "--kill-at-write") == 0;
  if (kill) g_killAt = std::atol(argv[3]);
  if (argc < 2 || (argc > 2 && !count && !kill) || (kill && g_killAt < 1)) {
    std::fprintf(stderr, "usage: conv_child ROOT [--count-writes | --kill-at-write N]\n");
    return 2;
  }
  paradox::SetWriteHook(CountWrite);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  GGlobalsStartup();
  ThemecolStartup();
  ProgresStartup();
  Application->OnActivate = [](TObject*) {};
  int rc = 0;
  try {
    TConversionRun(argv[1]).Execute();
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.Message.c_str());
    rc = 1;
  }
  GGlobalsShutdown();
  if (count) std::printf("%ld\n", g_writes);
  return rc;
}
