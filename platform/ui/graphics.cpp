// Drawing on Qt: colours, fonts, the canvas operations, DrawText and bitmaps.
#include "platform/ui/graphics.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "platform/rtl/layout.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/forms.h"
#include "platform/ui/uiqt.h"
#include "resources/resources.h"

// ---------------------------------------------------------------------------
// Qt application, colours
// ---------------------------------------------------------------------------

namespace {

// The classic scheme: grey faces, navy captions, teal desktop.
constexpr TColor kClassic[SYSCOLOR_COUNT] = {
    RGB(192, 192, 192),  // scroll bar
    RGB(0, 128, 128),    // background
    RGB(0, 0, 128),      // active caption
    RGB(128, 128, 128),  // inactive caption
    RGB(192, 192, 192),  // menu
    RGB(255, 255, 255),  // window
    RGB(0, 0, 0),        // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(255, 255, 255),  // caption text
    RGB(192, 192, 192),  // active border
    RGB(192, 192, 192),  // inactive border
    RGB(128, 128, 128),  // app workspace
    RGB(0, 0, 128),      // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(192, 192, 192),  // button face
    RGB(128, 128, 128),  // button shadow
    RGB(128, 128, 128),  // grey text
    RGB(0, 0, 0),        // button text
    RGB(192, 192, 192),  // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(0, 0, 0),        // 3-D dark shadow
    RGB(223, 223, 223),  // 3-D light
    RGB(0, 0, 0),        // info text
    RGB(255, 255, 225),  // info background
};
// The working system colours, filled from the classic scheme on first use and changed by
// SetSysColor.
TColor g_sys[SYSCOLOR_COUNT] = {};
bool g_sys_init = false;

// Copies the classic scheme lazily. Each accessor calls it, so no caller has to initialise the
// table first.
void InitSys() {
  if (!g_sys_init) {
    std::copy(std::begin(kClassic), std::end(kClassic), g_sys);
    g_sys_init = true;
  }
}

struct ColorIdent {
  const char* Name;
  TColor Value;
};
constexpr ColorIdent kColorIdents[] = {
    {"clBlack", clBlack},
    {"clMaroon", clMaroon},
    {"clGreen", clGreen},
    {"clOlive", clOlive},
    {"clNavy", clNavy},
    {"clPurple", clPurple},
    {"clTeal", clTeal},
    {"clGray", clGray},
    {"clSilver", clSilver},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clYellow", clYellow},
    {"clBlue", clBlue},
    {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},
    {"clWhite", clWhite},
    {"clScrollBar", clScrollBar},
    {"clBackground", clBackground},
    {"clActiveCaption", clActiveCaption},
    {"clInactiveCaption", clInactiveCaption},
    {"clMenu", clMenu},
    {"clWindow", clWindow},
    {"clWindowFrame", clWindowFrame},
    {"clMenuText", clMenuText},
    {"clWindowText", clWindowText},
    {"clCaptionText", clCaptionText},
    {"clActiveBorder", clActiveBorder},
    {"clInactiveBorder", clInactiveBorder},
    {"clAppWorkSpace", clAppWorkSpace},
    {"clHighlight", clHighlight},
    {"clHighlightText", clHighlightText},
    {"clBtnFace", clBtnFace},
    {"clBtnShadow", clBtnShadow},
    {"clGrayText", clGrayText},
    {"clBtnText", clBtnText},
    {"clInactiveCaptionText", clInactiveCaptionText},
    {"clBtnHighlight", clBtnHighlight},
    {"cl3DDkShadow", cl3DDkShadow},
    {"cl3DLight", cl3DLight},
    {"clInfoText", clInfoText},
    {"clInfoBk", clInfoBk},
    {"clNone", clNone},
    {"clDefault", clDefault},
};

// Compares for equality without regard to ASCII case: only A..Z are folded, so "clred" matches
// "clRed".
bool SameIdent(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

TColor ColorToRGB(TColor Color) {
  // A negative TColor names a system colour whose index is its low byte, and it is resolved
  // through the current table. Any other value passes unchanged.
  if (Color < 0) return GetSysColor(Color & 0xFF);
  return Color;
}

TColor GetSysColor(int Index) {
  InitSys();
  // An index outside the table gives black instead of failing.
  if (Index < 0 || Index >= SYSCOLOR_COUNT) return clBlack;
  return g_sys[Index];
}

void SetSysColor(int Index, TColor RGBValue) {
  InitSys();
  // The top byte is masked off so a stored entry is a plain RGB value. Out-of-range indexes are
  // ignored.
  if (Index >= 0 && Index < SYSCOLOR_COUNT) g_sys[Index] = RGBValue & 0xFFFFFF;
}

void ResetSysColors() {
  // Clearing the flag forces InitSys to copy the classic scheme again, which drops every
  // SetSysColor change.
  g_sys_init = false;
  InitSys();
}

bool IdentToColor(std::string_view Ident, TColor& Color) {
  // Searches linearly in table order; the first matching name wins.
  for (const auto& c : kColorIdents)
    if (SameIdent(c.Name, Ident)) {
      Color = c.Value;
      return true;
    }
  return false;
}

std::optional<std::string> ColorToIdent(TColor Color) {
  // The earliest table entry with this value names it. A colour outside the table yields nullopt.
  for (const auto& c : kColorIdents)
    if (c.Value == Color) return std::string(c.Name);
  return std::nullopt;
}

namespace uiqt {

void EnsureGui() {
  // Creates the Qt application once, on the first call that needs fonts, metrics or images.
  if (QGuiApplication::instance()) return;
  // Qt keeps argc and argv for the life of the application object, so they are static.
  static int argc = 1;
  static char name[] = "dataconv";
  static char* argv[] = {name, nullptr};
  // The object is not deleted here; it lives until the process ends.
  new QGuiApplication(argc, argv);
  // With these substitutions, a QFont asking for a classic face gets the installed face. Family
  // below maps the same names, and a few more, directly.
  QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
  QFont::insertSubstitution("System", "Liberation Sans");
  QFont::insertSubstitution("MS Shell Dlg", "Liberation Sans");
  QFont::insertSubstitution("Tahoma", "Liberation Sans");
  QFont::insertSubstitution("Arial", "Liberation Sans");
  QFont::insertSubstitution("Courier New", "Liberation Mono");
  QFont::insertSubstitution("Times New Roman", "Liberation Serif");
}

QColor ToQColor(TColor Color) {
  TColor c = ColorToRGB(Color);
  // clNone and clDefault have no RGB meaning, so they draw black.
  if (c == clNone || c == clDefault) c = clBlack;
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

TColor FromQColor(const QColor& C) { return RGB(C.red(), C.green(), C.blue()); }

namespace {
// The installed face a classic face name stands for.
QString Family(const std::string& Name) {
  // Names are compared after A..Z are lowered, so "Arial" and "ARIAL" map alike.
  static const std::pair<const char*, const char*> kMap[] = {
      {"ms sans serif", "Liberation Sans"}, {"system", "Liberation Sans"},
      {"ms shell dlg", "Liberation Sans"},  {"ms shell dlg 2", "Liberation Sans"},
      {"tahoma", "Liberation Sans"},        {"arial", "Liberation Sans"},
      {"helvetica", "Liberation Sans"},     {"courier new", "Liberation Mono"},
      {"courier", "Liberation Mono"},       {"times new roman", "Liberation Serif"},
  };
  std::string low;
  for (char ch : Name) low += static_cast<char>((ch >= 'A' && ch <= 'Z') ? ch - 'A' + 'a' : ch);
  for (const auto& [from, to] : kMap)
    if (low == from) return QString::fromLatin1(to);
  // An empty name falls back to Liberation Sans. An unlisted name goes to Qt as written.
  if (Name.empty()) return QStringLiteral("Liberation Sans");
  return QString::fromStdString(Name);
}

QFont Base(const std::string& Name, TFontStyles Style) {
  QFont f(Family(Name));
  f.setBold(Style.Contains(fsBold));
  f.setItalic(Style.Contains(fsItalic));
  f.setUnderline(Style.Contains(fsUnderline));
  f.setStrikeOut(Style.Contains(fsStrikeOut));
  // Every font built here is aliased, unkerned and fully hinted, and it is used for drawing and
  // for measuring alike.
  f.setStyleStrategy(QFont::NoAntialias);
  f.setKerning(false);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}
}  // namespace

const QFont& FontOf(const TFont& Font) {
  EnsureGui();
  using Key = std::tuple<std::string, int, uint64_t, int>;
  // The cache key leaves out charset, pitch and colour, none of which the QFont built below uses.
  // Returned references stay valid because std::map never moves its nodes on insertion.
  static std::map<Key, QFont> cache;
  Key k{Font.Name(), Font.Height(), Font.Style().Bits(), Font.PixelsPerInch()};
  auto it = cache.find(k);
  if (it != cache.end()) return it->second;
  QFont f = Base(Font.Name(), Font.Style());
  int h = Font.Height();
  if (h < 0) {
    // A negative height is used directly as Qt's pixel size; for example, -12 gives 12 px.
    f.setPixelSize(-h);
  } else if (h > 0) {
    // A cell height: the largest pixel size whose ascent + descent fits.
    int px = h;
    // Example: h = 16 tries 16, 15 and so on, and stops at the first size whose ascent + descent
    // is at most 16. If none fits down to 2, the size ends at 1.
    for (; px > 1; --px) {
      f.setPixelSize(px);
      QFontMetrics fm(f);
      if (fm.ascent() + fm.descent() <= h) break;
    }
    f.setPixelSize(std::max(px, 1));
  } else {
    // Height 0 gets a 13 px font.
    f.setPixelSize(13);
  }
  return cache.emplace(k, f).first->second;
}

PainterScope::PainterScope(TDeviceContext* DC) : dc_(DC) {
  // With no device context, no target or a null image, p_ stays null, so Valid() is false and the
  // scope draws nothing.
  if (!DC || !DC->Target || DC->Target->isNull()) return;
  // A shared painter is already active on the target. save and restore let this scope change the
  // clip, transform and modes without leaking them to the painter's owner.
  if (DC->Shared) {
    p_ = DC->Shared;
    p_->save();
  } else {
    // The own painter is begun on the target here and ended in the destructor, so drawing stays
    // confined to the scope's lifetime.
    own_.begin(DC->Target);
    p_ = &own_;
  }
  p_->setRenderHint(QPainter::Antialiasing, false);
  p_->setRenderHint(QPainter::SmoothPixmapTransform, false);
  // Drawing is always clipped, to the context's clip or to the whole target. The origin translate
  // comes after, so the clip stays in target coordinates.
  if (!DC->Clip.isNull()) p_->setClipRect(DC->Clip);
  else p_->setClipRect(DC->Target->rect());
  p_->translate(DC->Origin);
}

PainterScope::~PainterScope() {
  if (!p_) return;
  if (p_ == dc_->Shared) p_->restore();
  else own_.end();
  // Only an own painter reports the drawn area, moved into target coordinates and cut to the clip.
  // Nothing is reported when no operation called Touched.
  if (dc_->OnDraw && !dc_->Shared && !touched_.isNull()) {
    QRect r = touched_.translated(dc_->Origin);
    if (!dc_->Clip.isNull()) r &= dc_->Clip;
    if (!r.isEmpty()) dc_->OnDraw(r);
  }
}

// Operations report in logical coordinates. The union means one report covers every touch in the
// scope.
void PainterScope::Touched(const QRect& R) { touched_ |= R; }

QBrush BrushOf(const TDeviceContext& DC) {
  // A bitmap pattern overrides both the brush colour and the style.
  if (!DC.BrushPattern.isNull()) return QBrush(DC.BrushPattern);
  QColor c = ToQColor(DC.BrushColor);
  switch (DC.BrushStyle) {
    case bsSolid: return QBrush(c);
    case bsClear: return QBrush(Qt::NoBrush);
    case bsHorizontal: return QBrush(c, Qt::HorPattern);
    case bsVertical: return QBrush(c, Qt::VerPattern);
    case bsFDiagonal: return QBrush(c, Qt::FDiagPattern);
    case bsBDiagonal: return QBrush(c, Qt::BDiagPattern);
    case bsCross: return QBrush(c, Qt::CrossPattern);
    case bsDiagCross: return QBrush(c, Qt::DiagCrossPattern);
  }
  // A style outside the cases gives a solid brush of the colour.
  return QBrush(c);
}

}  // namespace uiqt

using uiqt::PainterScope;
using uiqt::ToQColor;
using uiqt::ToQRect;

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

// Turns a layout identifier into a colour by name through IdentToColor; for example, "clRed" gives
// clRed.
std::optional<int64_t> ColorIdentToInt(const std::string& s) {
  TColor c;
  if (IdentToColor(s, c)) return c;
  return std::nullopt;
}
// Writes a colour as its identifier when the colour table has one, otherwise yields nullopt.
std::optional<std::string> ColorIntToIdent(int64_t v) { return ColorToIdent(static_cast<TColor>(v)); }

// Charset names are matched with SameIdent, so case does not matter.
std::optional<int64_t> CharsetIdentToInt(const std::string& s) {
  static const std::pair<const char*, int> kNames[] = {
      {"ANSI_CHARSET", 0},         {"DEFAULT_CHARSET", 1},    {"SYMBOL_CHARSET", 2},  {"EASTEUROPE_CHARSET", 238},
      {"RUSSIAN_CHARSET", 204},    {"OEM_CHARSET", 255},      {"GREEK_CHARSET", 161}, {"TURKISH_CHARSET", 162},
      {"BALTIC_CHARSET", 186},     {"SHIFTJIS_CHARSET", 128}, {"MAC_CHARSET", 77}};
  for (const auto& [n, v] : kNames)
    if (SameIdent(n, s)) return v;
  return std::nullopt;
}
// Only the listed values get identifiers; others yield nullopt.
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

// Owners that set OnChange, such as TCanvas, hear of tool changes here.
void TGraphicsObject::Changed() {
  if (OnChange) OnChange(this);
}

// The screen's pixels per inch at construction fix how Size and Height convert for the life of the
// font; without a screen the value is 96.
TFont::TFont() : ppi_(96) {
  if (Screen) ppi_ = Screen->PixelsPerInch();
}

void TFont::Publish(TClassBuilder<TFont>& c) {
  c.IntIdent("Charset", &TFont::Charset, &TFont::SetCharset, CharsetIdentToInt, CharsetIntToIdent);
  c.IntIdent("Color", &TFont::Color, &TFont::SetColor, ColorIdentToInt, ColorIntToIdent);
  c.Integer("Height", &TFont::Height, &TFont::SetHeight);
  c.String("Name", &TFont::Name, &TFont::SetName);
  c.Enum<TFontPitch>("Pitch", &TFont::Pitch, &TFont::SetPitch, kPitchNames).Default("fpDefault");
  // Height alone carries the size, so Size is not stored.
  c.Integer("Size", &TFont::Size, &TFont::SetSize).Stored([](const TFont&) { return false; });
  c.Set<TFontStyle>("Style", &TFont::Style, &TFont::SetStyle, kFontStyleNames);
}

void TFont::SetName(const std::string& Value) {
  // An empty name is ignored, so a font always keeps some face name once it has one.
  if (Value.empty() || Value == name_) return;
  name_ = Value;
  Changed();
}
void TFont::SetHeight(int Value) {
  if (Value == height_) return;
  height_ = Value;
  Changed();
}
// Example: Size 12 at 96 ppi gives Height -MulDiv(12, 96, 72) = -16, and Size turns -16 back into
// 12.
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

// Fonts equal in all but colour share an id, and names are compared with A..Z folded. The first id
// is 1, and later new keys take the next number.
uintptr_t TFont::Handle() const {
  using Key = std::tuple<std::string, int, uint64_t, int, int>;
  static std::map<Key, uintptr_t> ids;
  std::string low;
  for (char ch : name_) low += static_cast<char>((ch >= 'A' && ch <= 'Z') ? ch - 'A' + 'a' : ch);
  Key k{low, height_, style_.Bits(), charset_, pitch_};
  auto it = ids.find(k);
  if (it != ids.end()) return it->second;
  uintptr_t id = ids.size() + 1;
  ids.emplace(k, id);
  return id;
}

void TFont::Assign(TPersistent* Source) {
  if (auto* f = dynamic_cast<TFont*>(Source)) {
    // The comparison comes before the copy, so Changed fires only when the assignment really
    // alters the font.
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
  c.IntIdent("Color", &TBrush::Color, &TBrush::SetColor, ColorIdentToInt, ColorIntToIdent);
  c.Enum<TBrushStyle>("Style", &TBrush::Style, &TBrush::SetStyle, kBrushStyleNames).Default("bsSolid");
}
void TBrush::SetColor(TColor Value) {
  // A bsClear brush given a colour becomes bsSolid and reports a change even if the colour is
  // unchanged.
  if (Value == color_ && style_ != bsClear) return;
  color_ = Value;
  if (style_ == bsClear) style_ = bsSolid;
  Changed();
}
void TBrush::SetStyle(TBrushStyle Value) {
  // An equal style still counts while a bitmap is set, because setting a style drops the bitmap.
  if (Value == style_ && !bitmap_) return;
  style_ = Value;
  bitmap_ = nullptr;
  Changed();
}
void TBrush::SetBitmap(TBitmap* Value) {
  bitmap_ = Value;
  // A bitmap forces bsSolid, and a change is reported on every call, including null.
  if (Value) style_ = bsSolid;
  Changed();
}
void TBrush::Assign(TPersistent* Source) {
  if (auto* b = dynamic_cast<TBrush*>(Source)) {
    // Every field is copied and Changed fires each time, equal or not.
    color_ = b->color_;
    style_ = b->style_;
    bitmap_ = b->bitmap_;
    Changed();
    return;
  }
  TGraphicsObject::Assign(Source);
}

void TPen::Publish(TClassBuilder<TPen>& c) {
  c.IntIdent("Color", &TPen::Color, &TPen::SetColor, ColorIdentToInt, ColorIntToIdent);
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
    // Changed fires on every assignment from another pen, equal or not.
    color_ = p->color_;
    width_ = p->width_;
    style_ = p->style_;
    mode_ = p->mode_;
    Changed();
    return;
  }
  TGraphicsObject::Assign(Source);
}

// ---------------------------------------------------------------------------
// Device contexts and DrawText
// ---------------------------------------------------------------------------

namespace {

// Makes sure the Qt application exists before the metrics are built.
QFontMetrics Metrics(const TDeviceContext* DC) {
  uiqt::EnsureGui();
  return QFontMetrics(DC->Font);
}

// A line's height is ascent + descent. DT_EXTERNALLEADING adds the font's leading, never a
// negative amount.
int LineHeight(const TDeviceContext* DC, unsigned Format) {
  QFontMetrics fm = Metrics(DC);
  int h = fm.ascent() + fm.descent();
  if (Format & DT_EXTERNALLEADING) h += std::max(0, fm.leading());
  return h;
}

// One line of DrawText: the characters shown and the one to underline.
struct TextLine {
  // Text holds the characters as shown, with the "&" prefixes already removed.
  QString Text;
  int Underline = -1;  // index into Text
  int Width = 0;
};

// Width of a line, tabs expanded to stops of eight average characters.
int LineWidth(const QFontMetrics& fm, const QString& s, unsigned Format) {
  // Example: an average width of 6 gives stops every 48 px, so "ab\tc" with "ab" 12 px wide jumps
  // to 48 and then adds the width of "c". Without DT_EXPANDTABS, or with no tab present, Qt
  // measures the string as it is.
  if (!(Format & DT_EXPANDTABS) || !s.contains(QChar('\t'))) return fm.horizontalAdvance(s);
  int tab = std::max(1, 8 * fm.averageCharWidth());
  int x = 0;
  QString run;
  for (QChar ch : s) {
    if (ch == QChar('\t')) {
      x += fm.horizontalAdvance(run);
      run.clear();
      x = (x / tab + 1) * tab;
    } else {
      run += ch;
    }
  }
  return x + fm.horizontalAdvance(run);
}

std::vector<TextLine> LayoutText(const TDeviceContext* DC, std::string_view Text, int Width, unsigned Format) {
  QFontMetrics fm = Metrics(DC);
  // The text is read as UTF-8.
  QString src = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
  // Prefix handling first: characters shown, and which one is underlined.
  QString shown;
  std::vector<bool> under;
  for (qsizetype i = 0; i < src.size(); ++i) {
    QChar ch = src[i];
    // "&x" shows x underlined and "&&" shows one "&" not underlined. With DT_NOPREFIX every "&"
    // shows as it stands.
    if (ch == QChar('&') && !(Format & DT_NOPREFIX)) {
      if (i + 1 >= src.size()) break;  // a lone trailing "&" shows nothing
      ++i;
      shown += src[i];
      under.push_back(src[i] != QChar('&'));
      continue;
    }
    shown += ch;
    under.push_back(false);
  }
  // Hard lines.
  std::vector<std::pair<qsizetype, qsizetype>> hard;  // start, length in `shown`
  // With DT_SINGLELINE, CR and LF stay inside the one line instead of breaking it.
  if (Format & DT_SINGLELINE) {
    hard.push_back({0, shown.size()});
  } else {
    qsizetype start = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
      // CR, LF and CR+LF each end one line, and the text after the last break forms the final
      // line, so "a\n" yields "a" and an empty line.
      if (shown[i] == QChar('\r') || shown[i] == QChar('\n')) {
        hard.push_back({start, i - start});
        if (shown[i] == QChar('\r') && i + 1 < shown.size() && shown[i + 1] == QChar('\n')) ++i;
        start = i + 1;
      }
    }
    hard.push_back({start, shown.size() - start});
  }
  std::vector<TextLine> out;
  auto addLine = [&](qsizetype s, qsizetype n) {
    TextLine l;
    l.Text = shown.mid(s, n);
    // Only the first underlined character of a line is kept.
    for (qsizetype k = 0; k < n; ++k)
      if (under[static_cast<size_t>(s + k)]) {
        l.Underline = static_cast<int>(k);
        break;
      }
    l.Width = LineWidth(fm, l.Text, Format);
    out.push_back(std::move(l));
  };
  // DT_WORDBREAK has no effect together with DT_SINGLELINE.
  bool wrap = (Format & DT_WORDBREAK) && !(Format & DT_SINGLELINE);
  for (auto [s, n] : hard) {
    if (!wrap) {
      addLine(s, n);
      continue;
    }
    // Greedy word wrap: break after the last space that keeps the line within Width.
    qsizetype pos = s, end = s + n;
    // An empty hard line still takes one line of height.
    if (n == 0) {
      addLine(s, 0);
      continue;
    }
    while (pos < end) {
      qsizetype lineEnd = pos, lastBreak = -1;
      qsizetype i = pos;
      while (i < end) {
        // next word end
        qsizetype j = i;
        while (j < end && shown[j] != QChar(' ')) ++j;
        // The width is measured from the line start through the end of this word. Example: with
        // Width 50, words of 20 px and spaces of 5 px, "aa" (20) and "aa bb" (45) fit but "aa bb
        // cc" (70) does not, so the line is "aa bb" and "cc" starts the next one.
        int w = LineWidth(fm, shown.mid(pos, j - pos), Format);
        if (w > Width && lastBreak >= 0) break;
        lineEnd = j;
        lastBreak = j;
        // spaces after the word
        while (j < end && shown[j] == QChar(' ')) ++j;
        i = j;
        if (w > Width) break;  // a single word wider than the line stands alone
      }
      // A run made only of spaces leaves lineEnd at pos. Taking one character guarantees that the
      // loop moves forward.
      if (lineEnd <= pos) lineEnd = std::min(end, pos + 1);
      // trailing spaces of the line are not shown
      qsizetype shownEnd = lineEnd;
      while (shownEnd > pos && shown[shownEnd - 1] == QChar(' ')) --shownEnd;
      addLine(pos, shownEnd - pos);
      pos = lineEnd;
      while (pos < end && shown[pos] == QChar(' ')) ++pos;
    }
  }
  return out;
}

void DrawLine(QPainter& p, const TDeviceContext* DC, int x, int y, const TextLine& l, unsigned Format) {
  QFontMetrics fm(DC->Font);
  int h = fm.ascent() + fm.descent();
  // With an opaque background, the line's box of its width by one line height is first filled with
  // the background colour.
  if (DC->BkMode == OPAQUE && l.Width > 0) p.fillRect(QRect(x, y, l.Width, h), ToQColor(DC->BkColor));
  p.setPen(ToQColor(DC->TextColor));
  int base = y + fm.ascent();
  // Each run is drawn at the baseline and moves cx by its width, so the underlined character
  // continues where the run before it ended.
  auto drawRun = [&](int& cx, const QString& s, bool underline) {
    if (s.isEmpty()) return;
    QFont f = DC->Font;
    if (underline) f.setUnderline(true);
    p.setFont(f);
    if ((Format & DT_EXPANDTABS) && s.contains(QChar('\t'))) {
      int tab = std::max(1, 8 * fm.averageCharWidth());
      QString run;
      auto flush = [&] {
        p.drawText(cx, base, run);
        cx += QFontMetrics(f).horizontalAdvance(run);
        run.clear();
      };
      for (QChar ch : s) {
        if (ch == QChar('\t')) {
          flush();
          // Tab stops are measured from the line's left x, as in LineWidth, so measured and drawn
          // widths agree.
          cx = x + ((cx - x) / tab + 1) * tab;
        } else {
          run += ch;
        }
      }
      flush();
    } else {
      p.drawText(cx, base, s);
      cx += QFontMetrics(f).horizontalAdvance(s);
    }
  };
  int cx = x;
  if (l.Underline < 0) {
    drawRun(cx, l.Text, false);
  } else {
    drawRun(cx, l.Text.left(l.Underline), false);
    drawRun(cx, l.Text.mid(l.Underline, 1), true);
    drawRun(cx, l.Text.mid(l.Underline + 1), false);
  }
}

}  // namespace

int DrawText(HDC DC, std::string_view Text, TRect& R, unsigned Format) {
  if (!DC) return 0;
  // The line height and the layout come from the context's current font, and R's width drives word
  // wrapping.
  int lh = LineHeight(DC, Format);
  std::vector<TextLine> lines = LayoutText(DC, Text, R.Width(), Format);
  int maxw = 0;
  for (const auto& l : lines) maxw = std::max(maxw, l.Width);
  int total = lh * static_cast<int>(lines.size());
  // DT_CALCRECT only measures: R becomes the widest line by the total height and nothing is drawn.
  // For example, three lines of 15 px from (10,10) set Bottom to 55.
  if (Format & DT_CALCRECT) {
    R.Right = R.Left + maxw;
    R.Bottom = R.Top + total;
    return total;
  }
  PainterScope p(DC);
  // Without a paintable target the height is still returned.
  if (!p.Valid()) return total;
  // Unless DT_NOCLIP is given, the text is cut to R as well as to the context's own clip.
  if (!(Format & DT_NOCLIP)) p->setClipRect(ToQRect(R), Qt::IntersectClip);
  int y = R.Top;
  // Vertical centring and bottom alignment apply only to single-line text; multi-line text always
  // starts at R.Top.
  if (Format & DT_SINGLELINE) {
    if (Format & DT_VCENTER) y = R.Top + (R.Height() - lh) / 2;
    else if (Format & DT_BOTTOM) y = R.Bottom - lh;
  }
  for (const auto& l : lines) {
    int x = R.Left;
    if (Format & DT_CENTER) x = R.Left + (R.Width() - l.Width) / 2;
    else if (Format & DT_RIGHT) x = R.Right - l.Width;
    DrawLine(*p, DC, x, y, l, Format);
    y += lh;
  }
  // All of R is reported as drawn, whatever the text covered.
  p.Touched(ToQRect(R));
  return total;
}

int DrawText(HDC DC, const char* Text, int Count, TRect* Rect, unsigned Format) {
  if (!Text || !Rect) return 0;
  // A negative Count means the text runs to its terminating null.
  size_t n = Count < 0 ? std::strlen(Text) : static_cast<size_t>(Count);
  return DrawText(DC, std::string_view(Text, n), *Rect, Format);
}

TColor SetTextColor(HDC DC, TColor Color) {
  // Each setter returns the previous value. Without a context they do nothing and return clNone or
  // 0.
  if (!DC) return clNone;
  TColor old = DC->TextColor;
  DC->TextColor = Color;
  return old;
}
TColor GetTextColor(HDC DC) { return DC ? DC->TextColor : clNone; }
int SetBkMode(HDC DC, int Mode) {
  if (!DC) return 0;
  int old = DC->BkMode;
  DC->BkMode = Mode;
  return old;
}
TColor SetBkColor(HDC DC, TColor Color) {
  if (!DC) return clNone;
  TColor old = DC->BkColor;
  DC->BkColor = Color;
  return old;
}

bool GetTextMetrics(HDC DC, TTextMetric& TM) {
  if (!DC) return false;
  QFontMetrics fm = Metrics(DC);
  TM = {};
  TM.tmAscent = fm.ascent();
  TM.tmDescent = fm.descent();
  TM.tmHeight = fm.ascent() + fm.descent();
  TM.tmExternalLeading = std::max(0, fm.leading());
  // Internal leading is the part of the cell beyond the font's pixel size, never negative.
  TM.tmInternalLeading = std::max(0, TM.tmHeight - DC->Font.pixelSize());
  TM.tmAveCharWidth = fm.averageCharWidth();
  TM.tmMaxCharWidth = fm.maxWidth();
  // Only two weights are reported: 700 for bold and 400 otherwise.
  TM.tmWeight = DC->Font.bold() ? 700 : 400;
  TM.tmItalic = DC->Font.italic();
  TM.tmUnderlined = DC->Font.underline();
  TM.tmStruckOut = DC->Font.strikeOut();
  return true;
}

int GetDeviceCaps(HDC DC, int Index) {
  switch (Index) {
    case BITSPIXEL:
      // The context's own depth wins when set. Otherwise the screen's depth is used, which tests
      // can set, or 24 when there is no screen.
      if (DC && DC->Depth > 0) return DC->Depth;
      return Screen ? Screen->ColorDepth() : 24;
    case PLANES: return 1;
    case LOGPIXELSX:
    case LOGPIXELSY: return Screen ? Screen->PixelsPerInch() : 96;
  }
  // Unlisted indexes answer 0.
  return 0;
}

// ---------------------------------------------------------------------------
// Canvas
// ---------------------------------------------------------------------------

TCanvas::TCanvas() : font_(new TFont), brush_(new TBrush), pen_(new TPen) {
  // A tool change only marks the canvas dirty; Ready copies the tool into the device context
  // before the next drawing call.
  font_->OnChange = [this](TObject*) { font_dirty_ = true; };
  brush_->OnChange = [this](TObject*) { brush_dirty_ = true; };
  pen_->OnChange = [this](TObject*) { pen_dirty_ = true; };
}

TCanvas::~TCanvas() {
  // Only a context adopted with AdoptHandle belongs to the canvas; one set with SetHandle is left
  // alone.
  if (owns_dc_) delete dc_;
}

void TCanvas::SetHandle(HDC Value) {
  if (owns_dc_) delete dc_;
  dc_ = Value;
  owns_dc_ = false;
  // Clearing synced_ makes the next Ready copy every tool into the new context.
  synced_ = nullptr;
}

void TCanvas::AdoptHandle(HDC Value) {
  if (owns_dc_) delete dc_;
  dc_ = Value;
  owns_dc_ = true;
  synced_ = nullptr;
}

HDC TCanvas::Handle() { return Ready(); }

HDC TCanvas::Ready() {
  // CreateHandle is the subclass hook that makes a context; a bitmap canvas makes one on its
  // image. When none comes, a bare context without a target still gives font metrics for
  // measuring.
  if (!dc_) CreateHandle();
  if (!dc_) AdoptHandle(new TDeviceContext);  // measuring only
  // PrepareHandle runs on every call, before the tools are copied.
  PrepareHandle();
  // A context the canvas has not filled yet gets every tool, dirty or not.
  if (synced_ != dc_) {
    font_dirty_ = brush_dirty_ = pen_dirty_ = true;
    synced_ = dc_;
  }
  if (font_dirty_) {
    dc_->Font = uiqt::FontOf(*font_);
    // The font colour becomes the text colour. System colours resolve to RGB at this point, so a
    // later change to the system table reaches the context only at the next copy.
    dc_->TextColor = ColorToRGB(font_->Color());
    font_dirty_ = false;
  }
  if (brush_dirty_) {
    dc_->BrushStyle = brush_->Style();
    dc_->BrushColor = ColorToRGB(brush_->Color());
    // A non-empty brush bitmap becomes a pattern image, which BrushOf prefers over colour and
    // style.
    dc_->BrushPattern = brush_->Bitmap() && !brush_->Bitmap()->Empty() ? brush_->Bitmap()->Image()->Image : QImage();
    // A solid brush also sets an opaque background of its colour, so TextOut, TextRect and
    // DrawText fill behind the text. Any other style draws text transparently.
    if (brush_->Style() == bsSolid) {
      dc_->BkMode = OPAQUE;
      dc_->BkColor = dc_->BrushColor;
    } else {
      dc_->BkMode = TRANSPARENT;
    }
    brush_dirty_ = false;
  }
  if (pen_dirty_) {
    dc_->PenColor = ColorToRGB(pen_->Color());
    dc_->PenWidth = pen_->Width();
    dc_->PenStyle = pen_->Style();
    dc_->PenMode = pen_->Mode();
    pen_dirty_ = false;
  }
  return dc_;
}

void TCanvas::Changing() {
  if (OnChanging) OnChanging(this);
}
void TCanvas::Changed() {
  if (OnChange) OnChange(this);
}

namespace {
QPen PenOf(const TDeviceContext* dc) {
  // psClear gives no pen, so outlines vanish while fills still happen.
  if (dc->PenStyle == psClear) return QPen(Qt::NoPen);
  QPen pen(ToQColor(dc->PenColor));
  pen.setWidth(std::max(1, dc->PenWidth));
  // A width of 0 or 1 draws one pixel wide, and a cosmetic pen keeps that width under any
  // transform.
  pen.setCosmetic(dc->PenWidth <= 1);
  switch (dc->PenStyle) {
    case psDash: pen.setStyle(Qt::DashLine); break;
    case psDot: pen.setStyle(Qt::DotLine); break;
    case psDashDot: pen.setStyle(Qt::DashDotLine); break;
    case psDashDotDot: pen.setStyle(Qt::DashDotDotLine); break;
    // psSolid and psInsideFrame keep Qt's solid line.
    default: break;
  }
  return pen;
}
void ApplyPenMode(QPainter& p, const TDeviceContext* dc) {
  // Only pmXor and pmNot change the composition; every other mode leaves the painter's default.
  if (dc->PenMode == pmXor) p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  else if (dc->PenMode == pmNot) p.setCompositionMode(QPainter::RasterOp_NotDestination);
}
// The painter is already translated by the origin, so -Origin puts the brush origin at the
// target's top-left. Patterns then line up across calls with different origins.
void SetBrushOrigin(QPainter& p, const TDeviceContext* dc) { p.setBrushOrigin(-dc->Origin); }
}  // namespace

// Only sets the start of the next LineTo; nothing is drawn.
void TCanvas::MoveTo(int X, int Y) { pen_pos_ = {X, Y}; }

void TCanvas::LineTo(int X, int Y) {
  HDC dc = Ready();
  // Changing and Changed bracket every drawing call here and fire even when nothing ends up drawn.
  Changing();
  {
    PainterScope p(dc);
    // A psClear pen draws no line but still moves the pen position below.
    if (p.Valid() && dc->PenStyle != psClear) {
      int x0 = pen_pos_.X, y0 = pen_pos_.Y;
      int dx = X - x0, dy = Y - y0;
      // The end point is not drawn.
      int ex = X, ey = Y;
      // The line stops one pixel short along its longer axis, and the other coordinate follows the
      // slope. Example: from (0,0) to (10,4), dx = 10 and dy = 4, so ex = 9 and ey = lround(9 * 4
      // / 10) = 4, drawing (0,0)-(9,4).
      if (std::abs(dx) >= std::abs(dy) && dx != 0) {
        ex = X - (dx > 0 ? 1 : -1);
        ey = y0 + static_cast<int>(std::lround(double(ex - x0) * dy / dx));
      } else if (dy != 0) {
        ey = Y - (dy > 0 ? 1 : -1);
        ex = x0 + static_cast<int>(std::lround(double(ey - y0) * dx / dy));
      }
      // A zero-length line draws nothing, but the position still moves.
      if (dx != 0 || dy != 0) {
        ApplyPenMode(*p, dc);
        p->setPen(PenOf(dc));
        p->drawLine(x0, y0, ex, ey);
        int w = std::max(1, dc->PenWidth);
        // The reported box is grown by the pen width on each side to cover thick pens.
        p.Touched(QRect(QPoint(std::min(x0, ex) - w, std::min(y0, ey) - w),
                        QPoint(std::max(x0, ex) + w, std::max(y0, ey) + w)));
      }
    }
  }
  pen_pos_ = {X, Y};
  Changed();
}

void TCanvas::Polyline(std::span<const TPoint> Points) {
  if (Points.empty()) return;
  // Each LineTo starts where the previous one ended, so only the last point of the chain goes
  // undrawn.
  MoveTo(Points[0].X, Points[0].Y);
  for (size_t i = 1; i < Points.size(); ++i) LineTo(Points[i].X, Points[i].Y);
}

void TCanvas::Polygon(std::span<const TPoint> Points) {
  if (Points.empty()) return;
  HDC dc = Ready();
  Changing();
  {
    PainterScope p(dc);
    if (p.Valid()) {
      QPolygon poly;
      for (const auto& pt : Points) poly << QPoint(pt.X, pt.Y);
      SetBrushOrigin(*p, dc);
      p->setBrush(uiqt::BrushOf(*dc));
      p->setPen(PenOf(dc));
      // The polygon is closed, filled with the brush and outlined with the pen.
      p->drawPolygon(poly);
      p.Touched(poly.boundingRect().adjusted(-1, -1, 1, 1));
    }
  }
  Changed();
}

void TCanvas::FillRect(const TRect& R) {
  HDC dc = Ready();
  Changing();
  {
    PainterScope p(dc);
    // A clear brush or an empty rectangle draws nothing, though listeners still hear Changing and
    // Changed.
    if (p.Valid() && dc->BrushStyle != bsClear && !R.IsEmpty()) {
      SetBrushOrigin(*p, dc);
      p->fillRect(ToQRect(R), uiqt::BrushOf(*dc));
      p.Touched(ToQRect(R));
    }
  }
  Changed();
}

void TCanvas::FrameRect(const TRect& R) {
  HDC dc = Ready();
  Changing();
  {
    PainterScope p(dc);
    // The frame is drawn with the brush, not the pen, as four one-pixel strips just inside R.
    if (p.Valid() && dc->BrushStyle != bsClear && !R.IsEmpty()) {
      QBrush b = uiqt::BrushOf(*dc);
      SetBrushOrigin(*p, dc);
      p->fillRect(QRect(R.Left, R.Top, R.Width(), 1), b);
      p->fillRect(QRect(R.Left, R.Bottom - 1, R.Width(), 1), b);
      p->fillRect(QRect(R.Left, R.Top, 1, R.Height()), b);
      p->fillRect(QRect(R.Right - 1, R.Top, 1, R.Height()), b);
      p.Touched(ToQRect(R));
    }
  }
  Changed();
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  HDC dc = Ready();
  Changing();
  {
    PainterScope p(dc);
    // X2 and Y2 are exclusive: (0,0,10,10) covers 10x10 pixels.
    if (p.Valid() && X2 > X1 && Y2 > Y1) {
      SetBrushOrigin(*p, dc);
      // The border is filled as strips of the pen width w. With pen width 1, (0,0,10,10) fills an
      // 8x8 interior at (1,1) and a one-pixel border around it. psClear makes w 0, so the brush
      // fills the whole box.
      int w = dc->PenStyle == psClear ? 0 : std::max(1, dc->PenWidth);
      if (dc->BrushStyle != bsClear) p->fillRect(QRect(X1 + w, Y1 + w, X2 - X1 - 2 * w, Y2 - Y1 - 2 * w), uiqt::BrushOf(*dc));
      if (w > 0) {
        QColor c = ToQColor(dc->PenColor);
        p->fillRect(QRect(X1, Y1, X2 - X1, w), c);
        p->fillRect(QRect(X1, Y2 - w, X2 - X1, w), c);
        p->fillRect(QRect(X1, Y1, w, Y2 - Y1), c);
        p->fillRect(QRect(X2 - w, Y1, w, Y2 - Y1), c);
      }
      p.Touched(QRect(X1, Y1, X2 - X1, Y2 - Y1));
    }
  }
  Changed();
}

void TCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
  HDC dc = Ready();
  Changing();
  {
    PainterScope p(dc);
    if (p.Valid() && X2 > X1 && Y2 > Y1) {
      SetBrushOrigin(*p, dc);
      p->setBrush(uiqt::BrushOf(*dc));
      p->setPen(PenOf(dc));
      // The rectangle handed to Qt is one pixel smaller on the right and bottom than the exclusive
      // box.
      p->drawEllipse(QRect(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1));
      p.Touched(QRect(X1, Y1, X2 - X1, Y2 - Y1));
    }
  }
  Changed();
}

void TCanvas::DrawFocusRect(const TRect& R) {
  HDC dc = Ready();
  PainterScope p(dc);
  if (!p.Valid() || R.IsEmpty()) return;
  // XOR with white inverts the dotted pixels, so drawing the same rectangle again restores them.
  // No Changing or Changed is fired.
  p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  p->setPen(QColor(255, 255, 255));
  for (int x = R.Left; x < R.Right; x += 2) {
    p->drawPoint(x, R.Top);
    p->drawPoint(x, R.Bottom - 1);
  }
  // The side dots start two below the top and stop above the bottom row, whose dots the loop above
  // has drawn.
  for (int y = R.Top + 2; y < R.Bottom - 1; y += 2) {
    p->drawPoint(R.Left, y);
    p->drawPoint(R.Right - 1, y);
  }
  p.Touched(ToQRect(R));
}

void TCanvas::TextOut(int X, int Y, std::string_view Text) {
  HDC dc = Ready();
  Changing();
  QString s = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
  QFontMetrics fm(dc->Font);
  // The width is measured before drawing so the pen position can move even without a paintable
  // target.
  int w = fm.horizontalAdvance(s);
  {
    PainterScope p(dc);
    if (p.Valid()) {
      int h = fm.ascent() + fm.descent();
      // An opaque background fills only the text box, its width by ascent + descent.
      if (dc->BkMode == OPAQUE) p->fillRect(QRect(X, Y, w, h), ToQColor(dc->BkColor));
      p->setFont(dc->Font);
      p->setPen(ToQColor(dc->TextColor));
      p->drawText(X, Y + fm.ascent(), s);
      p.Touched(QRect(X, Y, w + 2, h));
    }
  }
  // The pen position ends just after the text, at its top.
  pen_pos_ = {X + w, Y};
  Changed();
}

void TCanvas::TextRect(const TRect& R, int X, int Y, std::string_view Text) {
  HDC dc = Ready();
  Changing();
  {
    PainterScope p(dc);
    if (p.Valid()) {
      // The clip narrows to R for this call only; the scope's restore or end drops it.
      p->setClipRect(ToQRect(R), Qt::IntersectClip);
      // An opaque background fills all of R, not just the text.
      if (dc->BkMode == OPAQUE) p->fillRect(ToQRect(R), ToQColor(dc->BkColor));
      QFontMetrics fm(dc->Font);
      p->setFont(dc->Font);
      p->setPen(ToQColor(dc->TextColor));
      // X, Y is the top-left of the text; adding the ascent gives Qt's baseline.
      p->drawText(X, Y + fm.ascent(), QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())));
      p.Touched(ToQRect(R));
    }
  }
  Changed();
}

int TCanvas::TextWidth(std::string_view Text) { return TextExtent(Text).cx; }
int TCanvas::TextHeight(std::string_view Text) { return TextExtent(Text).cy; }
TSize TCanvas::TextExtent(std::string_view Text) {
  HDC dc = Ready();
  QFontMetrics fm(dc->Font);
  // The height is ascent + descent for any text, even empty text.
  return {fm.horizontalAdvance(QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()))),
          fm.ascent() + fm.descent()};
}

TColor TCanvas::Pixels(int X, int Y) {
  HDC dc = Ready();
  // A context without a target, as made for measuring, has no pixels to read, so the answer is
  // clNone.
  if (!dc->Target) return clNone;
  // X and Y are logical, and the origin turns them into target coordinates. Points outside the
  // target or the clip read as clNone.
  QPoint pt(X + dc->Origin.x(), Y + dc->Origin.y());
  if (!dc->Target->rect().contains(pt)) return clNone;
  if (!dc->Clip.isNull() && !dc->Clip.contains(pt)) return clNone;
  return uiqt::FromQColor(QColor(dc->Target->pixel(pt)));
}

void TCanvas::SetPixels(int X, int Y, TColor Color) {
  HDC dc = Ready();
  if (!dc->Target) return;
  QPoint pt(X + dc->Origin.x(), Y + dc->Origin.y());
  if (!dc->Target->rect().contains(pt)) return;
  if (!dc->Clip.isNull() && !dc->Clip.contains(pt)) return;
  Changing();
  // The pixel is written straight into the image, so no PainterScope reports it; the one-pixel
  // report to OnDraw is made by hand instead.
  dc->Target->setPixel(pt, ToQColor(Color).rgb());
  if (dc->OnDraw && !dc->Shared) dc->OnDraw(QRect(pt, QSize(1, 1)));
  Changed();
}

void TCanvas::Draw(int X, int Y, TBitmap* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  // Draws at the bitmap's own size by stretching onto a box of exactly that size.
  StretchDraw(Bounds(X, Y, Graphic->Width(), Graphic->Height()), Graphic);
}

void TCanvas::StretchDraw(const TRect& R, TBitmap* Graphic) {
  if (!Graphic || Graphic->Empty() || R.IsEmpty()) return;
  HDC dc = Ready();
  Changing();
  {
    QImage src = Graphic->Image()->Image;  // a copy guards drawing a bitmap onto itself
    PainterScope p(dc);
    if (p.Valid()) {
      p->drawImage(ToQRect(R), src);
      p.Touched(ToQRect(R));
    }
  }
  Changed();
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas* Source, const TRect& SourceRect) {
  if (!Source || Dest.IsEmpty() || SourceRect.IsEmpty()) return;
  // The source is readied first so its origin and target are current.
  HDC sdc = Source->Ready();
  if (!sdc->Target) return;
  // SourceRect is in the source's logical coordinates, and it is read from the whole target,
  // without the source's clip.
  QImage part = sdc->Target->copy(ToQRect(SourceRect).translated(sdc->Origin));
  HDC dc = Ready();
  Changing();
  {
    PainterScope p(dc);
    if (p.Valid()) {
      switch (copy_mode_) {
        case cmSrcInvert: p->setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
        case cmSrcAnd: p->setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
        case cmSrcPaint: p->setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
        default: break;
      }
      // cmBlackness and cmWhiteness ignore the source and fill Dest. The other modes draw the
      // source part, scaled to Dest, through the raster op set above.
      if (copy_mode_ == cmBlackness) p->fillRect(ToQRect(Dest), Qt::black);
      else if (copy_mode_ == cmWhiteness) p->fillRect(ToQRect(Dest), Qt::white);
      else p->drawImage(ToQRect(Dest), part);
      p.Touched(ToQRect(Dest));
    }
  }
  Changed();
}

void TCanvas::BrushCopy(const TRect& Dest, TBitmap* Source, const TRect& SourceRect, TColor TransparentColor) {
  if (!Source || Dest.IsEmpty() || SourceRect.IsEmpty()) return;
  const QImage& img = Source->Image()->Image;
  if (img.isNull()) return;
  QImage part = img.copy(ToQRect(SourceRect));  // outside the picture: black, as the platform reads it
  // Nearest-pixel scaling keeps each pixel an exact source colour, so key pixels are not blended
  // with their neighbours.
  if (part.size() != QSize(Dest.Width(), Dest.Height()))
    part = part.scaled(Dest.Width(), Dest.Height(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
  part = part.convertToFormat(QImage::Format_RGB32);
  HDC dc = Ready();
  Changing();
  // The brush over the destination area, then every non-key pixel of the source on top.
  QImage out(part.size(), QImage::Format_RGB32);
  {
    QPainter bp(&out);
    // The brush origin follows Dest's place on the target, so a pattern lines up with patterns
    // drawn through SetBrushOrigin.
    bp.setBrushOrigin(-(dc->Origin + QPoint(Dest.Left, Dest.Top)));
    QBrush b = uiqt::BrushOf(*dc);
    // A clear brush fills white under the source.
    if (b.style() == Qt::NoBrush) b = QBrush(Qt::white);
    bp.fillRect(out.rect(), b);
  }
  // The alpha byte is masked on both sides, so only RGB decides which pixels are the key.
  const QRgb key = ToQColor(TransparentColor).rgb() & 0xFFFFFF;
  for (int y = 0; y < part.height(); ++y) {
    const QRgb* s = reinterpret_cast<const QRgb*>(part.constScanLine(y));
    QRgb* d = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < part.width(); ++x)
      if ((s[x] & 0xFFFFFF) != key) d[x] = s[x];
  }
  {
    PainterScope p(dc);
    if (p.Valid()) {
      p->drawImage(QPoint(Dest.Left, Dest.Top), out);
      p.Touched(ToQRect(Dest));
    }
  }
  Changed();
}

TRect TCanvas::ClipRect() {
  HDC dc = Ready();
  // With no target the clip rectangle is empty.
  if (!dc->Target) return {};
  // The visible area is the clip cut to the target, or the whole target, given in the canvas's
  // logical coordinates.
  QRect c = dc->Clip.isNull() ? dc->Target->rect() : (dc->Clip & dc->Target->rect());
  return uiqt::FromQRect(c.translated(-dc->Origin));
}

// ---------------------------------------------------------------------------
// Bitmaps
// ---------------------------------------------------------------------------

namespace {
// A canvas that draws on its bitmap's image.
class TBitmapCanvas : public TCanvas {
 public:
  explicit TBitmapCanvas(TBitmap* Owner) : owner_(Owner) {}

 protected:
  void CreateHandle() override {
    auto* dc = new TDeviceContext;
    dc->Target = &owner_->Image()->Image;
    AdoptHandle(dc);
  }
  // The target is re-pointed on every Ready, so drawing always lands in the image the bitmap holds
  // now.
  void PrepareHandle() override { RawHandle()->Target = &owner_->Image()->Image; }

 private:
  TBitmap* owner_;
};
}  // namespace

TBitmap::TBitmap() : image_(new TBitmapImage) {}
TBitmap::~TBitmap() = default;

int TBitmap::Width() const { return image_->Image.isNull() ? 0 : image_->Image.width(); }
int TBitmap::Height() const { return image_->Image.isNull() ? 0 : image_->Image.height(); }
void TBitmap::SetWidth(int Value) { SetSize(Value, Height()); }
void TBitmap::SetHeight(int Value) { SetSize(Width(), Value); }

void TBitmap::SetSize(int AWidth, int AHeight) {
  // Negative sizes count as 0, and a zero width or height empties the image.
  AWidth = std::max(0, AWidth);
  AHeight = std::max(0, AHeight);
  if (AWidth == Width() && AHeight == Height()) return;
  if (AWidth == 0 || AHeight == 0) {
    image_->Image = QImage();
    ImageChanged();
    return;
  }
  // Example: 10x10 resized to 20x5 keeps the old top 10x5 at the top-left and fills the rest
  // white.
  QImage next(AWidth, AHeight, QImage::Format_RGB32);
  next.fill(Qt::white);
  if (!image_->Image.isNull()) {
    QPainter p(&next);
    p.drawImage(0, 0, image_->Image);
  }
  image_->Image = next;
  ImageChanged();
}

bool TBitmap::Empty() const { return image_->Image.isNull() || Width() == 0 || Height() == 0; }

TCanvas* TBitmap::Canvas() {
  // The canvas is created on first use and owned by the bitmap.
  if (!canvas_) canvas_.reset(new TBitmapCanvas(this));
  return canvas_.get();
}

TColor TBitmap::Pixel(int X, int Y) const {
  const QImage& im = image_->Image;
  // An empty image or a point outside it reads as clNone.
  if (im.isNull() || X < 0 || Y < 0 || X >= im.width() || Y >= im.height()) return clNone;
  return uiqt::FromQColor(QColor(im.pixel(X, Y)));
}

void TBitmap::SetPixel(int X, int Y, TColor Color) {
  QImage& im = image_->Image;
  if (im.isNull() || X < 0 || Y < 0 || X >= im.width() || Y >= im.height()) return;
  // Unlike the load, resize and assign paths, a pixel write does not fire OnChange.
  im.setPixel(X, Y, ToQColor(Color).rgb());
}

void TBitmap::Assign(TPersistent* Source) {
  if (!Source) {
    image_->Image = QImage();
    // A null source empties the bitmap and resets the pixel format to pfDevice.
    pixel_format_ = pfDevice;
    ImageChanged();
    return;
  }
  if (auto* b = dynamic_cast<TBitmap*>(Source)) {
    // Assigning a bitmap to itself changes nothing and fires nothing.
    if (b == this) return;
    image_->Image = b->image_->Image;
    pixel_format_ = b->pixel_format_;
    ImageChanged();
    return;
  }
  TPersistent::Assign(Source);
}

void TBitmap::LoadFromResourceName(std::string_view ResName) {
  std::string_view bytes = FindResource(ResName);
  // An empty resource counts as not found.
  if (bytes.empty()) throw EResNotFound(Format("Resource %s not found", std::string(ResName)));
  LoadFromBytes(bytes);
}

void TBitmap::LoadFromBytes(std::string_view Bytes) {
  uiqt::EnsureGui();
  QImage im = QImage::fromData(reinterpret_cast<const uchar*>(Bytes.data()), static_cast<int>(Bytes.size()));
  if (im.isNull()) throw EInvalidGraphic("Bitmap image is not valid");
  TPixelFormat pf = pf24bit;
  // For a BMP (the 'B','M' signature), the pixel format comes from the 16-bit little-endian
  // bits-per-pixel field at offset 28 of its header. Other formats and unlisted depths count as
  // pf24bit, and the pixels are converted to RGB32 either way.
  if (Bytes.size() >= 30 && Bytes[0] == 'B' && Bytes[1] == 'M') {
    int bpp = static_cast<unsigned char>(Bytes[28]) | (static_cast<unsigned char>(Bytes[29]) << 8);
    switch (bpp) {
      case 1: pf = pf1bit; break;
      case 4: pf = pf4bit; break;
      case 8: pf = pf8bit; break;
      case 16: pf = pf16bit; break;
      case 32: pf = pf32bit; break;
      default: pf = pf24bit; break;
    }
  }
  image_->Image = im.convertToFormat(QImage::Format_RGB32);
  pixel_format_ = pf;
  ImageChanged();
}

void TBitmap::LoadFromFile(const std::string& FileName) {
  QFile f(QString::fromStdString(FileName));
  // A file that cannot be opened raises the same error as unreadable data.
  if (!f.open(QIODevice::ReadOnly)) throw EInvalidGraphic("Bitmap image is not valid");
  QByteArray data = f.readAll();
  LoadFromBytes(std::string_view(data.constData(), static_cast<size_t>(data.size())));
}

void TBitmap::SaveToFile(const std::string& FileName) const {
  uiqt::EnsureGui();
  // Only a name longer than four characters ending in ".png" or ".PNG" is saved as PNG; anything
  // else is saved as BMP.
  bool png = FileName.size() > 4 && (FileName.ends_with(".png") || FileName.ends_with(".PNG"));
  image_->Image.save(QString::fromStdString(FileName), png ? "PNG" : "BMP");
}

std::string TBitmap::SaveToBytes() const {
  uiqt::EnsureGui();
  QByteArray data;
  QBuffer buf(&data);
  buf.open(QIODevice::WriteOnly);
  // Always BMP, whatever format was loaded.
  image_->Image.save(&buf, "BMP");
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

void TBitmap::ImageChanged() {
  if (OnChange) OnChange(this);
}
