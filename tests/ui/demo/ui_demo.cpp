// A demonstration window of the class library in a real window: panel,
// bevel, labels, edit, combo box, gauge and buttons. It closes itself
// after the number of seconds given as its argument (default 5).
#include <cstdlib>
#include <string>

#include "platform/rtl/system.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/gauges.h"
#include "platform/ui/stdctrls.h"

namespace {
// Set by main from the first argument before the form is created, and read by Create when it arms
// the timer, so it must be assigned before CreateForm runs.
int g_seconds = 5;

class TDemoForm : public TForm {
 public:
  using TForm::TForm;
  void Create() override;
};

void TDemoForm::Create() {
  TForm::Create();
  TForm* form = this;
  form->SetBorderStyle(bsDialog);
  form->SetPosition(poScreenCenter);
  form->SetCaption("Demonstratie");
  form->SetClientWidth(420);
  form->SetClientHeight(230);

  // Every control takes the form as its constructor argument but is placed with SetParent, so the
  // labels, edit, combo and gauge sit on the panel and their bounds count from the panel's corner.
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  panel->SetBounds(10, 10, 400, 110);
  panel->SetBevelOuter(bvLowered);
  panel->SetCaption("");

  auto* label = new TLabel(form);
  label->SetParent(panel);
  label->SetBounds(12, 14, 60, 13);
  label->SetCaption("&Nume:");
  auto* edit = new TEdit(form);
  edit->SetParent(panel);
  edit->SetBounds(80, 10, 150, 21);
  edit->SetText("Popescu");
  label->SetFocusControl(edit);

  auto* label2 = new TLabel(form);
  label2->SetParent(panel);
  label2->SetBounds(12, 46, 60, 13);
  label2->SetCaption("&Luna:");
  auto* combo = new TComboBox(form);
  combo->SetParent(panel);
  combo->SetBounds(80, 42, 150, 21);
  for (const char* m : {"2003_04", "2003_05", "2003_06"}) combo->Items()->Add(m);
  // Index 1 is the second item added, so the combo opens showing "2003_05".
  combo->SetItemIndex(1);
  label2->SetFocusControl(combo);

  auto* gauge = new TGauge(form);
  gauge->SetParent(panel);
  gauge->SetBounds(12, 74, 376, 26);
  gauge->SetForeColor(clBlue);
  gauge->Font()->SetStyle({fsBold});
  // Starts at 60 of the gauge's default 0..100 range.
  gauge->SetProgress(60);

  auto* bevel = new TBevel(form);
  bevel->SetParent(form);
  bevel->SetShape(bsTopLine);
  bevel->SetBounds(0, 132, 420, 5);

  auto* ok = new TButton(form);
  ok->SetParent(form);
  ok->SetBounds(120, 150, 85, 25);
  ok->SetCaption("&Start");
  ok->SetDefault(true);
  auto* cancel = new TButton(form);
  cancel->SetParent(form);
  cancel->SetBounds(215, 150, 85, 25);
  cancel->SetCaption("I&esire");
  cancel->SetCancel(true);
  // The lambda captures only the form pointer, which is enough to close the window.
  cancel->OnClick = [form](TObject*) { form->Close(); };

  auto* status = new TLabel(form);
  status->SetParent(form);
  status->SetBounds(10, 195, 400, 13);
  status->SetCaption("Gata.");
  ok->OnClick = [gauge, status](TObject*) {
    // Each click adds 10: 60 becomes 70 and the status reads "Pas 70"; SetProgress clamps at the
    // maximum, so from the fourth click on it stays at 100.
    gauge->SetProgress(gauge->Progress() + 10);
    status->SetCaption("Pas " + std::to_string(gauge->Progress()));
  };

  auto* timer = new TTimer(form);
  // With the default of 5 seconds the interval is 5000 ms.
  timer->SetInterval(static_cast<unsigned>(g_seconds * 1000));
  // Ends the whole application, whatever the window is doing.
  timer->OnTimer = [](TObject*) { Application->Terminate(); };
}
}  // namespace

int main(int argc, char** argv) {
  // "fatal": the run-time error 217 before any window, as a failed start-up ends.
  if (argc > 1 && std::string(argv[1]) == "fatal") RunError(217);
  // An argument that is not a number gives 0 from atoi.
  g_seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  Application->Initialize();
  TDemoForm* form = nullptr;
  Application->CreateForm(form);
  Application->Run();
  return 0;
}
