// The base forms: button tracking across disable and enable, theme colours
// on load, the right-click default, the title form's keys and caption, the
// system menu texts and the button list.
#include <gtest/gtest.h>

#include "kit/cliunit.h"
#include "kit/mbuttons.h"
#include "kit/title.h"
#include "kit_env.h"
#include "platform/rtl/layout.h"
#include "platform/ui/extctrls.h"

namespace {

using kittest::EnsureGlobals;

// A form of a base class made as the program makes its forms (Create), its
// layout being the test's text in place of a compiled-in resource.
template <class F>
class TTestForm : public F {
 public:
  // Text holds the layout the test wants read; it is set after construction, before Create.
  explicit TTestForm(TComponent* AOwner) : F(AOwner) {}
  std::string Text;

 protected:
  // An empty Text skips reading, so the form keeps what its class constructor gives it;
  // MakeForm<TMForm>() relies on this for an empty form.
  void ReadFormLayout() override {
    if (!Text.empty()) ReadLayout(this, Text);
  }
};

// Create then AfterConstruction, in that order, as the program builds its forms; the caller owns
// the result and wraps it in a unique_ptr.
template <class F>
F* MakeForm(const std::string& layout = "") {
  auto* f = new TTestForm<F>(nullptr);
  f->Text = layout;
  f->Create();
  f->AfterConstruction();
  return f;
}

// The colours are the design greys, so loading this layout shows the theme map; Yes is the default
// button and Off starts disabled.
const char* kButtonsLayout =
    "object F: TMessageForm\n"
    "  Left = 100\n  Top = 100\n  ClientWidth = 320\n  ClientHeight = 120\n"
    "  Color = $00CFCFCF\n"
    "  object Yes: TNiceButton\n    Left = 10\n    Top = 10\n    Kind = mkYes\n    Default = True\n  end\n"
    "  object No: TNiceButton\n    Left = 120\n    Top = 10\n    Kind = mkNo\n  end\n"
    "  object Off: TNiceButton\n    Left = 10\n    Top = 60\n    Kind = mkHelp\n    Enabled = False\n  end\n"
    "  object Panel1: TPanel\n    Left = 200\n    Top = 60\n    Color = $00B6B6B6\n  end\n"
    "  object TitleBar1: TTitleBar\n    StartColor = $009C9C9D\n    EndColor = $00EFEFEF\n  end\n"
    "end\n";

// Entries 3, 2 and 0 are replaced before the form loads and restored right after, so the loaded
// colours show the mapping in force at load time: the form's $00CFCFCF becomes clTeal, the panel's
// $00B6B6B6 becomes clOlive and the bar's $009C9C9D becomes clNavy, while $00EFEFEF, whose entry
// was not touched, comes back as itself.
TEST(KitForms, ThemeColoursAreAppliedOnLoad) {
  EnsureGlobals();
  const TColor saved3 = ColourNames[3].Value, saved2 = ColourNames[2].Value, saved0 = ColourNames[0].Value;
  ColourNames[3].Value = clTeal;
  ColourNames[2].Value = clOlive;
  ColourNames[0].Value = clNavy;
  std::unique_ptr<TMessageForm> f(MakeForm<TMessageForm>(kButtonsLayout));
  ColourNames[3].Value = saved3;
  ColourNames[2].Value = saved2;
  ColourNames[0].Value = saved0;
  EXPECT_EQ(f->Color(), clTeal);
  EXPECT_EQ(dynamic_cast<TPanel*>(f->FindComponent("Panel1"))->Color(), clOlive);
  auto* bar = dynamic_cast<TTitleBar*>(f->FindComponent("TitleBar1"));
  EXPECT_EQ(bar->StartColor(), clNavy);
  EXPECT_EQ(bar->EndColor(), static_cast<TColor>(0x00EFEFEF));
}

// The button list is filled at the first show from the buttons present then, the disabled one
// included, so Count is 3 and FirstShow turns false.
TEST(KitForms, ButtonsFollowTheFormAcrossDisableAndEnable) {
  EnsureGlobals();
  std::unique_ptr<TMForm> f(MakeForm<TMForm>());  // an empty layout
  f->SetBounds(100, 100, 320, 140);
  auto add = [&](int x, bool enabled) {
    auto* b = new TNiceButton(f.get());
    b->SetParent(f.get());
    b->SetBounds(x, 10, 90, 28);
    b->SetEnabled(enabled);
    return b;
  };
  TNiceButton* a = add(10, true);
  TNiceButton* b = add(110, true);
  TNiceButton* off = add(210, false);
  EXPECT_TRUE(f->FirstShow());
  f->Show();
  EXPECT_FALSE(f->FirstShow());
  ASSERT_EQ(f->Buttons()->Count(), 3);
  TNiceButton* late = add(10, true);
  late->SetTop(60);
  b->SetFocus();

  // Disabling the form disables every tracked button and remembers the focused one (b); late was
  // added after the first show and is left enabled.
  f->Perform(WM_ENABLE, 0, 0);
  EXPECT_FALSE(a->Enabled());
  EXPECT_FALSE(b->Enabled());
  EXPECT_TRUE(late->Enabled());  // made after the first show: not tracked
  EXPECT_EQ(f->FocusedButton(), b);
  a->SetEnabled(true);  // overwritten on enabling
  // Enabling sets the tracked buttons back from the form's own record, so off stays disabled and b
  // gets the focus again.
  f->Perform(WM_ENABLE, 1, 0);
  EXPECT_TRUE(a->Enabled());
  EXPECT_TRUE(b->Enabled());
  EXPECT_FALSE(off->Enabled());
  EXPECT_TRUE(b->Focused());
  EXPECT_EQ(f->FocusedButton(), b);  // kept until the next disabling

  // a focused button hidden meanwhile does not get the focus back
  f->Perform(WM_ENABLE, 0, 0);
  b->SetVisible(false);
  late->SetFocus();
  f->Perform(WM_ENABLE, 1, 0);
  EXPECT_FALSE(b->Focused());

  // a freed button is forgotten
  f->Perform(WM_ENABLE, 0, 0);
  delete a;
  f->Perform(WM_ENABLE, 1, 0);
  EXPECT_TRUE(late->Enabled());
}

// A form constructed directly, without Create, builds no button list: Buttons() is null and
// WM_ENABLE leaves its buttons as they are.
TEST(KitForms, FormMadeInCodeTracksNothing) {
  EnsureGlobals();
  TMForm f(nullptr);
  f.SetBounds(0, 0, 200, 100);
  auto* b = new TNiceButton(&f);
  b->SetParent(&f);
  f.Show();
  EXPECT_EQ(f.Buttons(), nullptr);
  EXPECT_FALSE(f.FirstShow());
  f.Perform(WM_ENABLE, 0, 0);
  EXPECT_TRUE(b->Enabled());
  EXPECT_EQ(f.FocusedButton(), nullptr);
  f.Perform(WM_ENABLE, 1, 0);
  EXPECT_TRUE(b->Enabled());
}

TEST(KitForms, RightPressClicksTheDefaultButton) {
  EnsureGlobals();
  std::unique_ptr<TMessageForm> f(MakeForm<TMessageForm>(kButtonsLayout));
  f->Show();
  int yes = 0, no = 0;
  dynamic_cast<TNiceButton*>(f->FindComponent("Yes"))->OnClick = [&](TObject*) { ++yes; };
  dynamic_cast<TNiceButton*>(f->FindComponent("No"))->OnClick = [&](TObject*) { ++no; };
  // A left press does nothing; a right press clicks the default button (Yes), never No.
  f->RightClickDefault(f.get(), mbLeft, {}, 0, 0);
  EXPECT_EQ(yes, 0);
  f->RightClickDefault(f.get(), mbRight, {}, 0, 0);
  EXPECT_EQ(yes, 1);
  EXPECT_EQ(no, 0);
  // a right press on the message form's own client area does the same
  testinput::MouseDown(f.get(), 300, 40, mbRight);
  testinput::MouseUp(f.get(), 300, 40, mbRight);
  EXPECT_EQ(yes, 2);
}

// ShowModal runs the queued press inside its loop; the right press over the disabled main form
// clicks Yes in the box, ending the loop with mrYes.
TEST(KitForms, RightPressOverASuiteFormAnswersTheOpenMessageBox) {
  EnsureGlobals();
  std::unique_ptr<TMForm> main(MakeForm<TMForm>());
  main->SetBounds(50, 50, 300, 200);
  main->Show();
  std::unique_ptr<TMessageForm> box(MakeForm<TMessageForm>(kButtonsLayout));
  int yes = 0;
  auto* yesButton = dynamic_cast<TNiceButton*>(box->FindComponent("Yes"));
  yesButton->OnClick = [&](TObject*) { ++yes; };
  testinput::Queue([&] {
    // the box is up and the main form disabled; a right press over the main form
    testinput::MouseDown(main.get(), 20, 20, mbRight);
    testinput::MouseUp(main.get(), 20, 20, mbRight);
  });
  // This ends the loop with mrAbort if the press is not handled within 1500 ms, so the test cannot
  // hang; a result of mrYes shows the press arrived first.
  testinput::QueueAfter(1500, [&] { box->SetModalResult(mrAbort); });
  box->SetActiveControl(yesButton);
  int result = box->ShowModal();
  EXPECT_EQ(yes, 1);
  EXPECT_EQ(result, mrYes);
}

// With no message box open, a right press over a suite form clicks nothing, even with a default
// button; the queue is run to idle before counting so a posted click would have been seen.
TEST(KitForms, RightPressWithoutAMessageBoxPostsNothing) {
  EnsureGlobals();
  std::unique_ptr<TMForm> f(MakeForm<TMForm>());
  f->SetBounds(50, 50, 300, 200);
  auto* b = new TNiceButton(f.get());
  b->SetParent(f.get());
  b->SetDefault(true);
  int clicks = 0;
  b->OnClick = [&](TObject*) { ++clicks; };
  f->Show();
  testinput::MouseDown(f.get(), 200, 150, mbRight);
  testinput::MouseUp(f.get(), 200, 150, mbRight);
  EXPECT_TRUE(testinput::RunUntilIdle());
  EXPECT_EQ(clicks, 0);
}

const char* kTitleLayout =
    "object T: TTitleForm\n"
    "  Left = 100\n  Top = 100\n  ClientWidth = 300\n  ClientHeight = 120\n  BorderStyle = bsDialog\n"
    "  Caption = 'Fereastra'\n"
    "  object TitleBar1: TTitleBar\n    Align = alTop\n    Caption = 'Actiune ...'\n  end\n"
    "  object Edit1: TEdit\n    Left = 10\n    Top = 40\n  end\n"
    "end\n";

// Records keys that reach OnKeyDown and keys given to F2Hook, whose hook clears the key; the saved
// hook is put back in the destructor. The focus is put on Edit1 so key presses reach the form
// through KeyPreview.
struct TitleForm {
  std::unique_ptr<TTitleForm> form;
  std::vector<std::pair<Word, TShiftState>> seen;
  std::vector<Word> hooked;
  TF2Hook saved = F2Hook;
  TitleForm() {
    form.reset(MakeForm<TTitleForm>(kTitleLayout));
    EXPECT_TRUE(form->KeyPreview());
    form->OnKeyDown = [this](TObject*, Word& Key, TShiftState Shift) { seen.emplace_back(Key, Shift); };
    F2Hook = [this](TForm*, Word& Key) {
      hooked.push_back(Key);
      Key = 0;
    };
    form->Show();
    dynamic_cast<TWinControl*>(form->FindComponent("Edit1"))->SetFocus();
  }
  ~TitleForm() { F2Hook = saved; }
};

TEST(KitForms, TitleFormKeepsAltF4AndHandsF2ToTheHook) {
  EnsureGlobals();
  TitleForm t;
  // A plain F2 goes only to the hook; Shift+F2 and Ctrl+F2 skip the hook and reach OnKeyDown.
  // Alt+F4 reaches OnKeyDown with the key cleared to 0, and the form stays open.
  testinput::PressKey(VK_F2);
  EXPECT_EQ(t.hooked.size(), 1u);
  EXPECT_TRUE(t.seen.empty());  // the form's OnKeyDown never sees a plain F2
  testinput::PressKey(VK_F2, {ssShift});
  testinput::PressKey(VK_F2, {ssCtrl});
  EXPECT_EQ(t.hooked.size(), 1u);
  ASSERT_EQ(t.seen.size(), 2u);
  EXPECT_EQ(t.seen[0].first, VK_F2);
  testinput::PressKey(VK_F4, {ssAlt});
  ASSERT_EQ(t.seen.size(), 3u);
  EXPECT_EQ(t.seen[2].first, 0);  // reaches OnKeyDown cleared
  EXPECT_TRUE(t.form->Visible());
}

TEST(KitForms, TitleFormLeavesF2ToTheFormWhileAMouseButtonIsHeld) {
  EnsureGlobals();
  TitleForm t;
  auto* edit = dynamic_cast<TControl*>(t.form->FindComponent("Edit1"));
  // For each of the three buttons, F2 goes to OnKeyDown while the button is held, and to the hook
  // again once it is released; the records are cleared at the start of each round.
  for (TMouseButton held : {mbLeft, mbRight, mbMiddle}) {
    t.hooked.clear();
    t.seen.clear();
    testinput::MouseMove(edit, 5, 5);
    testinput::MouseDown(edit, 5, 5, held);
    testinput::PressKey(VK_F2);
    EXPECT_TRUE(t.hooked.empty()) << "mouse button " << held;
    ASSERT_EQ(t.seen.size(), 1u) << "mouse button " << held;
    EXPECT_EQ(t.seen[0].first, VK_F2);
    testinput::MouseUp(edit, 5, 5, held);
    testinput::PressKey(VK_F2);
    EXPECT_EQ(t.hooked.size(), 1u) << "mouse button " << held << " released";
  }
}

TEST(KitForms, TitleFormKeepsTheClientSizeOfItsLayout) {
  EnsureGlobals();
  std::unique_ptr<TTitleForm> f(MakeForm<TTitleForm>(
      "object T: TTitleForm\n  Left = 100\n  Top = 100\n  BorderStyle = bsDialog\n"
      "  ClientWidth = 300\n  ClientHeight = 120\n"
      "  object TitleBar1: TTitleBar\n    Align = alTop\n  end\n"
      "end\n"));
  // The client size from the layout is kept after loading and after Show; the frame is as thick
  // vertically as horizontally, so it has no caption strip.
  EXPECT_EQ(f->ClientHeight(), 120);
  f->Show();  // its window is made without the caption bar
  EXPECT_EQ(f->ClientWidth(), 300);
  EXPECT_EQ(f->ClientHeight(), 120);
  EXPECT_EQ(f->Height() - f->ClientHeight(), f->Width() - f->ClientWidth());  // no caption in the frame
}

TEST(KitForms, TitleFormShowsItsCaptionInTheBarAndGreysIt) {
  EnsureGlobals();
  TitleForm t;
  TTitleBar* bar = t.form->TitleBar();
  ASSERT_NE(bar, nullptr);
  // The bar shows its own layout caption until the form's caption is set, which copies it into the
  // bar; WM_ENABLE greys and ungreys the bar.
  EXPECT_EQ(bar->Caption(), "Actiune ...");  // the bar keeps its own until the caption changes
  t.form->SetCaption("Conversie in directorul X");
  EXPECT_EQ(bar->Caption(), "Conversie in directorul X");
  t.form->Perform(WM_ENABLE, 0, 0);
  EXPECT_TRUE(bar->Grayed());
  t.form->Perform(WM_ENABLE, 1, 0);
  EXPECT_FALSE(bar->Grayed());
  TMinMaxInfo info;
  t.form->Perform(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  // The minimum tracking height is the frame plus 25 client pixels.
  EXPECT_EQ(info.ptMinTrackSize.Y, t.form->Height() - t.form->ClientHeight() + 25);
}

TEST(KitForms, TitleFormIsDraggedByItsClientArea) {
  EnsureGlobals();
  TitleForm t;
  TPoint p = t.form->ClientToScreen(Point(150, 100));
  // Every client point hit-tests as the caption, so a press anywhere in the client drags the form;
  // a point 2 pixels outside the client's top-left does not.
  EXPECT_EQ(t.form->Perform(WM_NCHITTEST, 0, MakeLong(p.X, p.Y)), HTCAPTION);
  TPoint outside = t.form->ClientToScreen(Point(-2, -2));
  EXPECT_NE(t.form->Perform(WM_NCHITTEST, 0, MakeLong(outside.X, outside.Y)), HTCAPTION);
}

// Without a bar, the caption and the enabling messages have nowhere to show; F2 still reaches the
// hook and the client still drags the form.
TEST(KitForms, TitleFormWithoutATitleBar) {
  EnsureGlobals();
  std::unique_ptr<TTitleForm> f(MakeForm<TTitleForm>(
      "object T: TTitleForm\n  ClientWidth = 200\n  ClientHeight = 80\nend\n"));
  std::vector<Word> hooked;
  TF2Hook saved = F2Hook;
  F2Hook = [&](TForm*, Word& Key) { hooked.push_back(Key); };
  f->Show();
  f->SetCaption("X");  // nothing to show it in, and no fault
  f->Perform(WM_ENABLE, 0, 0);
  f->Perform(WM_ENABLE, 1, 0);
  testinput::PressKey(VK_F2);
  F2Hook = saved;
  EXPECT_EQ(hooked.size(), 1u);
  TPoint p = f->ClientToScreen(Point(50, 50));
  EXPECT_EQ(f->Perform(WM_NCHITTEST, 0, MakeLong(p.X, p.Y)), HTCAPTION);
}

TEST(KitForms, SystemMenuSpeaksRomanian) {
  EnsureGlobals();
  std::unique_ptr<TMForm> f(MakeForm<TMForm>());
  f->SetBorderStyle(bsSizeable);
  f->Show();
  HMENU menu = GetSystemMenu(f->Handle(), false);
  EXPECT_EQ(GetMenuString(menu, SC_CLOSE, MF_BYCOMMAND), "&Inchide    ALT+F4");
  EXPECT_EQ(GetMenuString(menu, SC_MOVE, MF_BYCOMMAND), "&Muta");
  EXPECT_EQ(GetMenuString(menu, SC_RESTORE, MF_BYCOMMAND), "&Restaureaza");
}

// In the top-left 16 by 16 block, one dot per 2 by 2 cell (at even x and even y) gives 8 * 8 = 64
// white pixels and 256 - 64 = 192 teal ones. Once painting is off, the dot point (2, 2) is teal.
TEST(KitForms, PaintedFormLaysTheDots) {
  EnsureGlobals();
  std::unique_ptr<TPaintedForm> f(MakeForm<TPaintedForm>());
  f->SetBounds(0, 0, 100, 60);
  f->SetColor(clTeal);
  f->SetPainted(true);
  f->Show();
  TBitmap shot;
  testinput::Snapshot(f.get(), &shot);
  int white = 0, teal = 0;
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 16; ++y) {
      white += shot.Pixel(x, y) == clWhite;
      teal += shot.Pixel(x, y) == clTeal;
    }
  EXPECT_EQ(white, 64);  // even-even points of the pattern
  EXPECT_EQ(teal, 192);
  f->SetPainted(false);
  f->Invalidate();
  testinput::Snapshot(f.get(), &shot);
  EXPECT_EQ(shot.Pixel(2, 2), clTeal);
}

// Capacity starts at 0, is 16 for the first 16 buttons and 32 after the 17th; an index out of
// range yields null or false, and setting it is ignored.
TEST(KitForms, ButtonListGrowsBySixteen) {
  TButtonList list;
  EXPECT_EQ(list.Capacity(), 0);
  std::vector<std::unique_ptr<TButton>> buttons;
  for (int i = 0; i < 17; ++i) {
    buttons.push_back(std::make_unique<TButton>(nullptr));
    list.Add(buttons.back().get(), i % 2 == 0);
    if (i == 15) {
      EXPECT_EQ(list.Capacity(), 16);
    }
  }
  EXPECT_EQ(list.Capacity(), 32);
  EXPECT_EQ(list.Count(), 17);
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(list.GetButton(i), buttons[i].get());
    EXPECT_EQ(list.GetEnabled(i), i % 2 == 0);
  }
  EXPECT_EQ(list.GetButton(17), nullptr);
  EXPECT_FALSE(list.GetEnabled(40));
  list.SetEnabled(99, true);  // ignored
  list.SetEnabled(1, true);
  EXPECT_TRUE(list.GetEnabled(1));
}

}  // namespace
