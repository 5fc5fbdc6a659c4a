#pragma once
// Unit Title: the painted caption bar that a title form shows in place of
// the system caption: a horizontal gradient (a flat colour on screens of 8
// bits per pixel or fewer), a white line along its lower edge when aligned
// to the top, and its caption twice, the front text one pixel up and left of
// its shadow.
#include <vector>

#include "platform/ui/controls.h"

enum TIconStyle { isNone, isSearch, isDetail };

class TTitleBar : public TGraphicControl {
  DC_CLASS(TTitleBar, TGraphicControl)

 public:
  explicit TTitleBar(TComponent* AOwner);

  bool Grayed() const { return grayed_; }
  void SetGrayed(bool Value);
  TIconStyle IconStyle() const { return icon_style_; }
  void SetIconStyle(TIconStyle Value);
  const std::string& Caption() const { return Text(); }
  void SetCaption(const std::string& Value);
  TColor StartColor() const { return start_color_; }
  void SetStartColor(TColor Value);
  TColor EndColor() const { return end_color_; }
  void SetEndColor(TColor Value);

  int TextLeft() const { return text_left_; }
  int TextWidth() const { return text_width_; }
  int CacheIndex() const { return cache_index_; }

  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void Dispatch(TMessage& Message) override;

 protected:
  void Paint() override;

 private:
  static void Publish(TClassBuilder<TTitleBar>& c);
  void Relayout();
  void PaintGradient();
  bool grayed_ = false;
  int text_width_ = 0;
  int text_left_ = 0;
  TIconStyle icon_style_ = isNone;
  TColor start_color_ = clActiveCaption;
  TColor end_color_ = clBtnFace;
  int cache_index_ = -1;
};

// Pre-rendered gradients a bar could draw instead of its own; nothing in
// this program adds one.
struct TGradientCacheEntry {
  TBitmap* Bitmap = nullptr;
  int Width = 0;
  int Height = 0;
};
extern std::vector<TGradientCacheEntry> GradientCache;
void ReleaseGradientCache();
