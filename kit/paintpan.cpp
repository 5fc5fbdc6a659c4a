/*
 * Loads the two net bitmaps from resources at start-up, frees them at exit, and provides a panel
 * that moves its parent form when dragged with the mouse.
 */
#include "kit/paintpan.h"

#include "platform/rtl/system.h"
#include "platform/ui/forms.h"

TBitmap* NetHorzBitmap = nullptr;
TBitmap* NetVertBitmap = nullptr;

namespace {
const bool registered = [] {
  RegisterClass(TMovePanel::StaticClass());
  return true;
}();

void FreeNetBitmaps() {
  delete NetHorzBitmap;
  NetHorzBitmap = nullptr;
  delete NetVertBitmap;
  NetVertBitmap = nullptr;
}
}  // namespace

void PaintpanStartup() {
  NetHorzBitmap = new TBitmap();
  NetVertBitmap = new TBitmap();
  NetHorzBitmap->LoadFromResourceName("NETHORZ");
  NetVertBitmap->LoadFromResourceName("NETVERT");
  // The exit procedure deletes both bitmaps and resets the pointers.
  AddExitProc(FreeNetBitmaps);
}

// The inherited handling is left out on purpose: the panel's own mouse events never fire.
void TMovePanel::MouseDown(TMouseButton, TShiftState, int X, int Y) {
  dragging_ = true;
  drag_start_x_ = X;
  drag_start_y_ = Y;
}

void TMovePanel::MouseMove(TShiftState, int X, int Y) {
  if (!dragging_) return;
  TForm* f = GetParentForm(this);
  if (!f) return;
  // X and Y are panel-relative, and the panel moves with the form. A press at (10,5) followed by a
  // move to (14,5) shifts the form 4 pixels right, after which the cursor again sits at (10,5) on
  // the panel.
  f->SetLeft(f->Left() + X - drag_start_x_);
  f->SetTop(f->Top() + Y - drag_start_y_);
}

void TMovePanel::MouseUp(TMouseButton, TShiftState, int, int) { dragging_ = false; }
