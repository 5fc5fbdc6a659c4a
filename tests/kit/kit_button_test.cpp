// The painted button: kinds, captions and modal results, the layout order,
// hot tracking, the forced-down flash, the hit test, the painted cells and
// the toolbar's registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kit/mbuttons.h"
#include "kit/progres.h"
#include "kit/romdlg.h"
#include "kit_env.h"
#include "platform/rtl/layout.h"
#include "platform/ui/stdctrls.h"

namespace {

using kittest::EnsureGlobals;
using kittest::ShownForm;

TEST(KitButton, NewButton) {
  EnsureGlobals();
  TNiceButton b(nullptr);
  EXPECT_EQ(b.Width(), 100);
  EXPECT_EQ(b.Height(), 28);
  EXPECT_EQ(b.Caption(), "");
  EXPECT_EQ(b.ModalResult(), mrNone);
  EXPECT_EQ(b.Kind(), mkCustom);
  EXPECT_TRUE(b.CaptionVisible());
  EXPECT_FALSE(b.CaptionSet());
  EXPECT_EQ(b.ControlStyle(), (TControlStyle{csCaptureMouse, csOpaque}));
  b.SetKind(mkCustom);  // the current kind again: nothing happens
  EXPECT_FALSE(b.CaptionSet());
}

TEST(KitButton, KindGivesCaptionAndModalResultUnlessSet) {
  EnsureGlobals();
  TNiceButton b(nullptr);
  b.SetKind(mkOK);
  EXPECT_EQ(b.Caption(), "O&K");
  EXPECT_EQ(b.ModalResult(), mrOk);
  b.SetKind(mkHelp);
  EXPECT_EQ(b.Caption(), "S&faturi");
  EXPECT_EQ(b.ModalResult(), mrNone);

  TNiceButton c(nullptr);
  c.SetCaption("Gata");
  c.SetKind(mkYes);
  EXPECT_EQ(c.Caption(), "Gata");
  EXPECT_EQ(c.ModalResult(), mrYes);

  TNiceButton d(nullptr);
  d.SetModalResult(0);
  d.SetKind(mkCancel);
  EXPECT_EQ(d.ModalResult(), mrNone);
  EXPECT_EQ(d.Caption(), "&Renunt");

  // the current kind again does not restore its caption
  TNiceButton e(nullptr);
  e.SetKind(mkNo);
  e.TControl::SetText("altceva");
  e.SetKind(mkNo);
  EXPECT_EQ(e.Caption(), "altceva");

  struct {
    TMButtonKind kind;
    const char* caption;
    TModalResult result;
  } table[] = {{mkClose, "I&esire", mrCancel}, {mkAbort, "&Abandon", mrAbort}, {mkRetry, "&Retry", mrRetry},
               {mkIgnore, "&Ignora", mrIgnore}, {mkAll, "&Toate", mrAll},    {mkDarvel, "Darv&el", mrNone},
               {mkSave, "Salve&z", mrNone},     {mkPrev, "&p", mrNone},      {mkStoc, "", mrNone}};
  for (const auto& t : table) {
    TNiceButton k(nullptr);
    k.SetKind(t.kind);
    EXPECT_EQ(k.Caption(), t.caption);
    EXPECT_EQ(k.ModalResult(), t.result);
  }
}

// A form class for layouts with nice buttons.
class TKitButtonForm : public TForm {
  DC_CLASS(TKitButtonForm, TForm)
 public:
  explicit TKitButtonForm(TComponent* AOwner) : TForm(AOwner) {}
};

TEST(KitButton, StoredCaptionAndModalResultSurviveTheKind) {
  EnsureGlobals();
  TKitButtonForm form(nullptr);
  ReadLayout(&form,
             "object F: TKitButtonForm\n"
             "  object B1: TNiceButton\n"
             "    Caption = '&Start conversie'\n    ModalResult = 1\n    Kind = mkOK\n    ForcedDown = False\n  end\n"
             "  object B2: TNiceButton\n"
             "    Caption = 'Enter'\n    ModalResult = 1\n    Kind = mkClose\n  end\n"
             "  object B3: TNiceButton\n    Kind = mkCancel\n  end\n"
             "end\n");
  auto* b1 = dynamic_cast<TNiceButton*>(form.FindComponent("B1"));
  auto* b2 = dynamic_cast<TNiceButton*>(form.FindComponent("B2"));
  auto* b3 = dynamic_cast<TNiceButton*>(form.FindComponent("B3"));
  ASSERT_TRUE(b1 && b2 && b3);
  EXPECT_EQ(b1->Caption(), "&Start conversie");
  EXPECT_EQ(b1->ModalResult(), mrOk);
  EXPECT_EQ(b1->Kind(), mkOK);
  EXPECT_FALSE(b1->ForcedDown());
  EXPECT_EQ(b2->Caption(), "Enter");
  EXPECT_EQ(b2->ModalResult(), 1);
  EXPECT_EQ(b3->Caption(), "&Renunt");
  EXPECT_EQ(b3->ModalResult(), mrCancel);
  // the writer stores Caption and ModalResult ahead of Kind
  std::string text = WriteLayout(b1);
  EXPECT_LT(text.find("Caption"), text.find("Kind"));
  EXPECT_LT(text.find("ModalResult"), text.find("Kind"));
  // the button's own properties come after every one of TButton's, Caption
  // and ModalResult among these
  std::vector<std::string> names;
  for (const TPropInfo* p : TNiceButton::StaticClass()->Properties()) names.push_back(p->Name);
  const std::vector<std::string> own{"Align", "Color", "CaptionVisible", "Glyph", "Kind", "ForcedDown"};
  ASSERT_GT(names.size(), own.size());
  EXPECT_EQ(std::vector<std::string>(names.end() - own.size(), names.end()), own);
  const std::vector<std::string> button(names.begin(), names.end() - own.size());
  for (const char* inherited : {"Caption", "ModalResult", "Default", "TabOrder"})
    EXPECT_NE(std::find(button.begin(), button.end(), inherited), button.end()) << inherited;
}

// An edit on FORM that holds the focus, so that no button there has it.
TEdit* FocusedEdit(TForm* form, const TRect& bounds) {
  auto* edit = new TEdit(form);
  edit->SetParent(form);
  edit->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
  edit->SetFocus();
  return edit;
}

// A shown form with a button of the given width at (10, 10) and an edit
// below it that holds the focus.
struct ButtonBesideAFocusedEdit {
  explicit ButtonBesideAFocusedEdit(int width) {
    b->SetParent(form.get());
    b->SetBounds(10, 10, width, 28);
  }
  std::unique_ptr<TForm> form = ShownForm(300, 120);
  TEdit* edit = FocusedEdit(form.get(), Rect(200, 80, 260, 101));
  TNiceButton* b = new TNiceButton(form.get());
};

struct TwoButtons {
  std::unique_ptr<TForm> form = ShownForm(320, 100);
  TNiceButton* a = new TNiceButton(form.get());
  TNiceButton* b = new TNiceButton(form.get());
  TwoButtons() {
    a->SetParent(form.get());
    b->SetParent(form.get());
    a->SetBounds(10, 10, 120, 28);
    b->SetBounds(160, 10, 120, 28);
    a->SetKind(mkOK);
    b->SetKind(mkCancel);
    testinput::Render(a, &shot);  // a painting records the glyph cells
    testinput::Render(b, &shot);
  }
  TBitmap shot;
};

TEST(KitButton, MouseMakesHotAndTakesTheFocusFromANiceButton) {
  EnsureGlobals();
  TwoButtons t;
  t.a->SetFocus();
  EXPECT_TRUE(t.a->Hot());
  testinput::MouseMove(t.a, 60, 14);
  testinput::MouseMove(t.b, 60, 14);
  EXPECT_FALSE(t.a->Hot());
  EXPECT_TRUE(t.b->Hot());
  EXPECT_TRUE(t.b->Focused());
  EXPECT_EQ(HotButton, t.b);
}

TEST(KitButton, MouseLeavesTheFocusInAnEdit) {
  EnsureGlobals();
  TwoButtons t;
  auto* edit = FocusedEdit(t.form.get(), Rect(10, 60, 110, 81));
  testinput::MouseMove(t.b, 60, 14);
  EXPECT_TRUE(t.b->Hot());
  EXPECT_TRUE(edit->Focused());
  // leaving an unfocused button cools it; a focused one stays hot
  testinput::MouseMove(t.form.get(), 150, 80);
  EXPECT_FALSE(t.b->Hot());
  t.a->SetFocus();
  testinput::MouseMove(t.a, 60, 14);
  testinput::MouseMove(t.form.get(), 150, 80);
  EXPECT_TRUE(t.a->Hot());
}

// A button is drawn hot while it has the keyboard focus: also when the focus
// comes back to it with its window, after another window whose own button
// took the hot face meanwhile (the progress window of a run, a message box).
TEST(KitButton, FocusedButtonIsHotAgainWhenItsWindowGetsTheKeyboardBack) {
  EnsureGlobals();
  Application->OnActivate = [](TObject*) {};  // as the main window installs it
  const std::pair<const char*, std::function<void()>> others[] = {
      {"the progress window",
       [] {
         ShowProgres("Conversie in directorul /date/Firma01");
         ProgresMessage("2003_01 - COMAND ...", 0, 10);
         MProgres->NiceButton1->SetVisible(false);  // as a run hides it
         ProgresStep(5);
         CloseProgres();
       }},
      {"a message box",
       [] {
         testinput::Queue([] { testinput::PressKey(VK_RETURN); });
         MessageDialog("Directorul de date nu este configurat.", "", mtError, taCenter, {mbOK}, mbOK, 0);
       }},
  };
  for (const auto& [name, other] : others) {
    TwoButtons t;
    t.a->SetFocus();
    TBitmap before, after;
    testinput::Render(t.a, &before);
    other();
    EXPECT_TRUE(t.form->Active()) << name;
    EXPECT_TRUE(t.a->Focused()) << name;
    EXPECT_TRUE(t.a->Hot()) << name;
    testinput::Render(t.a, &after);
    EXPECT_TRUE(kittest::SamePixels(before, after)) << name << ": not drawn as before";
    // The keyboard reaches it: Tab moves the focus, and the hot face with it.
    testinput::PressKey(VK_TAB);
    EXPECT_TRUE(t.b->Focused()) << name;
    EXPECT_TRUE(t.b->Hot()) << name;
    EXPECT_FALSE(t.a->Hot()) << name;
  }
  Application->OnActivate = nullptr;
}

TEST(KitButton, DisablingAHotButtonClearsHotButtonOnly) {
  EnsureGlobals();
  TwoButtons t;
  FocusedEdit(t.form.get(), Rect(10, 60, 110, 81));
  testinput::MouseMove(t.a, 60, 14);
  ASSERT_TRUE(t.a->Hot());
  t.a->SetEnabled(false);
  EXPECT_EQ(HotButton, nullptr);
  EXPECT_TRUE(t.a->Hot());
  testinput::MouseMove(t.b, 60, 14);
  EXPECT_TRUE(t.b->Hot());
  EXPECT_TRUE(t.a->Hot());  // no longer the recorded hot button, so not turned off
}

TEST(KitButton, ClickFromCodeFlashesThePressedFaceFor20ms) {
  EnsureGlobals();
  TwoButtons t;
  int clicks = 0;
  bool downDuringClick = true;
  t.a->OnClick = [&](TObject*) {
    ++clicks;
    downDuringClick = t.a->ForcedDown();
  };
  t.a->Click();
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(downDuringClick);  // the flash starts after OnClick returns
  EXPECT_TRUE(t.a->ForcedDown());
  TTimer* timer = t.a->ForcedDownTimer();
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->Interval(), 20u);
  t.a->SetForcedDown(true);  // already down: neither a second timer nor a longer one
  EXPECT_EQ(t.a->ForcedDownTimer(), timer);
  EXPECT_TRUE(testinput::RunUntil([&] { return !t.a->ForcedDown(); }, 2000));
  EXPECT_EQ(t.a->ForcedDownTimer(), nullptr);
  EXPECT_EQ(t.form->ModalResult(), mrOk);
}

TEST(KitButton, MouseClickStartsNoTimer) {
  EnsureGlobals();
  TwoButtons t;
  int clicks = 0;
  t.a->OnClick = [&](TObject*) { ++clicks; };
  testinput::Click(t.a, 60, 14);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(t.a->ForcedDown());
  EXPECT_EQ(t.a->ForcedDownTimer(), nullptr);
}

TEST(KitButton, ForcedDownUnderAHeldMouseStaysUntilCleared) {
  EnsureGlobals();
  TwoButtons t;
  testinput::MouseDown(t.a, 60, 14);
  ASSERT_TRUE(t.a->MousePressed());
  t.a->SetForcedDown(true);
  EXPECT_EQ(t.a->ForcedDownTimer(), nullptr);
  EXPECT_TRUE(testinput::RunUntilIdle());
  EXPECT_TRUE(t.a->ForcedDown());
  testinput::MouseUp(t.a, 60, 14);
  t.a->SetForcedDown(false);
  EXPECT_FALSE(t.a->ForcedDown());
}

TEST(KitButton, HitTestFollowsThePaintedShape) {
  EnsureGlobals();
  auto form = ShownForm(300, 120);
  auto hit = [](TNiceButton* b, int x, int y) {
    TPoint p = b->ClientToScreen(Point(x, y));
    return b->PointInButton(MakeLong(p.X, p.Y));
  };
  // before any painting: the face band from x = 0
  auto* fresh = new TNiceButton(form.get());
  fresh->SetParent(form.get());
  fresh->SetBounds(0, 0, 120, 33);
  fresh->SetCaption("Da");
  EXPECT_TRUE(hit(fresh, 2, 10));
  EXPECT_FALSE(hit(fresh, 60, 1));  // above the 28-pixel face (FaceTop 2)
  EXPECT_TRUE(hit(fresh, 60, 2));
  EXPECT_FALSE(hit(fresh, 60, 30));

  // with a caption and a glyph: glyph cell and the face right of x = 35
  auto* ok = new TNiceButton(form.get());
  ok->SetParent(form.get());
  ok->SetBounds(0, 40, 120, 40);
  ok->SetKind(mkOK);
  TBitmap shot;
  testinput::Render(ok, &shot);
  EXPECT_EQ(ok->GlyphCellWidth(), 28);
  EXPECT_EQ(ok->GlyphCellHeight(), 28);
  // glyph rectangle (6, 6, 35, 34); face (35, 6, 120, 34)
  EXPECT_TRUE(hit(ok, 6, 6));
  EXPECT_TRUE(hit(ok, 34, 33));
  EXPECT_FALSE(hit(ok, 5, 20));
  EXPECT_FALSE(hit(ok, 20, 5));
  EXPECT_FALSE(hit(ok, 20, 34));
  EXPECT_TRUE(hit(ok, 119, 20));
  EXPECT_FALSE(hit(ok, 60, 35));

  // without a caption: only the glyph, centred in the left 35 pixels
  auto* bare = new TNiceButton(form.get());
  bare->SetParent(form.get());
  bare->SetBounds(130, 0, 100, 28);
  bare->SetKind(mkDelete);
  bare->TControl::SetText("");
  testinput::Render(bare, &shot);
  EXPECT_EQ(bare->GlyphCellWidth(), 23);
  EXPECT_TRUE(hit(bare, 6, 3));  // (35 - 23) div 2 = 6, (28 - 23) div 2 = 2
  EXPECT_FALSE(hit(bare, 5, 10));
  EXPECT_FALSE(hit(bare, 60, 14));

  // without caption and glyph: everywhere
  auto* none = new TNiceButton(form.get());
  none->SetParent(form.get());
  none->SetBounds(130, 40, 100, 28);
  testinput::Render(none, &shot);
  EXPECT_TRUE(hit(none, 0, 0));
  EXPECT_TRUE(hit(none, 99, 27));

  // the mouse does not reach a press outside the shape
  int clicks = 0;
  ok->OnClick = [&](TObject*) { ++clicks; };
  testinput::Click(ok, 20, 36);
  EXPECT_EQ(clicks, 0);
  testinput::Click(ok, 80, 20);
  EXPECT_EQ(clicks, 1);
}

// Compares a rectangle of the rendered button with a cell of a strip,
// leaving out the strip's key-coloured pixels.
void ExpectCell(TBitmap& shot, int dx, int dy, TBitmap* strip, int sx, int w, int h, const char* what) {
  const TColor key = strip->Pixel(0, 0);
  int compared = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      TColor s = strip->Pixel(sx + x, y);
      if (s == key) continue;
      ++compared;
      ASSERT_EQ(shot.Pixel(dx + x, dy + y), s) << what << " at " << x << "," << y;
    }
  EXPECT_GT(compared, 0) << what;
}

TEST(KitButton, PaintsTheFaceCellsAndGlyphCellOfItsState) {
  kittest::ScreenGuard screen(24, RGB(192, 192, 192));
  ButtonBesideAFocusedEdit t(142);
  TNiceButton* b = t.b;
  b->SetKind(mkOK);
  TBitmap* face = ButtonFaceBitmap;
  TBitmap* glyph = KindGlyph(mkOK);
  const int w = 142;

  TBitmap shot;
  testinput::Render(b, &shot);
  ExpectCell(shot, 35, 0, face, 0, 20, 28, "normal left cap");
  ExpectCell(shot, w - 20, 0, face, 40, 20, 28, "normal right cap");
  ExpectCell(shot, 55, 0, face, 20, 10, 28, "normal middle");
  ExpectCell(shot, 6, 0, glyph, 0, 28, 28, "normal glyph");

  testinput::MouseMove(b, 80, 14);
  ASSERT_TRUE(b->Hot());
  testinput::Render(b, &shot);
  ExpectCell(shot, 35, 0, face, 60, 20, 28, "hot left cap");
  ExpectCell(shot, w - 20, 0, face, 100, 20, 28, "hot right cap");
  ExpectCell(shot, 6, 0, glyph, 56, 28, 28, "hot glyph");

  b->SetForcedDown(true);
  testinput::Render(b, &shot);
  ExpectCell(shot, 35, 0, face, 120, 20, 28, "pressed left cap");
  ExpectCell(shot, w - 20, 0, face, 160, 20, 28, "pressed right cap");
  b->SetForcedDown(false);

  b->SetEnabled(false);
  testinput::Render(b, &shot);
  ExpectCell(shot, 6, 0, glyph, 28, 28, 28, "disabled glyph");
  ExpectCell(shot, 35, 0, face, 60, 20, 28, "face keeps the hot cells when disabled");
}

TEST(KitButton, CaptionIsBoldWithARedAccelerator) {
  EnsureGlobals();
  ButtonBesideAFocusedEdit t(150);
  TNiceButton* b = t.b;
  b->SetCaption("I&esire");
  TBitmap shot;
  testinput::Render(b, &shot);
  int red = 0, dark = 0;
  for (int x = 0; x < 150; ++x)
    for (int y = 4; y < 24; ++y) {
      TColor p = shot.Pixel(x, y);
      if (p == clRed) ++red;
      if (p == clBlack) ++dark;
    }
  EXPECT_GT(red, 5);   // the "e"
  EXPECT_GT(dark, 20);  // "I" and "sire" in the font colour
  // a hot button shows the whole caption red
  testinput::MouseMove(b, 80, 14);
  testinput::Render(b, &shot);
  dark = 0;
  for (int x = 0; x < 150; ++x)
    for (int y = 4; y < 24; ++y)
      if (shot.Pixel(x, y) == clBlack) ++dark;
  EXPECT_EQ(dark, 0);
}

// Where the caption changes the painted button: the bounds of its pixels of
// one colour (empty when there are none).
TRect CaptionInk(TNiceButton* b, TColor Colour) {
  const std::string caption = b->Caption();
  TBitmap bare, shot;
  b->SetCaption("");
  testinput::Render(b, &bare);
  b->SetCaption(caption);
  testinput::Render(b, &shot);
  TRect box = Rect(0, 0, 0, 0);
  bool any = false;
  for (int y = 0; y < shot.Height(); ++y)
    for (int x = 0; x < shot.Width(); ++x) {
      if (shot.Pixel(x, y) == bare.Pixel(x, y) || shot.Pixel(x, y) != Colour) continue;
      if (!any) box = Rect(x, y, x + 1, y + 1);
      box = Rect(std::min<int>(box.Left, x), std::min<int>(box.Top, y), std::max<int>(box.Right, x + 1),
                 std::max<int>(box.Bottom, y + 1));
      any = true;
    }
  return box;
}

TRect Moved(TRect r, int dx, int dy) {
  OffsetRect(r, dx, dy);
  return r;
}

TEST(KitButton, CaptionMovesWhenHotAndPressedAndIsEmbossedWhenDisabled) {
  kittest::ScreenGuard screen(24, RGB(192, 192, 192));
  ButtonBesideAFocusedEdit t(150);
  TNiceButton* b = t.b;
  b->SetCaption("Iesire");

  const TRect normal = CaptionInk(b, clBlack);
  ASSERT_GT(normal.Width(), 10);
  // Pressed while not hot (a flash from the keyboard): the caption stays.
  b->SetForcedDown(true);
  EXPECT_EQ(CaptionInk(b, clBlack), normal);
  b->SetForcedDown(false);

  testinput::MouseMove(b, 80, 14);
  ASSERT_TRUE(b->Hot());
  const TRect hot = CaptionInk(b, clRed);
  EXPECT_EQ(hot, normal);  // red, in place
  b->SetForcedDown(true);
  EXPECT_EQ(CaptionInk(b, clRed), Moved(hot, 1, 1));  // hot and pressed: one pixel right and down
  b->SetForcedDown(false);
  testinput::MouseMove(t.form.get(), 280, 5);
  ASSERT_FALSE(b->Hot());

  // Disabled: grey text in place over a white copy one pixel right and down.
  b->SetEnabled(false);
  EXPECT_EQ(CaptionInk(b, clGray), normal);
  EXPECT_EQ(CaptionInk(b, clWhite), Moved(normal, 1, 1));
  EXPECT_EQ(CaptionInk(b, clBlack), Rect(0, 0, 0, 0));
}

TEST(KitButton, ToolbarKeepsTheLastButtonOfEachKind) {
  EnsureGlobals();
  auto form = ShownForm(300, 260);
  auto* bar = new TMToolbar(form.get());
  bar->SetParent(form.get());
  EXPECT_EQ(bar->Height(), 210);
  EXPECT_EQ(bar->Width(), 100);
  auto* first = new TNiceButton(form.get());
  first->SetKind(mkAdd);
  first->SetParent(bar);
  EXPECT_EQ(bar->ButtonOfKind[mkAdd], first);
  auto* second = new TNiceButton(form.get());
  second->SetKind(mkAdd);
  second->SetParent(bar);
  EXPECT_EQ(bar->ButtonOfKind[mkAdd], second);
  first->SetParent(form.get());  // leaving clears the entry, whoever holds it
  EXPECT_EQ(bar->ButtonOfKind[mkAdd], nullptr);
  second->SetKind(mkDelete);
  EXPECT_EQ(bar->ButtonOfKind[mkDelete], second);
  delete second;
  EXPECT_EQ(bar->ButtonOfKind[mkDelete], nullptr);

  struct Heard : TMToolbar {
    using TMToolbar::TMToolbar;
    void ButtonClicked(TMButtonKind Kind) override { kinds.push_back(Kind); }
    std::vector<TMButtonKind> kinds;
  };
  auto* heard = new Heard(form.get());
  heard->SetParent(form.get());
  auto* save = new TNiceButton(form.get());
  save->SetParent(heard);
  save->SetKind(mkSave);
  save->Click();
  ASSERT_EQ(heard->kinds.size(), 1u);
  EXPECT_EQ(heard->kinds[0], mkSave);
}

TEST(KitButton, ToolbarPassesItsEnabledStateToEveryChild) {
  EnsureGlobals();
  auto form = ShownForm(300, 260);
  auto* bar = new TMToolbar(form.get());
  bar->SetParent(form.get());
  auto* b = new TNiceButton(form.get());
  b->SetParent(bar);
  auto* e = new TEdit(form.get());
  e->SetParent(bar);
  b->SetEnabled(false);
  bar->SetEnabled(false);
  EXPECT_FALSE(e->Enabled());
  bar->SetEnabled(true);
  EXPECT_TRUE(b->Enabled());  // enabled again, though it was disabled on its own
  EXPECT_TRUE(e->Enabled());
  EXPECT_EQ(bar->Perform(WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
}

}  // namespace
