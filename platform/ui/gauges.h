#pragma once
// The sample gauge: a bar (or text) showing Progress between MinValue and
// MaxValue, with the percentage written over it.
#include "platform/rtl/classes.h"
#include "platform/ui/controls.h"

enum TGaugeKind { gkText, gkHorizontalBar, gkVerticalBar };

class TGauge : public TGraphicControl {
  DC_CLASS(TGauge, TGraphicControl)

 public:
  explicit TGauge(TComponent* AOwner);

  TGaugeKind Kind() const { return kind_; }
  void SetKind(TGaugeKind Value);
  bool ShowText() const { return show_text_; }
  void SetShowText(bool Value);
  TBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TBorderStyle Value);
  TColor ForeColor() const { return fore_color_; }
  void SetForeColor(TColor Value);
  TColor BackColor() const { return back_color_; }
  void SetBackColor(TColor Value);
  int MinValue() const { return min_value_; }
  // A minimum above MaxValue raises EInvalidOperation
  // "Value must be between -2147483647 and <MaxValue - 1>" (not while loading).
  void SetMinValue(int Value);
  int MaxValue() const { return max_value_; }
  // A maximum below MinValue raises EInvalidOperation
  // "Value must be between <MinValue + 1> and 2147483647" (not while loading).
  void SetMaxValue(int Value);
  int Progress() const { return progress_; }
  // Kept within MinValue..MaxValue; repaints only when what is drawn changes.
  void SetProgress(int Value);
  void AddProgress(int Value) { SetProgress(progress_ + Value); }
  // Sets the position (kept within the range) without painting it now: when
  // that changes what is drawn, the gauge is marked for painting, once until
  // it is next painted, so that steps faster than the painting cost one mark
  // and the painting shows the latest position.
  void StoreProgress(int Value);
  // Whole per cent done (0 when the range is empty).
  int PercentDone() const;

 protected:
  void Paint() override;

 private:
  static void Publish(TClassBuilder<TGauge>& c);
  // What the current value draws: the percentage and the bar's length.
  long DrawnState() const;
  TGaugeKind kind_ = gkHorizontalBar;
  bool show_text_ = true;
  TBorderStyle border_style_ = bsSingle;
  TColor fore_color_ = clBlack;
  TColor back_color_ = clWhite;
  int min_value_ = 0;
  int max_value_ = 100;
  int progress_ = 0;
  long painted_state_ = -1;  // DrawnState() at the last paint
  bool marked_ = false;      // marked by StoreProgress and not painted since
};
