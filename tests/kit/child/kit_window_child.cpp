// The kit's windows in a program of their own, for the tests that work them
// with a real mouse and keyboard on a virtual X display. The first argument
// names what it shows; what the test must know it writes to the file named
// by the second, one line at a time, flushed at once.
//   calculator  the calculator, shown modally; when it closes: "closed L,T"
//               (the window's place as the program knows it)
//   progress    the progress window as a run shows it; F2 on it writes
//               "at L,T" and ends the program
//   run         the progress window of a run that goes on, letting messages
//               through at every step, until the calculator that F2 opens on
//               it has closed: then "calculator closed <its result panel>",
//               and the program ends
//   modal       a main window with two painted buttons, "&Start conversie"
//               and "I&esire"; Start shows the suite's error box, Iesire
//               ends the program. Every mouse message, enter, leave, focus
//               change, click and change of the hot face that reaches a
//               button of the main window is written ("Start hot",
//               "Iesire click"), with "disabled " before it while the main
//               window is disabled; so is every error that reaches the
//               message loop ("error <text>").
#include <cstdio>
#include <string>

#include "kit/calc.h"
#include "kit/cliunit.h"
#include "kit/ggglobals.h"
#include "kit/mbuttons.h"
#include "kit/paintpan.h"
#include "kit/progres.h"
#include "kit/romdlg.h"
#include "kit/themecol.h"
#include "platform/ui/forms.h"

namespace {

FILE* g_out = nullptr;

void Say(const std::string& Line) {
  std::fprintf(g_out, "%s\n", Line.c_str());
  std::fflush(g_out);
}

std::string Place(TForm* F) { return std::to_string(F->Left()) + "," + std::to_string(F->Top()); }

const char* MessageName(unsigned Msg) {
  switch (Msg) {
    case WM_MOUSEMOVE: return "move";
    case WM_LBUTTONDOWN: return "down";
    case WM_LBUTTONUP: return "up";
    case WM_RBUTTONDOWN: return "right down";
    case WM_RBUTTONUP: return "right up";
    case CM_MOUSEENTER: return "enter";
    case CM_MOUSELEAVE: return "leave";
    case CM_ENTER: return "focus";
    case CM_EXIT: return "unfocus";
  }
  return nullptr;
}

// A painted button that writes what reaches it.
class TLoggedButton : public TNiceButton {
 public:
  TLoggedButton(TComponent* Owner, std::string Name) : TNiceButton(Owner), name_(std::move(Name)) {}
  void Dispatch(TMessage& Message) override {
    const bool wasHot = Hot();
    if (const char* what = MessageName(Message.Msg)) Log(what);
    TNiceButton::Dispatch(Message);
    if (Hot() != wasHot) Log(Hot() ? "hot" : "not hot");
  }
  void Click() override {
    Log("click");
    TNiceButton::Click();
  }

 private:
  void Log(const std::string& What) {
    TForm* f = GetParentForm(this);
    Say(std::string(f && !f->WindowEnabled() ? "disabled " : "") + name_ + " " + What);
  }
  std::string name_;
};

int ModalBox() {
  TForm* main = nullptr;
  Application->CreateForm(main);  // the main window: closing it ends the program
  main->SetBorderStyle(bsDialog);
  main->SetCaption("Conversie date");
  main->SetClientWidth(346);
  main->SetClientHeight(57);
  main->SetColor(clBtnFace);
  main->SetPosition(poScreenCenter);
  auto button = [&](const char* Name, const char* Caption, TMButtonKind Kind, int X, int Y, int W) {
    auto* b = new TLoggedButton(main, Name);
    b->SetParent(main);
    b->SetBounds(X, Y, W, 28);
    b->SetCaption(Caption);
    b->SetKind(Kind);
    return b;
  };
  auto* start = button("Start", "&Start conversie", mkOK, 21, 16, 142);
  auto* exit = button("Iesire", "I&esire", mkCancel, 197, 18, 125);
  start->OnClick = [](TObject*) {
    Say("box shown");
    const uint16_t r = MessageDialog("Directorul de date nu este configurat.", "", mtError, taCenter, {mbOK}, mbOK, 0);
    Say("box closed " + std::to_string(r));
  };
  exit->OnClick = [main](TObject*) { main->Close(); };
  Application->Run();
  return 0;
}

int CalculatorWindow() {
  auto* calc = CreateForm<TCalculator>(Application);
  calc->Execute();
  Say("closed " + Place(calc));
  return 0;
}

int ProgressWindow() {
  ShowProgres("Conversie in directorul /date/Firma01");
  ProgresMessage("2003_01 - INTRARI1 ...", 0, 100);
  ProgresStep(40);
  // As a run shows it: no "&Renunt" button, and 140 pixels high.
  MProgres->NiceButton1->SetVisible(false);
  MProgres->SetHeight(140);
  bool done = false;
  F2Hook = [&done](TForm* Form, Word& Key) {
    Say("at " + Place(Form));
    Key = 0;
    done = true;
  };
  while (!done) Application->HandleMessage();
  return 0;
}

// The progress window of a run, which shows it again and steps its gauge
// from 0 to 999 and again; F2 goes to the window's own hook.
int RunWithCalculator() {
  static bool done = false;  // the handler stays installed after the return
  Application->OnActivate = [](TObject* Sender) {
    // The calculator calls the handler, without a sender, as it closes.
    if (Sender || !Calculator || done) return;
    Say("calculator closed " + Calculator->Rezultat->Caption());
    done = true;
  };
  for (int step = 0; !done; step = (step + 1) % 1000) {
    if (step == 0) {
      ShowProgres("Conversie in directorul /date/Firma01");
      ProgresMessage("2003_01 - INTRARI1 ...", 0, 999);
      MProgres->NiceButton1->SetVisible(false);
      MProgres->SetHeight(140);
    }
    ProgresStep(step);
  }
  CloseProgres();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || !(g_out = std::fopen(argv[2], "w"))) return 2;
  const std::string what = argv[1];
  PaintpanStartup();
  GGlobalsStartup();
  ThemecolStartup();
  Application->Initialize();
  Application->OnException = [](TObject*, const Exception& E) { Say("error " + E.Message); };
  Application->OnActivate = [](TObject*) {};
  if (what == "modal") return ModalBox();
  if (what == "calculator") return CalculatorWindow();
  if (what == "progress") return ProgressWindow();
  if (what == "run") return RunWithCalculator();
  return 2;
}
