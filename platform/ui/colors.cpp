// System colours and the names of colours, as layouts write them.
#include "platform/ui/graphics.h"

#include "platform/base/ascii.h"

// ---------------------------------------------------------------------------
// Colours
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
// Live system colour table, filled lazily from kClassic and changed by SetSysColor.
TColor g_sys[SYSCOLOR_COUNT] = {};
bool g_sys_init = false;

// Every accessor calls this first, so a SetSysColor made before any read is not overwritten later
// by the copy of kClassic.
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
// Searched linearly. ColorToIdent returns the name of the first entry whose value is equal.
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

}  // namespace

// Negative values are system colours whose low byte is the index. For example, a negative value
// with low byte 5 returns g_sys[5], which is white (window) in the classic scheme. Non-negative
// values pass through unchanged.
TColor ColorToRGB(TColor Color) {
  if (Color < 0) return GetSysColor(Color & 0xFF);
  return Color;
}

TColor GetSysColor(int Index) {
  InitSys();
  // Out-of-range indexes read as black instead of failing.
  if (Index < 0 || Index >= SYSCOLOR_COUNT) return clBlack;
  return g_sys[Index];
}

void SetSysColor(int Index, TColor RGBValue) {
  InitSys();
  // Stored values are masked to 24 bits. Out-of-range indexes are ignored silently.
  if (Index >= 0 && Index < SYSCOLOR_COUNT) g_sys[Index] = RGBValue & 0xFFFFFF;
}

void ResetSysColors() {
  // Clearing the flag makes InitSys copy kClassic again, discarding every SetSysColor change.
  g_sys_init = false;
  InitSys();
}

bool IdentToColor(std::string_view Ident, TColor& Color) {
  for (const auto& c : kColorIdents)
    if (base::AsciiSameText(c.Name, Ident)) {
      Color = c.Value;
      return true;
    }
  return false;
}

std::optional<std::string> ColorToIdent(TColor Color) {
  for (const auto& c : kColorIdents)
    if (c.Value == Color) return std::string(c.Name);
  return std::nullopt;
}

// Property hooks for layouts, widening TColor to int64_t. Unknown names and values give nullopt.
std::optional<int64_t> ColorPropertyIdent(const std::string& Ident) {
  TColor c;
  if (IdentToColor(Ident, c)) return c;
  return std::nullopt;
}

std::optional<std::string> ColorPropertyName(int64_t Value) { return ColorToIdent(static_cast<TColor>(Value)); }
