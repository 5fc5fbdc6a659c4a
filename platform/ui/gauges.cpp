// The gauge: a bar with the percentage written over it.
#include "platform/ui/gauges.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/rtl/sysutils.h"
#include "platform/ui/controlprops.h"

namespace {
const TEnumName<TGaugeKind> kGaugeKindNames[] = {
    {gkText, "gkText"}, {gkHorizontalBar, "gkHorizontalBar"}, {gkVerticalBar, "gkVerticalBar"}};
const TEnumName<TBorderStyle> kBorderNames[] = {{bsNone, "bsNone"}, {bsSingle, "bsSingle"}};
}  // namespace

void TGauge::Publish(TClassBuilder<TGauge>& c) {
  PublishControlProperties(c, {"Align"});
  c.IntIdent("BackColor", &TGauge::BackColor, &TGauge::SetBackColor, ColorPropertyIdent, ColorPropertyName)
      .Default(clWhite);
  c.Enum<TBorderStyle>("BorderStyle", &TGauge::BorderStyle, &TGauge::SetBorderStyle, kBorderNames).Default("bsSingle");
  PublishControlProperties(c, {"Color", "Enabled"});
  c.IntIdent("ForeColor", &TGauge::ForeColor, &TGauge::SetForeColor, ColorPropertyIdent, ColorPropertyName)
      .Default(clBlack);
  PublishControlProperties(c, {"Font"});
  c.Enum<TGaugeKind>("Kind", &TGauge::Kind, &TGauge::SetKind, kGaugeKindNames).Default("gkHorizontalBar");
  c.Integer("MinValue", &TGauge::MinValue, &TGauge::SetMinValue).Default(0);
  c.Integer("MaxValue", &TGauge::MaxValue, &TGauge::SetMaxValue).Default(100);
  PublishControlProperties(c, {"ParentColor", "ParentFont"});
  c.Integer("Progress", &TGauge::Progress, &TGauge::SetProgress).Default(0);
  c.Boolean("ShowText", &TGauge::ShowText, &TGauge::SetShowText).Default(true);
  PublishControlProperties(c, {"Visible"});
}

TGauge::TGauge(TComponent* AOwner) : TGraphicControl(AOwner) {
  // csOpaque matches Paint, which covers the whole client rectangle with the border and background
  // before it draws anything else.
  SetControlStyle(ControlStyle() + csReplicatable + csOpaque);
  SetBounds(0, 0, 100, 100);
}

void TGauge::SetKind(TGaugeKind Value) {
  if (Value == kind_) return;
  kind_ = Value;
  Invalidate();
}
void TGauge::SetShowText(bool Value) {
  if (Value == show_text_) return;
  show_text_ = Value;
  Invalidate();
}
void TGauge::SetBorderStyle(TBorderStyle Value) {
  if (Value == border_style_) return;
  border_style_ = Value;
  Invalidate();
}
void TGauge::SetForeColor(TColor Value) {
  if (Value == fore_color_) return;
  fore_color_ = Value;
  Invalidate();
}
void TGauge::SetBackColor(TColor Value) {
  if (Value == back_color_) return;
  back_color_ = Value;
  Invalidate();
}

void TGauge::SetMinValue(int Value) {
  if (Value == min_value_) return;
  // While loading, MinValue may pass MaxValue for a moment, since the layout sets the two one
  // after the other. The check holds only once loading is done.
  if (Value > max_value_ && !ComponentState().Contains(csLoading))
    throw EInvalidOperation(Format(SOutOfRange, -INT_MAX, max_value_ - 1));
  long before = DrawnState();
  min_value_ = Value;
  // Progress follows a raised minimum. For example, Progress 5 with MinValue set to 10 becomes 10.
  if (progress_ < Value) progress_ = Value;
  if (DrawnState() != before) Repaint();
}

void TGauge::SetMaxValue(int Value) {
  if (Value == max_value_) return;
  if (Value < min_value_ && !ComponentState().Contains(csLoading))
    throw EInvalidOperation(Format(SOutOfRange, min_value_ + 1, INT_MAX));
  long before = DrawnState();
  max_value_ = Value;
  if (progress_ > Value) progress_ = Value;
  if (DrawnState() != before) Repaint();
}

void TGauge::SetProgress(int Value) {
  // The upper bound max(min, max) keeps std::clamp's rule that low is at most high, even while
  // loading has left MinValue above MaxValue.
  Value = std::clamp(Value, min_value_, std::max(min_value_, max_value_));
  if (Value == progress_) return;
  long before = DrawnState();
  progress_ = Value;
  // Repaint only when what is drawn changes: the percentage or the bar.
  if (DrawnState() != before) Repaint();
}

void TGauge::StoreProgress(int Value) {
  progress_ = std::clamp(Value, min_value_, std::max(min_value_, max_value_));
  // marked_ stops repeated Invalidate calls between paints. A state equal to what was last painted
  // needs no mark at all.
  if (marked_ || DrawnState() == painted_state_) return;
  marked_ = true;
  Invalidate();
}

int TGauge::PercentDone() const {
  // The range is taken in long long because MaxValue - MinValue can exceed int, as in
  // -2147483647..2147483647. Example: 0..200 at Progress 50 gives trunc(50 * 100 / 200) = 25.
  long long range = static_cast<long long>(max_value_) - min_value_;
  if (range == 0) return 0;
  return static_cast<int>(std::trunc((static_cast<double>(progress_) - min_value_) * 100.0 / static_cast<double>(range)));
}

long TGauge::DrawnState() const {
  // Gives the bar's length along the gauge's axis inside the one-pixel border, computed as Paint
  // does. Example: width 100, bsSingle and 50 % give inner 98 and bar 49, so the state is 50 *
  // 100000 + 49 = 5000049. The factor keeps percentage and bar apart while the bar is below 100000
  // pixels.
  int inner = kind_ == gkVerticalBar ? Height() : Width();
  if (border_style_ == bsSingle) inner -= 2;
  long bar = static_cast<long>(std::trunc(std::max(0, inner) * (PercentDone() * 0.01)));
  return PercentDone() * 100000L + bar;
}

void TGauge::Paint() {
  // Recording the state painted and clearing the mark lets the next StoreProgress see whether its
  // value would draw anything new.
  painted_state_ = DrawnState();
  marked_ = false;
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  if (border_style_ == bsSingle) {
    // FrameRect draws with the brush, so the border colour is set on the brush. TBrush::SetColor
    // also turns a bsClear brush back to bsSolid, so the fills below are solid even after an
    // earlier bsClear.
    c->Brush()->SetColor(clBlack);
    c->FrameRect(r);
    InflateRect(r, -1, -1);
  }
  c->Brush()->SetColor(back_color_);
  c->FillRect(r);
  int pct = PercentDone();
  TRect bar = r;
  if (kind_ == gkHorizontalBar) bar.Right = r.Left + static_cast<int>(std::trunc(r.Width() * (pct * 0.01)));
  else if (kind_ == gkVerticalBar) bar.Top = r.Bottom - static_cast<int>(std::trunc(r.Height() * (pct * 0.01)));
  else bar = {};
  if (!bar.IsEmpty()) {
    c->Brush()->SetColor(fore_color_);
    c->FillRect(bar);
  }
  if (!show_text_) return;
  std::string text = std::to_string(pct) + "%";
  c->SetFont(Font());
  // A bsClear brush makes the canvas's background mode transparent, so TextRect does not fill its
  // rectangle and the bar and background stay visible behind the text.
  c->Brush()->SetStyle(bsClear);
  TSize ext = c->TextExtent(text);
  int x = r.Left + (r.Width() - ext.cx) / 2;
  int y = r.Top + (r.Height() - ext.cy) / 2;
  // Over the bar the text takes the background colour, elsewhere the font's.
  TRect rest = r;
  // rest is the part of r that the bar does not cover. The same text is drawn twice, and each
  // TextRect clips it to its own part.
  if (kind_ == gkHorizontalBar) rest.Left = bar.Right;
  else if (kind_ == gkVerticalBar) rest.Bottom = bar.Top;
  if (!rest.IsEmpty()) c->TextRect(rest, x, y, text);
  if (!bar.IsEmpty()) {
    // This changes the canvas's font colour only, for the text over the bar; the control's Font is
    // untouched.
    c->Font()->SetColor(back_color_);
    c->TextRect(bar, x, y, text);
  }
}
