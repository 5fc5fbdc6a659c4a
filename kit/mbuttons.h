#pragma once
// Unit Mbuttons: the suite's painted push button TNiceButton and the panel
// TMToolbar that keeps its buttons by kind.
#include <memory>

#include "kit/ggglobals.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/stdctrls.h"

class TMToolbar;

// The default caption and modal result of every kind.
extern const char* const KindCaptions[MButtonKindCount];
extern const TModalResult KindModalResults[MButtonKindCount];

// A push button painted from the image bank's face strip: left cap, tiled
// middle, right cap, a bold caption with a red accelerator, and the kind's
// glyph on the left. It is hot (lit face, red caption, lit glyph) while the
// mouse is over its shape or while it has the focus; a click that did not
// come from the mouse shows the pressed face for 20 ms.
class TNiceButton : public TButton {
  DC_CLASS(TNiceButton, TButton)

 public:
  explicit TNiceButton(TComponent* AOwner);
  ~TNiceButton() override;

  // Caption and ModalResult written through these count as set explicitly,
  // and a later Kind no longer replaces them.
  const std::string& Caption() const { return Text(); }
  void SetCaption(const std::string& Value);
  TModalResult ModalResult() const { return TButton::ModalResult(); }
  void SetModalResult(TModalResult Value);

  bool CaptionVisible() const { return caption_visible_; }
  void SetCaptionVisible(bool Value);
  // Shown only by a button of kind mkCustom; the button keeps a copy.
  TBitmap* Glyph() const { return glyph_.get(); }
  void SetGlyph(TBitmap* Value);
  TMButtonKind Kind() const { return kind_; }
  void SetKind(TMButtonKind Value);
  bool ForcedDown() const { return forced_down_; }
  void SetForcedDown(bool Value);

  bool Hot() const { return hot_; }
  bool MousePressed() const { return mouse_pressed_; }
  bool CaptionSet() const { return caption_set_; }
  bool ModalResultSet() const { return modal_result_set_; }
  // The glyph cell of the last painting (0 before the first).
  int GlyphCellWidth() const { return glyph_cell_width_; }
  int GlyphCellHeight() const { return glyph_cell_height_; }
  // The one-shot timer of a timed ForcedDown, while it is in force.
  TTimer* ForcedDownTimer() const { return forced_down_timer_.get(); }

  // Whether a screen point (x in the low, y in the high 16 bits) lies on
  // the painted shape: the glyph, or the face band when a caption is shown.
  virtual bool PointInButton(LPARAM P);
  virtual void DrawItem(const TDrawItemStruct& DrawItemStruct);

  void SetParent(TWinControl* AParent) override;
  void Click() override;
  void Dispatch(TMessage& Message) override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  // The window stays owner-drawn: a default button gets no frame of its own.
  void SetButtonStyle(bool ADefault) override { (void)ADefault; }
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 private:
  static void Publish(TClassBuilder<TNiceButton>& c);
  void SetHot(bool Value);
  void EnterHot();
  void LeaveHot();
  void ReleaseForcedDown();
  TMToolbar* Toolbar() const;

  int glyph_cell_width_ = 0;
  int glyph_cell_height_ = 0;
  std::unique_ptr<TTimer> forced_down_timer_;
  // A timer that has fired is freed later, never inside its own notification.
  std::unique_ptr<TTimer> spent_timer_;
  bool caption_visible_ = true;
  bool modal_result_set_ = false;
  bool caption_set_ = false;
  TMButtonKind kind_ = mkCustom;
  std::unique_ptr<TBitmap> glyph_;
  bool mouse_pressed_ = false;
  bool hot_ = false;
  std::unique_ptr<TCanvas> draw_canvas_;
  bool forced_down_ = false;
};

// The button that last became hot; nil at start, cleared when that button is
// destroyed or disabled.
extern TNiceButton* HotButton;

// A panel that keeps, for each kind, the last nice button put on it under
// that kind, and hears of their clicks.
class TMToolbar : public TPanel {
  DC_CLASS(TMToolbar, TPanel)

 public:
  explicit TMToolbar(TComponent* AOwner);

  // What a descendant toolbar does with a click of one of its buttons.
  virtual void ButtonClicked(TMButtonKind Kind) { (void)Kind; }
  void Dispatch(TMessage& Message) override;

  TNiceButton* ButtonOfKind[MButtonKindCount] = {};
  // Kept for descendants; nothing here reads or writes it.
  TNiceButton* SecondOfKind[MButtonKindCount] = {};
};
