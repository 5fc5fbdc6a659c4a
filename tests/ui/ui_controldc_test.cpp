// A control's canvas used outside a paint draws on its form's surface
// within what shows of the control, and nowhere when nothing of it shows.
#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "tests/common/testinput.h"

namespace {

int Count(TBitmap& b, TColor c) {
  int n = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) n += b.Pixel(x, y) == c;
  return n;
}

TEST(UiControlCanvas, DrawsOnlyWhereTheControlShows) {
  auto f = std::make_unique<TForm>(nullptr);
  f->SetBounds(100, 100, 300, 200);
  f->SetColor(clBtnFace);
  auto* panel = new TPanel(f.get());
  panel->SetParent(f.get());
  panel->SetBounds(0, 0, 100, 100);
  auto* half = new TImage(f.get());  // half of it within the panel
  half->SetParent(panel);
  half->SetBounds(80, 10, 40, 40);
  auto* hidden = new TImage(f.get());  // wholly beyond the panel's edge
  hidden->SetParent(panel);
  hidden->SetBounds(120, 10, 40, 40);
  f->Show();
  testinput::RunUntilIdle();

  hidden->Canvas()->Brush()->SetColor(clRed);
  hidden->Canvas()->FillRect(Rect(0, 0, 40, 40));
  hidden->Canvas()->SetPixels(5, 5, clRed);
  EXPECT_EQ(hidden->Canvas()->Pixels(5, 5), clNone);
  EXPECT_TRUE(hidden->Canvas()->ClipRect().IsEmpty());
  half->Canvas()->Brush()->SetColor(clBlue);
  half->Canvas()->FillRect(Rect(0, 0, 40, 40));

  TBitmap shot;
  testinput::Snapshot(f.get(), &shot);
  EXPECT_EQ(Count(shot, clRed), 0);
  EXPECT_EQ(Count(shot, clBlue), 20 * 40);  // the panel's client area cuts it at x = 100
}

}  // namespace
