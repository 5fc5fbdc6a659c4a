#pragma once
// More standard controls: panel with bevels, bevel shapes, image, and the
// message-loop timer.
#include <memory>
#include <string>

#include "platform/rtl/classes.h"
#include "platform/ui/controls.h"

enum TPanelBevel { bvNone, bvLowered, bvRaised, bvSpace };
using TBevelCut = TPanelBevel;
using TBevelWidth = int;

// Draws a 3-D frame Width pixels wide just inside Rect (top/left in TopColor,
// bottom/right in BottomColor) and shrinks Rect by it.
void Frame3D(TCanvas* Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, int Width);

// A windowed container with an outer and an inner bevel and a centred caption.
class TCustomPanel : public TCustomControl {
  DC_CLASS(TCustomPanel, TCustomControl)

 public:
  explicit TCustomPanel(TComponent* AOwner);

  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment Value);
  TPanelBevel BevelInner() const { return bevel_inner_; }
  void SetBevelInner(TPanelBevel Value);
  TPanelBevel BevelOuter() const { return bevel_outer_; }
  void SetBevelOuter(TPanelBevel Value);
  int BevelWidth() const { return bevel_width_; }
  void SetBevelWidth(int Value);
  int BorderWidth() const { return border_width_; }
  void SetBorderWidth(int Value);
  TBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TBorderStyle Value);

 protected:
  void Paint() override;
  void AlignControls(TControl* AControl, TRect& Rect) override;

 private:
  TAlignment alignment_ = taCenter;
  TPanelBevel bevel_inner_ = bvNone;
  TPanelBevel bevel_outer_ = bvRaised;
  int bevel_width_ = 1;
  int border_width_ = 0;
  TBorderStyle border_style_ = bsNone;
};

class TPanel : public TCustomPanel {
  DC_CLASS(TPanel, TCustomPanel)

 public:
  explicit TPanel(TComponent* AOwner) : TCustomPanel(AOwner) {}

 private:
  static void Publish(TClassBuilder<TPanel>& c);
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

// A windowless 3-D line or frame.
class TBevel : public TGraphicControl {
  DC_CLASS(TBevel, TGraphicControl)

 public:
  explicit TBevel(TComponent* AOwner);
  TBevelShape Shape() const { return shape_; }
  void SetShape(TBevelShape Value);
  TBevelStyle Style() const { return style_; }
  void SetStyle(TBevelStyle Value);

 protected:
  void Paint() override;

 private:
  static void Publish(TClassBuilder<TBevel>& c);
  TBevelShape shape_ = bsBox;
  TBevelStyle style_ = bsLowered;
};

// The picture of an image: a bitmap. In a layout: Picture.Data = {BMP bytes}
// or Picture.Resource = 'NAME' (a compiled-in bitmap).
class TPicture : public TPersistent {
  DC_CLASS(TPicture, TPersistent)

 public:
  TPicture();
  ~TPicture() override;
  TBitmap* Bitmap() const { return bitmap_.get(); }
  void SetBitmap(TBitmap* Value);
  int Width() const;
  int Height() const;
  void Assign(TPersistent* Source) override;
  TNotifyEvent OnChange;

 private:
  static void Publish(TClassBuilder<TPicture>& c);
  std::unique_ptr<TBitmap> bitmap_;
};

class TImage : public TGraphicControl {
  DC_CLASS(TImage, TGraphicControl)

 public:
  explicit TImage(TComponent* AOwner);
  ~TImage() override;
  TPicture* Picture() const { return picture_.get(); }
  void SetPicture(TPicture* Value) { picture_->Assign(Value); }
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool Value);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool Value);
  bool Center() const { return center_; }
  void SetCenter(bool Value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool Value);

 protected:
  void Paint() override;

 private:
  static void Publish(TClassBuilder<TImage>& c);
  void PictureChanged();
  std::unique_ptr<TPicture> picture_;
  bool auto_size_ = false;
  bool stretch_ = false;
  bool center_ = false;
  bool transparent_ = false;
};

// A message-loop timer: OnTimer fires every Interval ms while Enabled, from
// the message loop (ProcessMessages / HandleMessage / a modal loop).
class TTimer : public TComponent {
  DC_CLASS(TTimer, TComponent)

 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool Value);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned Value);
  TNotifyEvent OnTimer;

  // Backend: fires the timer once (restarts its interval first).
  void Fire();

 private:
  static void Publish(TClassBuilder<TTimer>& c);
  void UpdateTimer();
  bool enabled_ = true;
  unsigned interval_ = 1000;
  int id_ = 0;
};
