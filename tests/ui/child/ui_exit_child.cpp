// A program that ends with a form's window still made, in one of the ways a
// program can (the argument names it). Every way first shows a form and frees
// it, as a program does with a message box: the window system's clean-up then
// holds more than it held when the first window was made. It prints "end"
// just before main returns or exit is called, or before it waits for the end
// of its display.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"

namespace {

// Made before any window; its destructor runs after main returned.
std::unique_ptr<TForm> g_freed_by_a_static;

TForm* ShownForm(TComponent* Owner, const std::string& Caption) {
  auto* f = new TForm(Owner);
  f->SetCaption(Caption);
  auto* b = new TButton(f);
  b->SetParent(f);
  b->SetCaption("OK");
  f->Show();
  Application->ProcessMessages();
  return f;
}

void End() {
  std::printf("end\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string way = argc > 1 ? argv[1] : "";
  Application->Initialize();
  delete ShownForm(Application, "freed");

  if (way == "shown") {
    ShownForm(Application, "left shown");
  } else if (way == "hidden") {
    ShownForm(Application, "left hidden")->Hide();
  } else if (way == "ownerless") {
    ShownForm(nullptr, "left without an owner");
  } else if (way == "freed-by-a-static") {
    g_freed_by_a_static.reset(ShownForm(nullptr, "freed after main"));
  } else if (way == "exit-in-a-modal") {
    // exit() from a timer while a modal form waits over a shown one.
    ShownForm(Application, "under the modal one");
    auto* modal = new TForm(Application);
    modal->SetCaption("modal");
    auto* timer = new TTimer(modal);
    timer->SetInterval(50);
    timer->OnTimer = [](TObject*) {
      End();
      std::exit(0);
    };
    modal->ShowModal();
    std::printf("the modal form returned\n");
    return 1;
  } else if (way == "display-lost") {
    // The X server whose process id follows goes away while the program
    // waits for input, as when the session ends: the window system ends
    // the program.
    ShownForm(Application, "display lost");
    if (argc < 3 || kill(std::atoi(argv[2]), SIGTERM) != 0) return 3;
    End();
    for (;;) Application->HandleMessage();
  } else {
    std::fprintf(stderr, "unknown way: %s\n", way.c_str());
    return 2;
  }
  End();
  return 0;
}
