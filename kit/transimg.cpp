/*
 * Registers TTransImage for streaming and implements it: it owns a copy of the assigned bitmap,
 * fits its bounds to that bitmap while AutoSize holds, and paints it with the parent's colour in
 * place of the colour of pixel (0, 0).
 */
#include "kit/transimg.h"

#include <algorithm>

namespace {
const bool registered = [] {
  RegisterClass(TTransImage::StaticClass());
  return true;
}();
}  // namespace

void TTransImage::Publish(TClassBuilder<TTransImage>& c) {
  c.Boolean("AutoSize", &TTransImage::AutoSize, &TTransImage::SetAutoSize).Default(true);
  c.Object("Bitmap", &TTransImage::Bitmap);
  c.Boolean("Visible", &TTransImage::Visible, &TTransImage::SetVisible).Default(true);
  // Converted to a pointer to member of TTransImage so that its type matches what the builder
  // takes.
  TMouseEvent TTransImage::*onMouseDown = &TControl::OnMouseDown;
  c.Event("OnMouseDown", onMouseDown);
}

TTransImage::TTransImage(TComponent* AOwner) : TGraphicControl(AOwner), bitmap_(std::make_unique<TBitmap>()) {
  SetWidth(24);
  SetHeight(24);
  auto_size_ = true;
  shown_ = true;
}

TTransImage::~TTransImage() = default;

void TTransImage::SetBitmap(TBitmap* Value) {
  bitmap_->Assign(Value);
  if (auto_size_) SetBounds(Left(), Top(), bitmap_->Width(), bitmap_->Height());
}

void TTransImage::SetAutoSize(bool Value) {
  auto_size_ = Value;
  if (Value && !bitmap_->Empty()) SetBounds(Left(), Top(), bitmap_->Width(), bitmap_->Height());
}

void TTransImage::SetVisible(bool Value) {
  if (Value == shown_) return;
  shown_ = Value;
  // Paint draws nothing once the image is hidden, so the parent repaints to cover the old picture.
  if (Value)
    Repaint();
  else if (Parent())
    Parent()->Repaint();
}

void TTransImage::Paint() {
  if (!shown_ || bitmap_->Empty()) return;
  TCanvas* c = Canvas();
  c->Brush()->SetColor(Parent() ? Parent()->Color() : Color());
  c->Brush()->SetStyle(bsSolid);
  // Never past the bitmap: a larger control keeps its background there.
  const int w = std::min(Width(), bitmap_->Width()), h = std::min(Height(), bitmap_->Height());
  // Pixels of the top-left pixel's colour are drawn in the brush colour set above.
  c->BrushCopy(Rect(0, 0, w, h), bitmap_.get(), Rect(0, 0, w, h), bitmap_->Pixel(0, 0));
}
