#pragma once
// Test helpers of the kit: the graphics globals started once per process,
// a fresh form per test, and pixel access.
#include <memory>

#include "kit/ggglobals.h"
#include "platform/ui/forms.h"
#include "tests/common/testinput.h"

namespace kittest {

// Starts the graphics globals (image bank) when they are not running.
inline void EnsureGlobals() {
  if (!ImageBank) GGlobalsStartup();
}

// Restarts the graphics globals on a screen of the given depth and button
// face, and back to the normal screen when the guard ends.
class ScreenGuard {
 public:
  ScreenGuard(int Depth, TColor Face = clNone) {
    if (ImageBank) GGlobalsShutdown();
    Screen->SetColorDepth(Depth);
    if (Face != clNone) SetSysColor(COLOR_BTNFACE, Face);
    GGlobalsStartup();
  }
  ~ScreenGuard() {
    GGlobalsShutdown();
    Screen->SetColorDepth(0);
    ResetSysColors();
    GGlobalsStartup();
  }
  ScreenGuard(const ScreenGuard&) = delete;
  ScreenGuard& operator=(const ScreenGuard&) = delete;
};

// A shown form built in code, freed with the test.
inline std::unique_ptr<TForm> ShownForm(int W = 300, int H = 120) {
  auto f = std::make_unique<TForm>(nullptr);
  f->SetBounds(100, 100, W, H);
  f->SetColor(clBtnFace);
  f->Show();
  return f;
}

inline TColor Px(TBitmap& b, int x, int y) { return b.Pixel(x, y); }

// Whether two pictures are the same size and the same in every pixel.
inline bool SamePixels(TBitmap& a, TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
  return true;
}

}  // namespace kittest
