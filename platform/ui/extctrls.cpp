// Panel, bevel, image, picture and the message-loop timer.
#include "platform/ui/extctrls.h"

#include <algorithm>

#include "platform/ui/controlprops.h"
#include "platform/ui/uiinternal.h"

namespace {
// Name tables for the published enum properties, pairing each value with the text used in stored
// layouts.
const TEnumName<TPanelBevel> kBevelCutNames[] = {
    {bvNone, "bvNone"}, {bvLowered, "bvLowered"}, {bvRaised, "bvRaised"}, {bvSpace, "bvSpace"}};
const TEnumName<TBevelShape> kBevelShapeNames[] = {{bsBox, "bsBox"},           {bsFrame, "bsFrame"},
                                                   {bsTopLine, "bsTopLine"},   {bsBottomLine, "bsBottomLine"},
                                                   {bsLeftLine, "bsLeftLine"}, {bsRightLine, "bsRightLine"},
                                                   {bsSpacer, "bsSpacer"}};
const TEnumName<TBevelStyle> kBevelStyleNames[] = {{bsLowered, "bsLowered"}, {bsRaised, "bsRaised"}};
const TEnumName<TBorderStyle> kBorderStyleNames[] = {{bsNone, "bsNone"}, {bsSingle, "bsSingle"}};

// Fills a W by H rectangle at X,Y with Color through the canvas brush. It does nothing for a zero
// or negative size, so frames on tiny rectangles never draw backwards.
void Line(TCanvas* C, int X, int Y, int W, int H, TColor Color) {
  if (W <= 0 || H <= 0) return;
  C->Brush()->SetColor(Color);
  C->FillRect(Bounds(X, Y, W, H));
}
}  // namespace

// Draws Width nested one-pixel frames, shrinking R by one pixel after each, so on return R is the
// area inside the frame. It stops early once R is empty, then restores the brush colour and style.
// Example: R of 0,0,10,10 with Width 2 leaves 2,2,8,8.
void Frame3D(TCanvas* Canvas, TRect& R, TColor TopColor, TColor BottomColor, int Width) {
  TBrushStyle style = Canvas->Brush()->Style();
  TColor color = Canvas->Brush()->Color();
  while (Width-- > 0 && R.Width() > 0 && R.Height() > 0) {
    // Top and left edges in TopColor; right and bottom (with the two far corners) in BottomColor.
    Line(Canvas, R.Left, R.Top, R.Width() - 1, 1, TopColor);
    Line(Canvas, R.Left, R.Top, 1, R.Height() - 1, TopColor);
    // The right edge runs full height and the bottom edge full width, so both far corners take
    // BottomColor.
    Line(Canvas, R.Right - 1, R.Top, 1, R.Height(), BottomColor);
    Line(Canvas, R.Left, R.Bottom - 1, R.Width(), 1, BottomColor);
    InflateRect(R, -1, -1);
  }
  Canvas->Brush()->SetColor(color);
  Canvas->Brush()->SetStyle(style);
}

// ---------------------------------------------------------------------------
// TCustomPanel
// ---------------------------------------------------------------------------

void TPanel::Publish(TClassBuilder<TPanel>& c) {
  PublishControlProperties(c, {"Align"});
  c.Enum<TAlignment>("Alignment", &TCustomPanel::Alignment, &TCustomPanel::SetAlignment, kAlignmentNames)
      .Default("taCenter");
  c.Enum<TPanelBevel>("BevelInner", &TCustomPanel::BevelInner, &TCustomPanel::SetBevelInner, kBevelCutNames)
      .Default("bvNone");
  c.Enum<TPanelBevel>("BevelOuter", &TCustomPanel::BevelOuter, &TCustomPanel::SetBevelOuter, kBevelCutNames)
      .Default("bvRaised");
  c.Integer("BevelWidth", &TCustomPanel::BevelWidth, &TCustomPanel::SetBevelWidth).Default(1);
  c.Integer("BorderWidth", &TCustomPanel::BorderWidth, &TCustomPanel::SetBorderWidth).Default(0);
  c.Enum<TBorderStyle>("BorderStyle", &TCustomPanel::BorderStyle, &TCustomPanel::SetBorderStyle, kBorderStyleNames)
      .Default("bsNone");
  PublishControlProperties(c, {"Caption", "Color", "Ctl3D", "Enabled", "Font", "ParentColor", "ParentCtl3D",
                               "ParentFont", "TabOrder", "TabStop", "Visible", "OnClick", "OnDblClick", "OnEnter",
                               "OnExit", "OnMouseDown", "OnMouseMove", "OnMouseUp"});
}

// A new panel is 185 by 41 and uses the button face colour. ParentColor is cleared so the panel
// does not take its parent's colour.
TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csOpaque, csDoubleClicks,
                   csReplicatable});
  SetBounds(0, 0, 185, 41);
  SetColor(clBtnFace);
  SetParentColor(false);
}

void TCustomPanel::SetAlignment(TAlignment Value) {
  alignment_ = Value;
  Invalidate();
}
void TCustomPanel::SetBevelInner(TPanelBevel Value) {
  bevel_inner_ = Value;
  // Bevel and border sizes change the area left for aligned children, so the children are
  // realigned before the repaint.
  Realign();
  Invalidate();
}
void TCustomPanel::SetBevelOuter(TPanelBevel Value) {
  bevel_outer_ = Value;
  Realign();
  Invalidate();
}
void TCustomPanel::SetBevelWidth(int Value) {
  bevel_width_ = Value;
  Realign();
  Invalidate();
}
void TCustomPanel::SetBorderWidth(int Value) {
  border_width_ = Value;
  Realign();
  Invalidate();
}
void TCustomPanel::SetBorderStyle(TBorderStyle Value) {
  // The border style affects only painting, so no realign is done.
  border_style_ = Value;
  Invalidate();
}

// Aligned children are placed inside the border and any bevels. With BorderWidth 2, both bevels
// set and BevelWidth 1, the area shrinks by 4 on every side.
void TCustomPanel::AlignControls(TControl* AControl, TRect& Rect) {
  int b = border_width_;
  if (bevel_outer_ != bvNone) b += bevel_width_;
  if (bevel_inner_ != bvNone) b += bevel_width_;
  InflateRect(Rect, -b, -b);
  TCustomControl::AlignControls(AControl, Rect);
}

// Paints from the outside in: an optional one-pixel frame, the outer bevel, BorderWidth in the
// panel colour, the inner bevel, then a fill of what is left. Each Frame3D call shrinks r, so the
// next part starts inside the previous one. The caption comes last, centred vertically in the
// remaining area.
void TCustomPanel::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  auto colours = [](TPanelBevel b, TColor& top, TColor& bottom) {
    // bvLowered puts the shadow on the top and left edges and the highlight on the bottom and
    // right; any other value swaps them.
    top = b == bvLowered ? clBtnShadow : clBtnHighlight;
    bottom = b == bvLowered ? clBtnHighlight : clBtnShadow;
  };
  TColor top, bottom;
  if (border_style_ == bsSingle) Frame3D(c, r, clWindowFrame, clWindowFrame, 1);
  if (bevel_outer_ != bvNone) {
    colours(bevel_outer_, top, bottom);
    // bvSpace takes up room like a bevel but is drawn in the panel colour.
    if (bevel_outer_ == bvSpace) top = bottom = Color();
    Frame3D(c, r, top, bottom, bevel_width_);
  }
  Frame3D(c, r, Color(), Color(), border_width_);
  if (bevel_inner_ != bvNone) {
    colours(bevel_inner_, top, bottom);
    if (bevel_inner_ == bvSpace) top = bottom = Color();
    Frame3D(c, r, top, bottom, bevel_width_);
  }
  c->Brush()->SetColor(Color());
  c->FillRect(r);
  if (Caption().empty()) return;
  // A clear brush keeps the caption from drawing a background box over the fill.
  c->Brush()->SetStyle(bsClear);
  c->SetFont(Font());
  int h = c->TextHeight("W");
  TRect tr = r;
  // Example: with r running from 2 to 39 and a text height of 13, the band runs from 14 to 27.
  tr.Top = (r.Bottom + r.Top - h) / 2;
  tr.Bottom = tr.Top + h;
  unsigned flags = DT_EXPANDTABS | DT_VCENTER | DT_SINGLELINE;
  // Any alignment other than centre or right falls back to DT_LEFT.
  flags |= alignment_ == taCenter ? DT_CENTER : alignment_ == taRightJustify ? DT_RIGHT : DT_LEFT;
  DrawText(c->Handle(), Caption(), tr, flags);
}

// ---------------------------------------------------------------------------
// TBevel
// ---------------------------------------------------------------------------

void TBevel::Publish(TClassBuilder<TBevel>& c) {
  PublishControlProperties(c, {"Align"});
  c.Enum<TBevelShape>("Shape", &TBevel::Shape, &TBevel::SetShape, kBevelShapeNames).Default("bsBox");
  c.Enum<TBevelStyle>("Style", &TBevel::Style, &TBevel::SetStyle, kBevelStyleNames).Default("bsLowered");
  PublishControlProperties(c, {"Visible"});
}

TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner) {
  // Adds csReplicatable to the inherited style instead of replacing it.
  SetControlStyle(ControlStyle() + csReplicatable);
  SetBounds(0, 0, 50, 50);
}

void TBevel::SetShape(TBevelShape Value) {
  // Setting the current value does nothing and causes no repaint.
  if (Value == shape_) return;
  shape_ = Value;
  Invalidate();
}
void TBevel::SetStyle(TBevelStyle Value) {
  if (Value == style_) return;
  style_ = Value;
  Invalidate();
}

void TBevel::Paint() {
  TCanvas* c = Canvas();
  // bsLowered has the shadow on top and left and the highlight on bottom and right; bsRaised swaps
  // them.
  TColor c1 = style_ == bsLowered ? clBtnShadow : clBtnHighlight;
  TColor c2 = style_ == bsLowered ? clBtnHighlight : clBtnShadow;
  int w = Width(), h = Height();
  // A box's corner pixels: the top-left colour owns its two edges, the other its two.
  auto box = [&](int l, int t, int r, int b, TColor a, TColor z) {
    Line(c, l, t, r - l, 1, a);
    Line(c, l, t, 1, b - t, a);
    // The right edge is one pixel longer than the left so it covers the bottom-right corner; the
    // bottom edge stops short of that corner.
    Line(c, r, t, 1, b - t + 1, z);
    Line(c, l, b, r - l, 1, z);
  };
  switch (shape_) {
    // Box edges sit at w-1 and h-1, so the frame fits inside the control's width and height.
    case bsBox: box(0, 0, w - 1, h - 1, c1, c2); break;
    case bsFrame:
      // Two boxes offset by one pixel: the second colour is drawn at 1,1 first, then the first
      // colour at 0,0 over it, giving a double line.
      box(1, 1, w - 1, h - 1, c2, c2);
      box(0, 0, w - 2, h - 2, c1, c1);
      break;
    case bsTopLine:
      Line(c, 0, 0, w, 1, c1);
      Line(c, 0, 1, w, 1, c2);
      break;
    case bsBottomLine:
      // The bottom, left and right lines are two pixels thick, lying against their own edge, in
      // the same colour order as the top line.
      Line(c, 0, h - 2, w, 1, c1);
      Line(c, 0, h - 1, w, 1, c2);
      break;
    case bsLeftLine:
      Line(c, 0, 0, 1, h, c1);
      Line(c, 1, 0, 1, h, c2);
      break;
    case bsRightLine:
      Line(c, w - 2, 0, 1, h, c1);
      Line(c, w - 1, 0, 1, h, c2);
      break;
    // bsSpacer draws nothing; it only takes up room.
    case bsSpacer: break;
  }
}

// ---------------------------------------------------------------------------
// TPicture, TImage
// ---------------------------------------------------------------------------

void TPicture::Publish(TClassBuilder<TPicture>& c) {
  c.Custom(
      "Data",
      [](TPicture& p, const TLayoutValue& v) {
        // Data must be a binary value; its bytes go through SaveToBytes and LoadFromBytes of the
        // bitmap.
        if (v.Kind != TLayoutKind::Binary) throw EReadError("Invalid property value");
        p.Bitmap()->LoadFromBytes(v.Text);
      },
      [](const TPicture& p) {
        TLayoutValue v;
        v.Kind = TLayoutKind::Binary;
        v.Text = p.Bitmap()->SaveToBytes();
        return v;
      })
      .Stored([](const TPicture& p) { return !p.Bitmap()->Empty(); });
  // Resource can only be read: it loads the bitmap from a named resource and writes nothing back.
  c.Custom("Resource", [](TPicture& p, const TLayoutValue& v) { p.Bitmap()->LoadFromResourceName(v.AsString()); });
}

TPicture::TPicture() : bitmap_(new TBitmap) {
  // Passes the bitmap's change notification on as the picture's own, with the picture as sender.
  bitmap_->OnChange = [this](TObject*) {
    if (OnChange) OnChange(this);
  };
}
TPicture::~TPicture() = default;
void TPicture::SetBitmap(TBitmap* Value) { bitmap_->Assign(Value); }
int TPicture::Width() const { return bitmap_->Width(); }
int TPicture::Height() const { return bitmap_->Height(); }
// Accepts null (which clears the bitmap), another picture or a bitmap; any other source goes to
// the base Assign.
void TPicture::Assign(TPersistent* Source) {
  if (!Source) {
    bitmap_->Assign(nullptr);
    return;
  }
  if (auto* p = dynamic_cast<TPicture*>(Source)) {
    bitmap_->Assign(p->bitmap_.get());
    return;
  }
  if (auto* b = dynamic_cast<TBitmap*>(Source)) {
    bitmap_->Assign(b);
    return;
  }
  TPersistent::Assign(Source);
}

void TImage::Publish(TClassBuilder<TImage>& c) {
  PublishControlProperties(c, {"Align"});
  c.Boolean("AutoSize", &TImage::AutoSize, &TImage::SetAutoSize).Default(false);
  c.Boolean("Center", &TImage::Center, &TImage::SetCenter).Default(false);
  PublishControlProperties(c, {"Enabled"});
  c.Object("Picture", [](TImage& x) -> TPersistent* { return x.Picture(); });
  c.Boolean("Stretch", &TImage::Stretch, &TImage::SetStretch).Default(false);
  c.Boolean("Transparent", &TImage::Transparent, &TImage::SetTransparent).Default(false);
  PublishControlProperties(c, {"Visible", "OnClick", "OnDblClick", "OnMouseDown", "OnMouseMove", "OnMouseUp"});
}

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), picture_(new TPicture) {
  SetBounds(0, 0, 105, 105);
  // Every picture change re-runs AutoSize and repaints the image.
  picture_->OnChange = [this](TObject*) { PictureChanged(); };
}
TImage::~TImage() = default;

void TImage::PictureChanged() {
  // AutoSize resizes only to a non-empty bitmap; an empty picture leaves the bounds unchanged.
  if (auto_size_ && !picture_->Bitmap()->Empty()) SetBounds(Left(), Top(), picture_->Width(), picture_->Height());
  Invalidate();
}
void TImage::SetAutoSize(bool Value) {
  auto_size_ = Value;
  // Turning AutoSize on applies it at once to the current picture.
  PictureChanged();
}
void TImage::SetStretch(bool Value) {
  stretch_ = Value;
  Invalidate();
}
void TImage::SetCenter(bool Value) {
  center_ = Value;
  Invalidate();
}
void TImage::SetTransparent(bool Value) {
  transparent_ = Value;
  Invalidate();
}

void TImage::Paint() {
  TBitmap* b = picture_->Bitmap();
  if (b->Empty()) return;
  TCanvas* c = Canvas();
  // By default the bitmap is drawn at its own size in the top-left corner; Stretch takes
  // precedence over Center.
  TRect dest = Bounds(0, 0, b->Width(), b->Height());
  if (stretch_) dest = ClientRect();
  else if (center_) dest = Bounds((Width() - b->Width()) / 2, (Height() - b->Height()) / 2, b->Width(), b->Height());
  if (transparent_) {
    // The bottom-left pixel is the transparent colour; the parent shows through it.
    c->Brush()->SetColor(Parent() ? Parent()->Color() : Color());
    c->BrushCopy(dest, b, Bounds(0, 0, b->Width(), b->Height()), b->Pixel(0, b->Height() - 1));
  } else {
    c->StretchDraw(dest, b);
  }
}

// ---------------------------------------------------------------------------
// TTimer
// ---------------------------------------------------------------------------

void TTimer::Publish(TClassBuilder<TTimer>& c) {
  c.Boolean("Enabled", &TTimer::Enabled, &TTimer::SetEnabled).Default(true);
  c.Integer("Interval", &TTimer::Interval, &TTimer::SetInterval).Default(1000);
  c.Event("OnTimer", &TTimer::OnTimer);
}

// A timer is scheduled as soon as it is constructed, if it is enabled with a non-zero interval.
TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) { UpdateTimer(); }

TTimer::~TTimer() {
  // Removes the timer registered for this object when one exists.
  if (id_) uiloop::RemoveTimer(id_);
}

void TTimer::SetEnabled(bool Value) {
  // An unchanged value does not reschedule, so the running interval is not restarted.
  if (Value == enabled_) return;
  enabled_ = Value;
  UpdateTimer();
}

void TTimer::SetInterval(unsigned Value) {
  if (Value == interval_) return;
  interval_ = Value;
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  // Any change removes the old timer and adds a new one, restarting the interval. An id of 0 means
  // none is registered; when disabled or with interval 0, none is added.
  if (id_) uiloop::RemoveTimer(id_);
  id_ = 0;
  if (enabled_ && interval_ > 0) id_ = uiloop::AddTimer(this, interval_);
}

// Runs OnTimer with the timer as sender; with no handler set, nothing happens.
void TTimer::Fire() {
  if (OnTimer) OnTimer(this);
}
