// Shows the suite's message dialog once per dialog type in a real window,
// takes a screenshot of the whole screen while each is up (imagemagick's
// import), then answers it with Enter. Run under Xvfb:
//   xvfb-run -a -s '-screen 0 1024x768x24' build/tests/data/romdlg_demo OUTDIR
// With --figures it instead prints the figures of one warning box (screen
// pixels per inch, form bounds, client size, content panel size) and answers it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "globals/globals.h"
#include "kit/ggglobals.h"
#include "kit/romdlg.h"
#include "platform/ui/forms.h"
#include "tests/common/testinput.h"

namespace {
int PrintFigures() {
  testinput::QueueAfter(50, [] {
    TForm* F = Screen->ActiveForm();
    TControl* Panel = F ? dynamic_cast<TControl*>(F->FindComponent("Panel")) : nullptr;
    if (F && Panel)
      std::printf("%d %d %d %d %d %d %d %d %d\n", Screen->PixelsPerInch(), F->Left(), F->Top(), F->Width(),
                  F->Height(), F->ClientWidth(), F->ClientHeight(), Panel->Width(), Panel->Height());
    testinput::PressKey(VK_RETURN);
  });
  MessageDialog("abc", "", mtWarning, taCenter, TMsgDlgButtons{mbOK}, mbOK, 0);
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  const std::string Out = argc > 1 ? argv[1] : ".";
  GGlobalsStartup();
  if (Out == "--figures") return PrintFigures();
  OperatorName = "Popescu";
  struct Box {
    TMsgDlgType Type;
    const char* Name;
    const char* Msg;
    TMsgDlgButtons Buttons;
    TMsgDlgBtn Default;
  } boxes[] = {
      {mtWarning, "warning", "eroare SCRIERE debug\r0", {mbOK}, mbOK},
      {mtError, "error", "Nu pot deschide \r\r&10@15%INTRARI.DB\r\r&8@0% Incerc sa il repar ?", {mbYes, mbNo}, mbNo},
      {mtInformation, "information", "Conversia s-a terminat.", {mbOK}, mbOK},
      {mtConfirmation, "confirmation", "Obiectul a fost modificat !\rScriem modificarile in baza de date ?",
       {mbYes, mbNo, mbCancel}, mbYes},
      {mtCustom, "custom", "Un mesaj fara icoana.", {mbOK, mbHelp}, mbOK},
  };
  int failures = 0;
  for (const Box& b : boxes) {
    const std::string File = Out + "/romdlg_" + b.Name + ".png";
    testinput::QueueAfter(600, [File, &failures] {
      const std::string Cmd = "import -window root '" + File + "'";
      if (std::system(Cmd.c_str()) != 0) ++failures;
      testinput::PressKey(VK_RETURN);
    });
    const uint16_t Result = MessageDialog(b.Msg, "", b.Type, taCenter, b.Buttons, b.Default, 0);
    std::printf("%s: %s -> %u\n", b.Name, File.c_str(), static_cast<unsigned>(Result));
  }
  GGlobalsShutdown();
  return failures == 0 ? 0 : 1;
}
