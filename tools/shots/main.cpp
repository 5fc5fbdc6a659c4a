// Opens the program's windows one at a time in a fixed state and saves three
// pictures of each into OUTDIR: the whole screen as the window system shows
// it (imagemagick's import), the window's kept surface, and a fresh paint of
// its client area into a bitmap. Two builds' pictures compared pixel by pixel
// (imagemagick's `compare -metric AE`) tell whether a change to the drawing
// code altered what is painted. Run under a virtual display:
//   Xvfb :99 -screen 0 1280x1024x24 &  DISPLAY=:99 build/tools/shots OUTDIR
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "convert/dataconv.h"
#include "kit/calc.h"
#include "kit/dialog.h"
#include "kit/ggglobals.h"
#include "kit/paintpan.h"
#include "kit/progres.h"
#include "kit/romdlg.h"
#include "kit/themecol.h"
#include "globals/globals.h"
#include "platform/ui/forms.h"
#include "tests/common/testinput.h"

namespace {

std::string g_out;
int g_failures = 0;

// The three pictures of Form, named after Name.
void Shoot(TForm* Form, const std::string& Name) {
  testinput::RunUntilIdle(3000);
  const std::string base = g_out + "/" + Name;
  const std::string cmd = "import -window root '" + base + "_screen.png'";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "shots: import failed for %s\n", Name.c_str());
    ++g_failures;
  }
  TBitmap kept;
  testinput::Snapshot(Form, &kept);
  kept.SaveToFile(base + "_surface.png");
  TBitmap fresh;
  testinput::Render(Form, &fresh);
  fresh.SaveToFile(base + "_render.png");
  std::printf("%s: %dx%d\n", Name.c_str(), Form->ClientWidth(), Form->ClientHeight());
}

// Runs Shot from inside the modal loop Show starts, once the window is up.
void ShootModal(const std::function<void()>& Show, const std::function<void()>& Shot) {
  testinput::QueueAfter(300, Shot);
  Show();
}

void MainWindow() {
  Application->CreateForm(Form1);
  Form1->Show();
  Shoot(Form1, "main");
  Form1->Hide();
}

void ProgressWindow() {
  ShowProgres("Conversie in directorul /date/Firma01");
  ProgresMessage("2003_04 - INTRARI1 ...", 0, 200);
  ProgresStep(164);
  MProgres->Repaint();
  Shoot(MProgres, "progress");
  CloseProgres();
}

void MessageBoxes() {
  OperatorName = "Popescu";
  ShootModal(
      [] {
        MessageDialog("Nu pot deschide \r\r&10@15%INTRARI.DB\r\r&8@0% Incerc sa il repar ?", "", mtError, taCenter,
                      TMsgDlgButtons{mbYes, mbNo}, mbNo, 0);
      },
      [] {
        Shoot(Screen->ActiveForm(), "msgbox_error");
        testinput::PressKey(VK_RETURN);
      });
  ShootModal(
      [] {
        MessageDialog("Obiectul a fost modificat !\rScriem modificarile in baza de date ?", "", mtConfirmation,
                      taCenter, TMsgDlgButtons{mbYes, mbNo, mbCancel}, mbYes, 0);
      },
      [] {
        Shoot(Screen->ActiveForm(), "msgbox_confirmation");
        testinput::PressKey(VK_RETURN);
      });
}

void WaitWindow() {
  TFormAnunt* w =
      ShowAnunt("Asteptati un moment ! Cu baza de date lucreaza acum ion@birou (contabilitate, pid 4242) !");
  Shoot(w, "wait");
  CloseAnunt(w);
}

void CalculatorWindow() {
  DecimalSeparator = ',';
  ThousandSeparator = '.';
  Calculator = CreateForm<TCalculator>(Application);
  ShootModal([] { Calculator->Execute(); },
             [] {
               testinput::TypeText("12,5+30*2");
               Shoot(Calculator, "calculator");
               testinput::PressKey(VK_ESCAPE);
             });
}

}  // namespace

int main(int argc, char** argv) {
  g_out = argc > 1 ? argv[1] : ".";
  if (!HasDisplay()) {
    std::fprintf(stderr, "shots: needs a display (Xvfb :99 -screen 0 1280x1024x24 &; DISPLAY=:99)\n");
    return 2;
  }
  PaintpanStartup();
  GGlobalsStartup();
  ThemecolStartup();
  Application->Initialize();
  MainWindow();
  ProgressWindow();
  MessageBoxes();
  WaitWindow();
  CalculatorWindow();
  // Every window goes while the window system is still up.
  delete Calculator;
  Calculator = nullptr;
  delete Form1;
  Form1 = nullptr;
  GGlobalsShutdown();
  std::fflush(stdout);
  return g_failures == 0 ? 0 : 1;
}
