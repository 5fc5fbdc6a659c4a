// The active label and combo: red accelerator, focus by click and by
// accelerator, the label coloured while its combo box has the focus, and
// the Escape that only closed the list.
#include <gtest/gtest.h>

#include "kit/actives.h"
#include "kit_env.h"

namespace {

struct Pair {
  std::unique_ptr<TForm> form = kittest::ShownForm(300, 160);
  TActiveLabel* label = new TActiveLabel(form.get());
  TActiveCombo* combo = new TActiveCombo(form.get());
  TEdit* other = new TEdit(form.get());
  Pair() {
    label->SetParent(form.get());
    label->SetBounds(10, 10, 120, 16);
    label->SetCaption("&Expresie");
    label->SetColor(clWhite);
    label->Font()->SetColor(clBlue);
    combo->SetParent(form.get());
    combo->SetBounds(10, 30, 150, 21);
    combo->Items()->Add("1+2");
    other->SetParent(form.get());
    other->SetBounds(10, 80, 100, 21);
    other->SetFocus();
    combo->SetAssocLabel(label);
  }
};

TEST(KitActives, LabelDrawsItsAcceleratorRed) {
  Pair p;
  TBitmap shot;
  testinput::Render(p.label, &shot);
  int red = 0, blue = 0;
  for (int x = 0; x < shot.Width(); ++x)
    for (int y = 0; y < shot.Height(); ++y) {
      red += shot.Pixel(x, y) == clRed;
      blue += shot.Pixel(x, y) == clBlue;
    }
  EXPECT_GT(red, 3);
  EXPECT_GT(blue, 10);
  p.label->SetEnabled(false);  // embossed, nothing red
  testinput::Render(p.label, &shot);
  red = 0;
  for (int x = 0; x < shot.Width(); ++x)
    for (int y = 0; y < shot.Height(); ++y) red += shot.Pixel(x, y) == clRed;
  EXPECT_EQ(red, 0);
}

TEST(KitActives, ClickAndAcceleratorFocusTheControl) {
  Pair p;
  EXPECT_EQ(p.label->FocusControl(), p.combo);
  EXPECT_TRUE(p.label->AutoSize() == false);
  int clicks = 0;
  p.label->OnClick = [&](TObject*) { ++clicks; };
  EXPECT_EQ(p.label->Perform(CM_DIALOGCHAR, 'E', 0), 1);
  EXPECT_TRUE(p.combo->Focused());
  EXPECT_EQ(clicks, 1);
  p.other->SetFocus();
  p.label->Click();
  EXPECT_TRUE(p.combo->Focused());
  // a disabled focus control: OnClick fires, the focus stays
  p.other->SetFocus();
  p.combo->SetEnabled(false);
  p.label->Click();
  EXPECT_TRUE(p.other->Focused());
  EXPECT_EQ(clicks, 3);
  // another character is not this label's
  EXPECT_EQ(p.label->Perform(CM_DIALOGCHAR, 'X', 0), 0);
}

TEST(KitActives, LabelWithoutFocusControlIgnoresItsAccelerator) {
  Pair p;
  auto* lone = new TActiveLabel(p.form.get());
  lone->SetParent(p.form.get());
  lone->SetCaption("&Singur");
  int clicks = 0;
  lone->OnClick = [&](TObject*) { ++clicks; };
  EXPECT_EQ(lone->Perform(CM_DIALOGCHAR, 'S', 0), 0);
  EXPECT_EQ(clicks, 0);
}

TEST(KitActives, ComboColoursItsLabelWhileFocused) {
  Pair p;
  p.combo->SetFocus();
  EXPECT_EQ(p.label->Font()->Color(), clHighlightText);
  p.label->Font()->SetColor(clGreen);  // changed meanwhile by other code
  p.other->SetFocus();
  EXPECT_EQ(p.label->Font()->Color(), clBlue);
  // freeing the label: the combo box forgets it
  delete p.label;
  EXPECT_EQ(p.combo->AssocLabel(), nullptr);
  p.combo->SetFocus();
  p.other->SetFocus();
}

TEST(KitActives, EscapeThatClosedTheListIsRemembered) {
  Pair p;
  int closeUps = 0;
  p.combo->OnCloseUp = [&](TObject*) { ++closeUps; };
  p.combo->SetFocus();
  p.combo->SetDroppedDown(true);
  testinput::PressKey(VK_ESCAPE);
  EXPECT_TRUE(p.combo->EscapeClosedList());
  EXPECT_FALSE(p.combo->DroppedDown());
  EXPECT_EQ(closeUps, 1);
  testinput::PressKey(VK_ESCAPE);
  EXPECT_FALSE(p.combo->EscapeClosedList());
  testinput::PressKey('A');
  EXPECT_FALSE(p.combo->EscapeClosedList());
}

}  // namespace
