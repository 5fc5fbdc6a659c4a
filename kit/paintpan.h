#pragma once
// Unit Paintpan: the panel by which the user drags its whole form, and the
// two net bitmaps the unit loads at start-up.
#include "platform/ui/extctrls.h"

class TMovePanel : public TPanel {
  DC_CLASS(TMovePanel, TPanel)

 public:
  explicit TMovePanel(TComponent* AOwner) : TPanel(AOwner) {}
  bool Dragging() const { return dragging_; }

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 private:
  bool dragging_ = false;
  int drag_start_x_ = 0;
  int drag_start_y_ = 0;
};

extern TBitmap* NetHorzBitmap;  // "NETHORZ", 26 x 8
extern TBitmap* NetVertBitmap;  // "NETVERT", 8 x 26

// Loads the two bitmaps and registers the exit procedure that frees them.
void PaintpanStartup();
