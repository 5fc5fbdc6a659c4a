// The program's entry: the modules start in a fixed order, the main window
// is made from its layout and the message loop runs; at the end the exit
// procedures run, then the modules stop in reverse order.
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/dataconv.h"
#include "data/access.h"
#include "data/dbconn.h"
#include "data/debug.h"
#include "globals/globals.h"
#include "data/objlist.h"
#include "data/sysdb.h"
#include "data/tabtools.h"
#include "kit/colgrid.h"
#include "kit/ggglobals.h"
#include "kit/lgrid.h"
#include "kit/paintpan.h"
#include "kit/progres.h"
#include "kit/themecol.h"
#include "platform/rtl/system.h"
#include "platform/ui/forms.h"

namespace {

struct TModuleSteps {
  void (*Startup)();
  void (*Shutdown)();
};

// The program's own modules in start-up order; units with neither step are
// left out, which keeps the order of the others.
const TModuleSteps kModules[] = {
    {PaintpanStartup, nullptr},   // Paintpan: the panel nets
    {nullptr, GlobalsShutdown},   // Globals
    {nullptr, DebugShutdown},     // Debug
    {GGlobalsStartup, GGlobalsShutdown},  // GGlobals: shared bitmaps and the image bank
    {AccessStartup, nullptr},     // Access: the permissions object
    {SysdbStartup, SysdbShutdown},  // Sysdb: the record-id counters
    {ThemecolStartup, nullptr},   // Themecol: the seven colour variables
    {ColgridStartup, nullptr},    // Colgrid: TMColumn for layouts
    {LgridStartup, nullptr},      // Lgrid: TMListColumn for layouts
    {DbconnStartup, nullptr},     // Dbconn: the five start-up databases
    {ObjlistStartup, nullptr},    // Objlist: the global object list
    {nullptr, TabtoolsShutdown},  // Tabtools
    {ProgresStartup, nullptr},    // Progres
};
constexpr int kModuleCount = static_cast<int>(sizeof kModules / sizeof kModules[0]);

void ShutdownModules(int Started) {
  for (int i = Started - 1; i >= 0; --i)
    if (kModules[i].Shutdown) kModules[i].Shutdown();
}

}  // namespace

int main() {
  // A start-up failure is reported in a box titled "Error" before any other
  // window; without a screen to show it on (the offscreen platform) the
  // run-time library's own report on standard error stands.
  if (HasDisplay())
    SetRunErrorReporter([](const std::string& Text) { MessageBox(nullptr, Text, "Error", MB_OK | MB_ICONERROR); });

  int started = 0;
  try {
    for (; started < kModuleCount; ++started)
      if (kModules[started].Startup) kModules[started].Startup();
  } catch (...) {
    // The failing module stops too; the error's own text is not shown.
    ShutdownModules(started + 1);
    RunError(217);
  }

  Application->Initialize();
  Application->CreateForm(Form1);
  Application->Run();

  RunExitProcs();
  ShutdownModules(kModuleCount);
  return 0;
}
