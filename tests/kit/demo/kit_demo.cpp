// A window made of the kit's pieces, for looking at: painted buttons in
// their states (normal, hot, pressed, disabled), a title bar, formatted
// labels and a message-box style panel. Runs for the given seconds.
//   kit_demo [seconds] [calc|wait]   (calc: the calculator window beside it;
//                                    wait: the wait window with a long text)
#include <chrono>
#include <cstdlib>
#include <string>

#include "kit/actives.h"
#include "kit/calc.h"
#include "kit/dialog.h"
#include "kit/ggglobals.h"
#include "kit/mbuttons.h"
#include "kit/paintpan.h"
#include "kit/themecol.h"
#include "kit/title.h"
#include "kit/transimg.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"
#include "tests/common/testinput.h"

namespace {

// A button shown held down: pressed while a mouse button was on it, it keeps
// its pressed face until told otherwise.
class THeldButton : public TNiceButton {
 public:
  using TNiceButton::TNiceButton;
  void Hold() {
    MouseDown(mbLeft, {}, 50, 14);
    SetForcedDown(true);
    MouseUp(mbLeft, {}, 50, 14);
  }
};

template <class T>
T* Put(TForm* form, TWinControl* parent, int x, int y, int w, int h) {
  T* c = new T(form);
  c->SetParent(parent);
  c->SetBounds(x, y, w, h);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  PaintpanStartup();
  GGlobalsStartup();
  ThemecolStartup();

  TForm* form = new TForm(Application);
  form->SetBorderStyle(bsDialog);
  form->SetCaption("Trusa de control");
  form->SetColor(clBtnFace);
  form->SetBounds(60, 40, 560, 360);
  form->Font()->SetName("MS Sans Serif");
  form->Font()->SetHeight(-11);

  auto* bar = Put<TTitleBar>(form, form, 0, 0, 560, 25);
  bar->SetAlign(alTop);
  bar->SetCaption("Conversie in directorul C:\\DARVEL\\FIRMA1");

  // a message-box style panel: icon and markup text
  auto* box = Put<TPanel>(form, form, 12, 36, 330, 96);
  box->SetBevelOuter(bvLowered);
  auto* icon = Put<TTransImage>(form, box, 10, 14, 42, 64);
  icon->SetBitmap(DialogIcon(mtWarning));
  icon->SetTop(16);
  auto* msg = Put<TFmtLabel>(form, box, 66, 14, 250, 60);
  msg->SetColor(clBtnFace);
  msg->Font()->SetStyle({fsBold});
  msg->SetCaption("POPESCU,\r\rTabela @4INTRARI1$0 este folosita\rde alt utilizator. @9Reincercati?");

  // the progress window's message line: white shadowed text on navy
  auto* strip = Put<TPanel>(form, form, 352, 36, 196, 96);
  strip->SetColor(clNavy);
  strip->SetBevelOuter(bvLowered);
  auto* progress = Put<TFmtLabel>(form, strip, 8, 10, 170, 20);
  progress->SetColor(clNavy);
  progress->SetShadowColor(clBlack);
  progress->SetCaption("%@15 &12 2003_04 - STOC ...");
  auto* styles = Put<TFmtLabel>(form, strip, 8, 44, 170, 40);
  styles->SetColor(clNavy);
  styles->Font()->SetColor(clWhite);
  styles->SetCaption("$1italic $2bold $3ambele\r@11&10galben @10verde @14aqua");

  // buttons of several kinds and states
  struct Spec {
    TMButtonKind kind;
    int x, y, w;
  };
  const Spec specs[] = {{mkOK, 12, 150, 120},    {mkCancel, 146, 150, 120}, {mkHelp, 280, 150, 120},
                        {mkNo, 414, 150, 120},   {mkRetry, 12, 192, 120},   {mkPrint, 146, 192, 120},
                        {mkSave, 280, 192, 120}, {mkClose, 414, 192, 120},  {mkEdit, 12, 234, 120},
                        {mkDelete, 146, 234, 120}, {mkAdd, 280, 234, 120},  {mkRecord, 414, 234, 120}};
  TNiceButton* buttons[12];
  for (int i = 0; i < 12; ++i) {
    const Spec& s = specs[i];
    buttons[i] = i == 1 ? Put<THeldButton>(form, form, s.x, s.y, s.w, 28) : Put<TNiceButton>(form, form, s.x, s.y, s.w, 28);
    buttons[i]->SetKind(s.kind);
  }
  auto* wide = Put<TNiceButton>(form, form, 12, 280, 190, 28);
  wide->SetCaption("&Start conversie");
  wide->SetKind(mkOK);
  auto* bigExit = Put<TNiceButton>(form, form, 216, 280, 150, 28);
  bigExit->SetCaption("I&esire");
  bigExit->SetKind(mkCancel);
  auto* caption = Put<TFmtLabel>(form, form, 380, 286, 170, 20);
  caption->SetCaption("$2OK: hot   Renunt: apasat\r$0Nu: dezactivat");
  caption->SetColor(clBtnFace);

  form->Show();
  buttons[3]->SetEnabled(false);
  buttons[0]->SetFocus();  // focused: hot
  static_cast<THeldButton*>(buttons[1])->Hold();

  if (argc > 2 && std::string(argv[2]) == "calc") {
    Calculator = CreateForm<TCalculator>(Application);
    Calculator->SetPosition(poDesigned);
    Calculator->SetBounds(480, 300, Calculator->Width(), Calculator->Height());
    Calculator->Show();
    Calculator->SetExpression("(1250+340)*1,19");
    Calculator->ComboBox1Change(Calculator);
  }

  TFormAnunt* wait = nullptr;
  if (argc > 2 && std::string(argv[2]) == "wait")
    wait = ShowAnunt("Asteptati un moment ! Cu baza de date lucreaza acum ion@birou (contabilitate) !");

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  testinput::RunUntil([&] { return std::chrono::steady_clock::now() >= end || !form->Visible(); },
                      seconds * 1000 + 1000);
  CloseAnunt(wait);
  delete form;
  GGlobalsShutdown();
  return 0;
}
