#pragma once
// Unit Transimg: a windowless image whose background (the colour of its
// pixel (0, 0)) shows the parent's colour, so the picture looks cut out.
#include <memory>

#include "platform/ui/controls.h"

class TTransImage : public TGraphicControl {
  DC_CLASS(TTransImage, TGraphicControl)

 public:
  explicit TTransImage(TComponent* AOwner);
  ~TTransImage() override;

  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool Value);
  TBitmap* Bitmap() const { return bitmap_.get(); }
  void SetBitmap(TBitmap* Value);
  // The image's own shown flag: a hidden image keeps its place and still
  // takes the mouse; the control's own visibility is never changed.
  bool Visible() const { return shown_; }
  void SetVisible(bool Value);

 protected:
  void Paint() override;

 private:
  static void Publish(TClassBuilder<TTransImage>& c);
  bool auto_size_ = true;
  std::unique_ptr<TBitmap> bitmap_;
  bool shown_ = true;
};
