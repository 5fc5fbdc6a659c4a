// TFont, TBrush and TPen: what a canvas draws with.
#include <map>
#include <tuple>

#include "platform/base/ascii.h"
#include "platform/ui/forms.h"

// ---------------------------------------------------------------------------
// Fonts, brushes, pens
// ---------------------------------------------------------------------------

const TEnumName<TFontStyle> kFontStyleNames[4] = {
    {fsBold, "fsBold"}, {fsItalic, "fsItalic"}, {fsUnderline, "fsUnderline"}, {fsStrikeOut, "fsStrikeOut"}};

namespace {
const TEnumName<TFontPitch> kPitchNames[] = {{fpDefault, "fpDefault"}, {fpVariable, "fpVariable"}, {fpFixed, "fpFixed"}};
const TEnumName<TBrushStyle> kBrushStyleNames[] = {
    {bsSolid, "bsSolid"},       {bsClear, "bsClear"},         {bsHorizontal, "bsHorizontal"}, {bsVertical, "bsVertical"},
    {bsFDiagonal, "bsFDiagonal"}, {bsBDiagonal, "bsBDiagonal"}, {bsCross, "bsCross"},           {bsDiagCross, "bsDiagCross"}};
const TEnumName<TPenStyle> kPenStyleNames[] = {{psSolid, "psSolid"},         {psDash, "psDash"},   {psDot, "psDot"},
                                               {psDashDot, "psDashDot"},     {psDashDotDot, "psDashDotDot"},
                                               {psClear, "psClear"},         {psInsideFrame, "psInsideFrame"}};
const TEnumName<TPenMode> kPenModeNames[] = {{pmBlack, "pmBlack"}, {pmWhite, "pmWhite"},     {pmNop, "pmNop"},
                                             {pmNot, "pmNot"},     {pmCopy, "pmCopy"},       {pmNotCopy, "pmNotCopy"},
                                             {pmXor, "pmXor"}};


// Looks up a charset identifier from a layout without regard to case. An unknown name yields
// nullopt.
std::optional<int64_t> CharsetIdentToInt(const std::string& s) {
  static const std::pair<const char*, int> kNames[] = {
      {"ANSI_CHARSET", 0},         {"DEFAULT_CHARSET", 1},    {"SYMBOL_CHARSET", 2},  {"EASTEUROPE_CHARSET", 238},
      {"RUSSIAN_CHARSET", 204},    {"OEM_CHARSET", 255},      {"GREEK_CHARSET", 161}, {"TURKISH_CHARSET", 162},
      {"BALTIC_CHARSET", 186},     {"SHIFTJIS_CHARSET", 128}, {"MAC_CHARSET", 77}};
  for (const auto& [n, v] : kNames)
    if (base::AsciiSameText(n, s)) return v;
  return std::nullopt;
}
// Writes a charset value back as an identifier only for the values in its cases; any other value
// yields nullopt.
std::optional<std::string> CharsetIntToIdent(int64_t v) {
  switch (v) {
    case 0: return "ANSI_CHARSET";
    case 1: return "DEFAULT_CHARSET";
    case 2: return "SYMBOL_CHARSET";
    case 238: return "EASTEUROPE_CHARSET";
    case 255: return "OEM_CHARSET";
  }
  return std::nullopt;
}
}  // namespace

// Tells the owner, such as a canvas that hooks OnChange, that a drawing tool changed. The font's
// setters and the pen's setters call it only when a value really differs.
void TGraphicsObject::Changed() {
  if (OnChange) OnChange(this);
}

// Pixels per inch are taken once, from the screen when it exists and 96 otherwise. Size and
// SetSize convert with this value for the life of the font.
TFont::TFont() : ppi_(96) {
  if (Screen) ppi_ = Screen->PixelsPerInch();
}

void TFont::Publish(TClassBuilder<TFont>& c) {
  c.IntIdent("Charset", &TFont::Charset, &TFont::SetCharset, CharsetIdentToInt, CharsetIntToIdent);
  c.IntIdent("Color", &TFont::Color, &TFont::SetColor, ColorPropertyIdent, ColorPropertyName);
  c.Integer("Height", &TFont::Height, &TFont::SetHeight);
  c.String("Name", &TFont::Name, &TFont::SetName);
  c.Enum<TFontPitch>("Pitch", &TFont::Pitch, &TFont::SetPitch, kPitchNames).Default("fpDefault");
  // Size is derived from Height, so it is not stored. A Size read from a layout still sets the
  // font through SetSize.
  c.Integer("Size", &TFont::Size, &TFont::SetSize).Stored([](const TFont&) { return false; });
  c.Set<TFontStyle>("Style", &TFont::Style, &TFont::SetStyle, kFontStyleNames);
}

void TFont::SetName(const std::string& Value) {
  // An empty name is ignored and leaves the current face.
  if (Value.empty() || Value == name_) return;
  name_ = Value;
  Changed();
}
void TFont::SetHeight(int Value) {
  if (Value == height_) return;
  height_ = Value;
  Changed();
}
// Height is negative for a size in points. SetSize(9) at 96 ppi gives Height -MulDiv(9, 96, 72) =
// -12, and Size turns -12 back into 9.
int TFont::Size() const { return -MulDiv(height_, 72, ppi_); }
void TFont::SetSize(int Value) { SetHeight(-MulDiv(Value, ppi_, 72)); }
void TFont::SetStyle(TFontStyles Value) {
  if (Value == style_) return;
  style_ = Value;
  Changed();
}
void TFont::SetColor(TColor Value) {
  if (Value == color_) return;
  color_ = Value;
  Changed();
}
void TFont::SetCharset(TFontCharset Value) {
  if (Value == charset_) return;
  charset_ = Value;
  Changed();
}
void TFont::SetPitch(TFontPitch Value) {
  if (Value == pitch_) return;
  pitch_ = Value;
  Changed();
}

// Hands out one small id per distinct name (case-folded), height, style, charset and pitch; colour
// is not part of the key. Ids start at 1 and count up in the order keys are first seen, in one
// table shared by every font.
uintptr_t TFont::Handle() const {
  using Key = std::tuple<std::string, int, uint64_t, int, int>;
  static std::map<Key, uintptr_t> ids;
  const std::string low = base::AsciiLowerCase(name_);
  Key k{low, height_, style_.Bits(), charset_, pitch_};
  auto it = ids.find(k);
  if (it != ids.end()) return it->second;
  uintptr_t id = ids.size() + 1;
  ids.emplace(k, id);
  return id;
}

void TFont::Assign(TPersistent* Source) {
  if (auto* f = dynamic_cast<TFont*>(Source)) {
    // Changed fires only if some field differs, so assigning an equal font is silent.
    bool diff = f->name_ != name_ || f->height_ != height_ || f->style_ != style_ || f->color_ != color_ ||
                f->charset_ != charset_ || f->pitch_ != pitch_;
    name_ = f->name_;
    height_ = f->height_;
    style_ = f->style_;
    color_ = f->color_;
    charset_ = f->charset_;
    pitch_ = f->pitch_;
    if (diff) Changed();
    return;
  }
  TGraphicsObject::Assign(Source);
}

void TBrush::Publish(TClassBuilder<TBrush>& c) {
  c.IntIdent("Color", &TBrush::Color, &TBrush::SetColor, ColorPropertyIdent, ColorPropertyName);
  c.Enum<TBrushStyle>("Style", &TBrush::Style, &TBrush::SetStyle, kBrushStyleNames).Default("bsSolid");
}
void TBrush::SetColor(TColor Value) {
  // Setting a colour on a bsClear brush makes it solid and reports a change even when the colour
  // is the same.
  if (Value == color_ && style_ != bsClear) return;
  color_ = Value;
  if (style_ == bsClear) style_ = bsSolid;
  Changed();
}
void TBrush::SetStyle(TBrushStyle Value) {
  // While a bitmap is set, the call always counts: the style is stored, the bitmap is dropped and
  // the change is reported.
  if (Value == style_ && !bitmap_) return;
  style_ = Value;
  bitmap_ = nullptr;
  Changed();
}
void TBrush::SetBitmap(TBitmap* Value) {
  bitmap_ = Value;
  // A bitmap forces bsSolid. A null one only drops the pattern and keeps the style; either way a
  // change is reported.
  if (Value) style_ = bsSolid;
  Changed();
}
void TBrush::Assign(TPersistent* Source) {
  if (auto* b = dynamic_cast<TBrush*>(Source)) {
    // Unlike TFont::Assign, this reports a change even when nothing differs.
    color_ = b->color_;
    style_ = b->style_;
    bitmap_ = b->bitmap_;
    Changed();
    return;
  }
  TGraphicsObject::Assign(Source);
}

void TPen::Publish(TClassBuilder<TPen>& c) {
  c.IntIdent("Color", &TPen::Color, &TPen::SetColor, ColorPropertyIdent, ColorPropertyName);
  c.Enum<TPenMode>("Mode", &TPen::Mode, &TPen::SetMode, kPenModeNames).Default("pmCopy");
  c.Enum<TPenStyle>("Style", &TPen::Style, &TPen::SetStyle, kPenStyleNames).Default("psSolid");
  c.Integer("Width", &TPen::Width, &TPen::SetWidth).Default(1);
}
void TPen::SetColor(TColor Value) {
  if (Value == color_) return;
  color_ = Value;
  Changed();
}
void TPen::SetWidth(int Value) {
  if (Value == width_) return;
  width_ = Value;
  Changed();
}
void TPen::SetStyle(TPenStyle Value) {
  if (Value == style_) return;
  style_ = Value;
  Changed();
}
void TPen::SetMode(TPenMode Value) {
  if (Value == mode_) return;
  mode_ = Value;
  Changed();
}
void TPen::Assign(TPersistent* Source) {
  if (auto* p = dynamic_cast<TPen*>(Source)) {
    // As with the brush, Changed fires on every assignment from another pen.
    color_ = p->color_;
    width_ = p->width_;
    style_ = p->style_;
    mode_ = p->mode_;
    Changed();
    return;
  }
  TGraphicsObject::Assign(Source);
}
