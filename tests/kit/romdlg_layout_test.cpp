// The message dialog: layout figures, captions, default and cancel buttons,
// and the answers given by clicks, keys and right clicks anywhere on it.
#include <gtest/gtest.h>

#include <string>

#include "globals/globals.h"
#include "kit/ggglobals.h"
#include "kit/romdlg.h"
#include "kit/transimg.h"
#include "platform/ui/extctrls.h"
#include "tests/kit/kit_env.h"
#include "tests/kit/romdlg_support.h"

namespace {

using dlgtest::Action;
using dlgtest::BoxAnswerer;

// The figures of one box, read while it is open.
struct Figures {
  // Outer rectangles of the open box and its parts, read by Measure. ButtonPanel ends up as the
  // parent rectangle of the last button visited. Buttons, Default and Cancel hold one entry per
  // TNiceButton, in the form's component order.
  TRect Form, Client, Panel, Bevel, ButtonPanel, Label, Image;
  int PanelClientW = 0, PanelClientH = 0;
  std::vector<TRect> Buttons;
  std::vector<bool> Default, Cancel;
  std::string Active;
  int ScreenW = 0, ScreenH = 0;
};

// Returns an action that fills F by reference, so F must outlive the BoxAnswerer that runs it. The
// Panel, Bevel, Message and Image lookups are used without a null check, so every box measured has
// to contain all four named components.
Action Measure(Figures& F) {
  return [&F](TMessageForm* Form) {
    auto Ctl = [Form](const char* Name) { return dynamic_cast<TControl*>(Form->FindComponent(Name)); };
    F.Form = Form->BoundsRect();
    F.Client = Form->ClientRect();
    TControl* Panel = Ctl("Panel");
    F.Panel = Panel->BoundsRect();
    F.PanelClientW = Panel->ClientWidth();
    F.PanelClientH = Panel->ClientHeight();
    F.Bevel = Ctl("Bevel")->BoundsRect();
    F.Label = Ctl("Message")->BoundsRect();
    F.Image = Ctl("Image")->BoundsRect();
    for (auto* b : dlgtest::ButtonsOf(Form)) {
      F.Buttons.push_back(b->BoundsRect());
      F.Default.push_back(b->Default());
      F.Cancel.push_back(b->Cancel());
      F.ButtonPanel = b->Parent()->BoundsRect();
    }
    if (auto* b = dynamic_cast<TNiceButton*>(Form->ActiveControl())) F.Active = b->Caption();
    F.ScreenW = Screen->Width();
    F.ScreenH = Screen->Height();
  };
}

class MessageDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kittest::EnsureGlobals();
    OperatorName = "";
  }
};

// A warning box with one OK button. The action measures first and clicks O&K afterwards, so the
// figures are read before the box closes.
TEST_F(MessageDialogTest, WarningBoxFigures) {
  Figures F;
  BoxAnswerer Answer({dlgtest::Both(Measure(F), dlgtest::Click("O&K"))});
  EXPECT_EQ(MessageDialog("abc", "", mtWarning, taCenter, TMsgDlgButtons{mbOK}, mbOK, 0), mrOk);
  ASSERT_EQ(Answer.Seen().size(), 1u);
  EXPECT_EQ(Answer.Seen()[0].Caption, "Atentie !");
  // Without operator name the text begins with the separator and two line breaks.
  EXPECT_EQ(Answer.Seen()[0].Message, ",\r\rabc");

  const int TW = F.Label.Width(), TH = F.Label.Height();
  const int IW = 42, IH = 64;
  EXPECT_EQ(F.Image.Width(), IW);
  EXPECT_EQ(F.Image.Height(), IH);
  EXPECT_EQ(F.Image.Left, 10);
  // Three lines at least: the comma line, an empty line, the message.
  EXPECT_GE(TH, 3 * 12);
  EXPECT_EQ(F.Panel.Left, 16);
  EXPECT_EQ(F.Panel.Top, 16);
  // Largest of three widths: the 150 minimum, the text plus 32 of margin plus the icon and its 10
  // offset, and one 100-wide button plus 32. For example, a 60-wide label gives max(150, 144, 132)
  // = 150.
  EXPECT_EQ(F.PanelClientW, std::max({150, TW + 32 + IW + 10, 1 * 100 + 32}));
  // Largest of three heights: the 55 minimum, the icon with 10 above and below, and the text with
  // 16 above and below. For example, TH = 39 gives max(55, 84, 71) = 84.
  EXPECT_EQ(F.PanelClientH, std::max({55, IH + 20, TH + 32}));
  const int PH = F.Panel.Height();
  EXPECT_EQ(F.Client.Width(), F.Panel.Width() + 32);
  // The 90 under the panel breaks down as follows: Bevel.Top = PH + 32 leaves 16 above and 16
  // below the panel, the 5-high bevel ends at PH + 37, the 43-high button panel runs from PH + 40
  // to PH + 83, and 7 more close the client area.
  EXPECT_EQ(F.Client.Height(), PH + 90);
  EXPECT_EQ(F.Bevel.Top, PH + 32);
  EXPECT_EQ(F.Bevel.Left, 0);
  EXPECT_EQ(F.Bevel.Width(), F.Client.Width());
  EXPECT_EQ(F.Bevel.Height(), 5);
  EXPECT_EQ(F.ButtonPanel.Top, PH + 40);
  EXPECT_EQ(F.ButtonPanel.Height(), 43);
  // 132 is one 100-wide button at x = 16, plus 16 on its right.
  EXPECT_EQ(F.ButtonPanel.Width(), 132);
  // Centred with integer division: a 182-wide client gives (182 - 132) / 2 = 25.
  EXPECT_EQ(F.ButtonPanel.Left, (F.Client.Width() - 132) / 2);
  ASSERT_EQ(F.Buttons.size(), 1u);
  EXPECT_EQ(F.Buttons[0], Bounds(16, 8, 100, 28));
  // The icon is taller than the text: it sits at 10 and the text is centred on it.
  if (IH > TH) {
    EXPECT_EQ(F.Image.Top, 10);
    // The label is centred on the icon's middle: with TH = 39 this gives 32 + 10 - 19 = 23.
    EXPECT_EQ(F.Label.Top, IH / 2 + 10 - TH / 2);
  }
  // The label is centred in the room right of the icon.
  EXPECT_EQ(F.Label.Left, (F.PanelClientW - 10 - IW - TW) / 2 + 10 + IW);
  // Centred on the screen.
  EXPECT_EQ(F.Form.Left, F.ScreenW / 2 - F.Form.Width() / 2);
  EXPECT_EQ(F.Form.Top, F.ScreenH / 2 - F.Form.Height() / 2);
}

TEST_F(MessageDialogTest, CustomTypeHasNoIconAndNoCaption) {
  Figures F;
  BoxAnswerer Answer({dlgtest::Both(Measure(F), dlgtest::Key(VK_RETURN))});
  EXPECT_EQ(MessageDialog("fara icoana", "", mtCustom, taLeftJustify, TMsgDlgButtons{mbOK}, mbOK, 0), mrOk);
  EXPECT_EQ(Answer.Seen().at(0).Caption, "");
  EXPECT_EQ(F.Image.Width(), 0);
  EXPECT_EQ(F.Image.Height(), 0);
  const int TW = F.Label.Width(), TH = F.Label.Height();
  // This is the warning-box rule with IW = 0: TW + 32 + 0 + 10 = TW + 42. For example, a 120-wide
  // label gives max(150, 162) = 162.
  EXPECT_EQ(F.PanelClientW, std::max(150, TW + 42));
  EXPECT_EQ(F.PanelClientH, std::max(55, TH + 32));
  EXPECT_EQ(F.Label.Top, 16);
  // The label is centred in the room right of the 10 offset even though left justification is
  // asked for. PanelClientW 162 and TW 120 give (162 - 10 - 120) / 2 + 10 = 26.
  EXPECT_EQ(F.Label.Left, (F.PanelClientW - 10 - TW) / 2 + 10);
}

TEST_F(MessageDialogTest, CaptionsByTypeAndGivenCaptionWins) {
  struct Case {
    TMsgDlgType Type;
    const char* Given;
    const char* Shown;
  } cases[] = {
      {mtWarning, "", "Atentie !"},          {mtError, "", "EROARE !"},
      {mtInformation, "", "Informatie..."},  {mtConfirmation, "", "Confirmare..."},
      {mtCustom, "", ""},                    {mtError, "Duplicat...", "Duplicat..."},
  };
  for (const Case& c : cases) {
    BoxAnswerer Answer({dlgtest::Key(VK_RETURN)});
    MessageDialog("x", c.Given, c.Type, taCenter, TMsgDlgButtons{mbOK}, mbOK, 0);
    ASSERT_EQ(Answer.Seen().size(), 1u);
    EXPECT_EQ(Answer.Seen()[0].Caption, c.Shown);
  }
}

TEST_F(MessageDialogTest, OperatorNameUpperCasedBeforeEveryMessage) {
  OperatorName = "ion popescu";
  BoxAnswerer Answer({dlgtest::Key(VK_RETURN)});
  MessageDialog("Salut", "", mtInformation, taCenter, TMsgDlgButtons{mbOK}, mbOK, 0);
  // The upper-cased name, a comma and two carriage returns precede the text. With an empty name
  // only the comma and the breaks remain, as WarningBoxFigures shows.
  EXPECT_EQ(Answer.Seen().at(0).Message, "ION POPESCU,\r\rSalut");
}

TEST_F(MessageDialogTest, ButtonsInMemberOrderWithKindCaptionsAndPlaces) {
  Figures F;
  // &Nu is also mbNoToAll's caption. ButtonCaptioned returns the first match, which in member
  // order is mbNo's button, so the answer is mrNo.
  BoxAnswerer Answer({dlgtest::Both(Measure(F), dlgtest::Click("&Nu"))});
  const TMsgDlgButtons All{mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp};
  EXPECT_EQ(MessageDialog("toate", "", mtConfirmation, taCenter, All, mbRetry, 0), mrNo);
  EXPECT_EQ(Answer.Seen().at(0).Buttons,
            (std::vector<std::string>{"&Da", "&Nu", "O&K", "&Renunt", "&Abandon", "&Retry", "&Ignora", "&Toate", "&Nu",
                                      "&Toate", "S&faturi"}));
  ASSERT_EQ(F.Buttons.size(), 11u);
  // Buttons are laid side by side, 100 apart from x = 16, so the eleventh starts at 16 + 1000 =
  // 1016.
  for (int k = 0; k < 11; ++k) EXPECT_EQ(F.Buttons[k], Bounds(16 + 100 * k, 8, 100, 28)) << k;
  EXPECT_EQ(F.ButtonPanel.Width(), 11 * 100 + 32);
  EXPECT_EQ(F.Active, "&Retry");
  // Here the buttons set the lower bound: 1132 exceeds the 150 minimum and, for a short text, also
  // the text-and-icon width.
  EXPECT_EQ(F.PanelClientW, std::max(F.Label.Width() + 32 + 42 + 10, 1132));
}

// Expected flags are per button, in creation order. The last case names a default that is not
// among the buttons, so no button is marked default.
TEST_F(MessageDialogTest, DefaultAndCancelButtons) {
  struct Case {
    TMsgDlgButtons Buttons;
    TMsgDlgBtn Default;
    std::vector<bool> IsDefault, IsCancel;
  } cases[] = {
      {{mbOK}, mbOK, {true}, {true}},
      {{mbOK, mbCancel}, mbOK, {true, false}, {false, false}},
      {{mbCancel}, mbCancel, {true}, {false}},
      {{mbYes, mbNo, mbCancel}, mbYes, {true, false, false}, {false, false, true}},
      {{mbYes, mbNo}, mbNo, {false, true}, {false, false}},
      {{mbYes, mbNo}, mbOK, {false, false}, {false, false}},  // the default is not among the buttons
  };
  for (const Case& c : cases) {
    Figures F;
    // Closed with a click on its first button.
    BoxAnswerer Answer({dlgtest::Both(Measure(F), [](TMessageForm* Form) {
      auto* b = dlgtest::ButtonsOf(Form).front();
      // Clicks (50, 14), the middle of a 100 by 28 button, so every case closes whatever its flags
      // are.
      testinput::Click(b, 50, 14);
    })});
    MessageDialog("x", "", mtError, taCenter, c.Buttons, c.Default, 0);
    EXPECT_EQ(F.Default, c.IsDefault);
    EXPECT_EQ(F.Cancel, c.IsCancel);
  }
}

// Each single-button box answers with its button's numeric result; the to-all buttons share No's 7
// and All's 8.
TEST_F(MessageDialogTest, ClicksAnswerWithTheButtonsModalResult) {
  struct Case {
    TMsgDlgBtn Button;
    const char* Caption;
    uint16_t Result;
  } cases[] = {
      {mbYes, "&Da", 6},      {mbNo, "&Nu", 7},         {mbOK, "O&K", 1},      {mbCancel, "&Renunt", 2},
      {mbAbort, "&Abandon", 3}, {mbRetry, "&Retry", 4}, {mbIgnore, "&Ignora", 5}, {mbAll, "&Toate", 8},
      {mbNoToAll, "&Nu", 7},  {mbYesToAll, "&Toate", 8},
  };
  for (const Case& c : cases) {
    BoxAnswerer Answer({dlgtest::Click(c.Caption)});
    EXPECT_EQ(MessageDialog("x", "", mtInformation, taCenter, TMsgDlgButtons{c.Button}, c.Button, 0), c.Result)
        << c.Caption;
  }
}

TEST_F(MessageDialogTest, HelpButtonClosesNothing) {
  // The help click leaves the box open, so the next poll records it again and gives it the second
  // action, the OK click.
  BoxAnswerer Answer({dlgtest::Click("S&faturi"), dlgtest::Click("O&K")});
  EXPECT_EQ(MessageDialog("x", "", mtInformation, taCenter, TMsgDlgButtons{mbOK, mbHelp}, mbOK, 0), mrOk);
  EXPECT_EQ(Answer.Seen().size(), 2u);  // the same box, still open after the help click
}

TEST_F(MessageDialogTest, EnterPressesTheDefaultAndEscapeTheCancelButton) {
  {
    BoxAnswerer Answer({dlgtest::Key(VK_RETURN)});
    EXPECT_EQ(MessageDialog("x", "", mtConfirmation, taCenter, TMsgDlgButtons{mbYes, mbNo, mbCancel}, mbNo, 0), mrNo);
  }
  {
    BoxAnswerer Answer({dlgtest::Key(VK_ESCAPE)});
    EXPECT_EQ(MessageDialog("x", "", mtConfirmation, taCenter, TMsgDlgButtons{mbYes, mbNo, mbCancel}, mbYes, 0),
              mrCancel);
  }
  {
    // [mbOK]: OK is also the cancel button.
    BoxAnswerer Answer({dlgtest::Key(VK_ESCAPE)});
    EXPECT_EQ(MessageDialog("x", "", mtWarning, taCenter, TMsgDlgButtons{mbOK}, mbOK, 0), mrOk);
  }
}

TEST_F(MessageDialogTest, RightClickAnywherePressesTheDefault) {
  struct Case {
    const char* Component;
    int X, Y;
  } cases[] = {
      {"Panel", 3, 3},      // the content panel's edge
      {"Message", 5, 5},    // the text
      {"Image", 20, 30},    // the icon
      {"", 5, 5},           // the form's own client area
  };
  for (const Case& c : cases) {
    // Every right press, whether on a named part or on the form itself, answers with the default
    // button's result, mbNo here.
    BoxAnswerer Answer({dlgtest::RightClick(c.Component, c.X, c.Y)});
    EXPECT_EQ(MessageDialog("x", "", mtConfirmation, taCenter, TMsgDlgButtons{mbYes, mbNo}, mbNo, 0), mrNo)
        << "right click on " << (*c.Component ? c.Component : "the form");
  }
  // The button panel has no name: a right click on its left margin.
  BoxAnswerer Answer({[](TMessageForm* Form) {
    auto* b = dlgtest::ButtonsOf(Form).front();
    // (4, 20) lies in the 16-wide margin left of the first button, so the press lands on the
    // button panel and not on a button.
    testinput::Click(b->Parent(), 4, 20, mbRight);
  }});
  EXPECT_EQ(MessageDialog("x", "", mtConfirmation, taCenter, TMsgDlgButtons{mbYes, mbNo}, mbYes, 0), mrYes);
}

TEST_F(MessageDialogTest, LongMessageIsMeasuredWhole) {
  // The 21-character phrase is appended until 900 is reached, which takes 43 copies and gives 903
  // characters.
  std::string Long;
  while (Long.size() < 900) Long += "cuvant lung de mesaj ";
  Figures Short, Whole;
  {
    BoxAnswerer Answer({dlgtest::Both(Measure(Short), dlgtest::Key(VK_RETURN))});
    MessageDialog(Long.substr(0, 200), "", mtError, taCenter, TMsgDlgButtons{mbOK}, mbOK, 0);
  }
  {
    BoxAnswerer Answer({dlgtest::Both(Measure(Whole), dlgtest::Key(VK_RETURN))});
    MessageDialog(Long, "", mtError, taCenter, TMsgDlgButtons{mbOK}, mbOK, 0);
    // The recorded label caption holds all 903 characters, with nothing cut.
    EXPECT_EQ(Answer.Seen().at(0).Message, ",\r\r" + Long);
  }
  // The box is sized for the whole text wrapped within half the screen (the
  // label itself breaks only at carriage returns and may draw wider).
  EXPECT_LE(Whole.PanelClientW, Whole.ScreenW / 2 + 84);
  // The long box must be more than three 13-pixel lines taller than the short box.
  EXPECT_GT(Whole.PanelClientH, Short.PanelClientH + 3 * 13);
  EXPECT_EQ(Whole.Client.Height(), Whole.Panel.Height() + 90);
}

TEST_F(MessageDialogTest, CursorIsArrowWhileShownAndRestoredAfter) {
  Screen->SetCursor(crHourGlass);
  TCursor During = crDefault;
  BoxAnswerer Answer({[&During](TMessageForm*) {
    During = Screen->Cursor();
    testinput::PressKey(VK_RETURN);
  }});
  MessageDialog("x", "", mtWarning, taCenter, TMsgDlgButtons{mbOK}, mbOK, 0);
  EXPECT_EQ(During, crArrow);
  EXPECT_EQ(Screen->Cursor(), crHourGlass);
  Screen->SetCursor(crDefault);
  // Nothing of the box is left behind.
  for (int i = 0; i < Screen->FormCount(); ++i) EXPECT_EQ(dynamic_cast<TMessageForm*>(Screen->Forms(i)), nullptr);
}

TEST(Larger, GivesTheLargerValue) {
  // Larger returns the greater argument, negatives included; equal arguments give that value.
  EXPECT_EQ(Larger(3, 7), 7);
  EXPECT_EQ(Larger(-2, -9), -2);
  EXPECT_EQ(Larger(5, 5), 5);
}

}  // namespace
