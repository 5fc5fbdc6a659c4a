// The transparent image and the moving panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/paintpan.h"
#include "kit/transimg.h"
#include "kit_env.h"
#include "platform/rtl/layout.h"

namespace {

// A new image is 24 x 24; while AutoSize is on, setting a bitmap overrides any earlier bounds with
// the bitmap's own size.
TEST(KitTransImage, SizesFollowTheBitmapWhileAutoSize) {
  kittest::EnsureGlobals();
  TTransImage img(nullptr);
  EXPECT_EQ(img.Width(), 24);
  EXPECT_EQ(img.Height(), 24);
  img.SetBounds(0, 0, 10, 11);
  img.SetBitmap(StateGlyph(2));  // the 8 x 8 screw
  EXPECT_EQ(img.Width(), 8);
  EXPECT_EQ(img.Height(), 8);
  img.SetBitmap(EmptyBitmap);
  EXPECT_EQ(img.Width(), 0);
  // AutoSize is turned off first so that the 30 x 30 bounds are kept, not replaced by the empty
  // bitmap's size.
  img.SetAutoSize(false);
  img.SetBounds(0, 0, 30, 30);
  img.SetAutoSize(true);  // empty bitmap: the size stays
  EXPECT_EQ(img.Width(), 30);
}

// Besides the class library's basics the image publishes its picture, its
// size rule, its own shown flag and the mouse-down event: no caption, colour
// or font reaches a written layout.
TEST(KitTransImage, PublishesItsPictureButNoCaption) {
  kittest::EnsureGlobals();
  std::vector<std::string> names;
  // The names are compared in order, so adding, removing or reordering a published property fails
  // this test.
  for (const TPropInfo* p : TTransImage::StaticClass()->Properties()) names.push_back(p->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Tag", "Left", "Top", "Width", "Height", "Cursor", "Hint",
                                             "AutoSize", "Bitmap", "Visible", "OnMouseDown"}));
  auto form = kittest::ShownForm(200, 100);
  auto* img = new TTransImage(form.get());
  img->SetName("Surub1");
  img->SetParent(form.get());
  // Caption, colour and font get values other than their defaults, so they would be written if
  // they were published.
  img->SetCaption("surub");
  img->SetColor(clRed);
  img->Font()->SetColor(clBlue);
  img->SetVisible(false);
  const std::string text = WriteLayout(img);
  EXPECT_NE(text.find("\n  Visible = False"), std::string::npos) << text;
  for (const char* notStored : {"Caption", "Color", "Font"})
    EXPECT_EQ(text.find(std::string("\n  ") + notStored), std::string::npos) << text;
}

// Every yellow pixel, including the one set at (5, 3), shows the form's teal; the red and blue
// pixels keep their own colours.
TEST(KitTransImage, KeyColourShowsTheParentColour) {
  kittest::EnsureGlobals();
  auto form = kittest::ShownForm(200, 100);
  form->SetColor(clTeal);
  auto* img = new TTransImage(form.get());
  img->SetParent(form.get());
  TBitmap pic;
  pic.SetSize(6, 4);
  TCanvas* c = pic.Canvas();
  c->Brush()->SetColor(clYellow);
  c->FillRect(Rect(0, 0, 6, 4));
  pic.SetPixel(3, 2, clRed);
  pic.SetPixel(5, 3, clYellow);
  pic.SetPixel(1, 1, clBlue);
  img->SetBitmap(&pic);
  TBitmap shot;
  testinput::Render(img, &shot);
  EXPECT_EQ(shot.Pixel(0, 0), clTeal);
  EXPECT_EQ(shot.Pixel(5, 3), clTeal);
  EXPECT_EQ(shot.Pixel(3, 2), clRed);
  EXPECT_EQ(shot.Pixel(1, 1), clBlue);
}

TEST(KitTransImage, HiddenImageDrawsNothingButTakesThePress) {
  kittest::EnsureGlobals();
  auto form = kittest::ShownForm(200, 100);
  auto* img = new TTransImage(form.get());
  img->SetParent(form.get());
  img->SetBounds(10, 10, 20, 20);
  TBitmap pic;
  pic.SetSize(20, 20);
  pic.Canvas()->Brush()->SetColor(clNavy);
  pic.Canvas()->FillRect(Rect(2, 2, 18, 18));
  img->SetBitmap(&pic);
  int presses = 0;
  img->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++presses; };
  img->SetVisible(false);
  // SetVisible(false) leaves TControl's own visibility true, which is why the hidden image still
  // gets the click.
  EXPECT_TRUE(img->TControl::Visible());
  TBitmap shot;
  testinput::Snapshot(form.get(), &shot);
  // Form point (20, 20) lies at (10, 10) in the image, inside the navy square painted from 2 to
  // 18.
  EXPECT_NE(shot.Pixel(20, 20), clNavy);
  testinput::Click(img, 5, 5);
  EXPECT_EQ(presses, 1);
  img->SetVisible(true);
  testinput::Snapshot(form.get(), &shot);
  EXPECT_EQ(shot.Pixel(20, 20), clNavy);
}

// A right-button drag from (50, 10) to (75, 4) moves the form by +25 and -6; the press does not
// reach OnMouseDown, and dragging ends on mouse-up.
TEST(KitMovePanel, DragMovesTheFormByTheMouseDistance) {
  auto form = kittest::ShownForm(300, 200);
  auto* panel = new TMovePanel(form.get());
  panel->SetParent(form.get());
  panel->SetBounds(0, 0, 300, 30);
  int events = 0;
  panel->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++events; };
  const int left = form->Left(), top = form->Top();
  testinput::MouseDown(panel, 50, 10, mbRight);
  testinput::MouseMove(panel, 75, 4, {ssRight});
  testinput::MouseUp(panel, 75, 4, mbRight);
  EXPECT_EQ(form->Left(), left + 25);
  EXPECT_EQ(form->Top(), top - 6);
  EXPECT_EQ(events, 0);
  EXPECT_FALSE(panel->Dragging());
}

}  // namespace
