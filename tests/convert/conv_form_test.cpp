// The main window: its layout, its two buttons, the missing or unconfigured data root, and
// clicks that arrive while a conversion runs.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "convert/dataconv.h"
#include "kit/mbuttons.h"
#include "kit/progres.h"
#include "data/stable.h"  // the database layer, its alignment type reconciled with the controls'
#include "platform/ui/forms.h"
#include "tests/common/boxanswers.h"
#include "tests/common/testinput.h"
#include "tests/convert/conv_fixture.h"
#include "tools/mkdataroot/dataroot.h"

namespace fs = std::filesystem;
using convtest::TempDir;

namespace {

// Points the engine at a configuration file of the test's own.
void UseConfig(const std::string& path) {
  Session->Close();
  setenv("DBENGINE_CONFIG", path.c_str(), 1);
}

// The main window, shown when asked. Tests that run a conversion leave it
// hidden (the progress window is then the only window shown). Buttons are
// clicked from code here; clicks as a person makes them are the end-to-end test's.
TForm1* MakeMainWindow(bool shown = true) {
  Application->CreateForm(Form1);
  if (shown) Form1->Show();
  return Form1;
}

void Press(TNiceButton* Button) { Button->Click(); }

}  // namespace

// Each test makes the main window; it goes with the test, and so does the
// activation handler it installed (the next run's progress window calls one).
class MainWindow : public testing::Test {
 protected:
  void TearDown() override {
    CloseProgres();
    delete Form1;
    Form1 = nullptr;
    Application->OnActivate = [](TObject*) {};
  }
};

TEST_F(MainWindow, ComesFromItsLayoutCentredWithTwoPaintedButtons) {
  TForm1* f = MakeMainWindow();
  EXPECT_EQ(f->Caption(), "Conversie date Kestrovan16 -> Kestrovan32");
  EXPECT_EQ(f->ClientWidth(), 346);
  EXPECT_EQ(f->ClientHeight(), 57);
  EXPECT_EQ(f->BorderStyle(), bsDialog);
  // Centred whatever the stored Left and Top.
  EXPECT_EQ(f->Left(), (Screen->Width() - f->Width()) / 2);
  EXPECT_EQ(f->Top(), (Screen->Height() - f->Height()) / 2);
  ASSERT_NE(f->NiceButton1, nullptr);
  ASSERT_NE(f->NiceButton2, nullptr);
  EXPECT_EQ(f->NiceButton1->Caption(), "&Start conversie");
  EXPECT_EQ(f->NiceButton2->Caption(), "I&esire");
  // The stored captions and modal results stand; the kinds give the glyphs.
  EXPECT_EQ(f->NiceButton1->ModalResult(), 1);
  EXPECT_EQ(f->NiceButton2->ModalResult(), 2);
  EXPECT_EQ(f->NiceButton1->Kind(), mkOK);
  EXPECT_EQ(f->NiceButton2->Kind(), mkCancel);
  EXPECT_EQ(f->NiceButton1->BoundsRect(), Bounds(21, 16, 142, 28));
  EXPECT_EQ(f->NiceButton2->BoundsRect(), Bounds(197, 18, 125, 28));
  // Its creation installs the activation handler that closing the progress window calls.
  Application->OnActivate = nullptr;
  f->FormCreate(f);
  EXPECT_TRUE(static_cast<bool>(Application->OnActivate));
  f->Hide();
  ShowProgres("x");
  EXPECT_NO_THROW(CloseProgres());
}

TEST_F(MainWindow, ExitButtonEndsTheMessageLoop) {
  TForm1* f = MakeMainWindow();
  Press(f->NiceButton2);
  EXPECT_TRUE(testinput::RunUntil([] { return Application->Terminated(); }));
}

TEST_F(MainWindow, MissingDataRootAliasIsReportedAndNothingRuns) {
  struct Case {
    const char* name;
    std::string config;
    std::string said;
  } cases[] = {
      {"no DARVEL alias", "[FirmaAlias]\nPATH=/tmp\n\n[LunaAlias]\nPATH=/tmp\n", "nu este configurat"},
      {"DARVEL without PATH", "[DARVEL]\nTYPE=STANDARD\n\n[FirmaAlias]\nPATH=/tmp\n", "nu este configurat"},
      {"DARVEL naming no directory", "[DARVEL]\nPATH=@/no-such-root\n",
       "Directorul de date \"@/no-such-root\" (aliasul \"DARVEL\") nu exista."},
      {"DARVEL naming a file", "[DARVEL]\nPATH=@/dbengine.ini\n", "\"@/dbengine.ini\" (aliasul \"DARVEL\") nu exista."},
  };
  TForm1* f = MakeMainWindow();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    for (std::string* text : {&c.config, &c.said})
      for (size_t at; (at = text->find('@')) != std::string::npos;) text->replace(at, 1, tmp.Path());
    std::ofstream(tmp / "dbengine.ini") << c.config;
    UseConfig(tmp / "dbengine.ini");
    dctest::BoxAnswers answer({dlgtest::Click("O&K")});
    Press(f->NiceButton1);
    ASSERT_EQ(answer.Seen().size(), 1u);
    const std::string& shown = answer.Seen()[0].Message;
    EXPECT_NE(shown.find("DARVEL"), std::string::npos) << shown;
    EXPECT_NE(shown.find(c.said), std::string::npos) << shown;
    EXPECT_EQ(MProgres, nullptr);
    EXPECT_FALSE(f->Converting());
  }
}

TEST_F(MainWindow, ClicksDuringARunNeitherNestNorStopIt) {
  TempDir tmp;
  const std::string root = tmp / "root";
  dataroot::MakeDataRoot(root, {.Firms = 1, .Months = 2, .Records = 400});
  const std::string reference = tmp / "reference";
  fs::copy(root, reference, fs::copy_options::recursive);
  TConversionRun(reference).Execute();
  dataroot::WriteAliasConfig(tmp / "dbengine.ini", root);
  UseConfig(tmp / "dbengine.ini");

  TForm1* f = MakeMainWindow(false);
  bool clickedDuringRun = false, windowStayedUp = false;
  // Runs from the message processing of the first run's progress steps.
  testinput::QueueAfter(1, [&] {
    clickedDuringRun = f->Converting();
    Press(f->NiceButton1);
    // A second run inside the first would have closed the progress window at its end.
    windowStayedUp = MProgres != nullptr;
    Press(f->NiceButton2);
  });
  Press(f->NiceButton1);
  EXPECT_TRUE(clickedDuringRun);
  EXPECT_TRUE(windowStayedUp);
  EXPECT_FALSE(f->Converting());
  EXPECT_EQ(MProgres, nullptr);
  // "I&esire" during the run: the run went to its end, then the loop ends.
  EXPECT_TRUE(convtest::Compare(convtest::TakeSnapshot(reference), convtest::TakeSnapshot(root)).empty());
  EXPECT_TRUE(testinput::RunUntil([] { return Application->Terminated(); }));
}

TEST_F(MainWindow, ErrorOfARunIsShownAndTheWindowStaysUsable) {
  TempDir tmp;
  const std::string root = tmp / "root";
  fs::create_directories(root + "/F/2003_01");
  dataroot::WriteTable(root + "/F/2003_01", "COMAND", {{{"Data", dataroot::DayCell(0)}}},
                       {{"Id", 'I', 0}, {"Data", 'D', 0}});
  dataroot::WriteAliasConfig(tmp / "dbengine.ini", root);
  UseConfig(tmp / "dbengine.ini");
  TForm1* f = MakeMainWindow(false);
  testinput::MessageBoxCapture boxes;
  // From the message loop, which hands what a handler raises to the application's report.
  bool clicked = false;
  testinput::Queue([&] {
    clicked = true;
    Press(f->NiceButton1);
  });
  EXPECT_TRUE(testinput::RunUntil([&] { return clicked && !boxes.Boxes().empty(); }));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].Text, "Field 'DataCuplaj' not found");
  EXPECT_FALSE(f->Converting());
  EXPECT_EQ(MProgres, nullptr);
  // The main window is still there for another run.
  Form1->Show();
  EXPECT_TRUE(f->Showing());
}
