// Runs one conversion of the data root given as its argument through the
// real progress window (offscreen), for the tests that kill it midway.
#include <cstdio>
#include <cstdlib>

#include "convert/dataconv.h"
#include "kit/ggglobals.h"
#include "kit/progres.h"
#include "kit/themecol.h"
#include "platform/ui/forms.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: conv_child ROOT\n");
    return 2;
  }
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
  return rc;
}
