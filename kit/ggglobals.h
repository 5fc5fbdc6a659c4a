#pragma once
// Unit GGlobals: what the kit's painted controls share. The button kinds,
// the one image bank with its look-ups, the empty bitmap, the dot pattern of
// painted backgrounds, the high-colour flag, the embossed and accelerator
// text routines, and the colour-name table with the theme map.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/ui/dialogs.h"
#include "platform/ui/graphics.h"

class TMesaj;

// ---------------------------------------------------------------------------
// Button kinds
// ---------------------------------------------------------------------------

enum TMButtonKind : uint8_t {
  mkFirst, mkPrev, mkNext, mkLast, mkAdd, mkDelete, mkRecord, mkView, mkPrint, mkOK, mkCancel,
  mkHelp, mkCustom, mkYes, mkNo, mkClose, mkAbort, mkRetry, mkIgnore, mkAll, mkEdit, mkAnalitic,
  mkDetalii, mkDarvel, mkSave, mkPlus, mkUnelte, mkConfig, mkStoc, mkSold, mkIntr, mkTransf, mkIes,
  mkBani, mkBigExit, mkPlusAdd, mkMinusDel, mkFirstPag, mkLastPag, mkPrevPag, mkNextPag, mknPrev,
  mknNext
};
constexpr int MButtonKindCount = 43;
extern const TEnumName<TMButtonKind> kMButtonKindNames[MButtonKindCount];

// ---------------------------------------------------------------------------
// Shared bitmaps and the image bank (created by GGlobalsStartup)
// ---------------------------------------------------------------------------

extern TMesaj* ImageBank;
extern TBitmap* EmptyBitmap;      // 0 x 0: what the look-ups give for keys without a picture
extern TBitmap* DotPattern;       // 8 x 8 white, black lines along odd rows and columns
extern bool HighColour;           // the screen has more than 8 bits per pixel
extern TBitmap* ButtonFaceBitmap;  // the bank's ButtonFace (owned by the bank)
extern TBitmap* IconFaceBitmap;    // the bank's IconFace (owned by the bank)

// Start-up and shutdown of the unit; the program calls them in module order.
void GGlobalsStartup();
void GGlobalsShutdown();

// Bank pictures by dialog type, by state index (0..127) and by button kind.
// They return the bank's own bitmaps (or EmptyBitmap): never free them.
TBitmap* DialogIcon(TMsgDlgType DlgType);
TBitmap* StateGlyph(int Index);
TBitmap* KindGlyph(TMButtonKind Kind);

// ---------------------------------------------------------------------------
// Text routines
// ---------------------------------------------------------------------------

// Text embossed: white one pixel down and right, then grey in place. The
// canvas font is left grey.
void DrawDisabledText(TCanvas* Canvas, const TRect& Rect, std::string_view Text, unsigned Flags);

// Text with the character after its first "&" in AccelColour and the rest in
// the font colour. A trailing "&" draws nothing.
void DrawAccelText(TCanvas* Canvas, std::string_view Text, const TRect& Rect, unsigned Flags, TColor AccelColour);

// ---------------------------------------------------------------------------
// Colour names and the theme map
// ---------------------------------------------------------------------------

struct TColourEntry {
  TColor Value;
  std::string Name;
};

// The suite's seven named colours, then the platform's 42 colour names.
constexpr int ColourNameCount = 49;
extern TColourEntry ColourNames[ColourNameCount];

struct TThemePair {
  TColor Grey;
  int Index;  // into ColourNames
};
extern const TThemePair ThemeMap[6];

// Looks Name up (case-insensitive for a to z, no trimming); Value is left
// alone when there is no such name.
bool FindColourName(const std::string& Name, TColor& Value, std::span<const TColourEntry> Table);
bool FindColourName(const std::string& Name, TColor& Value);
// The colour of a name, else the integer the text spells (EConvertError when none).
TColor ColourFromName(const std::string& Name);
// A design grey becomes the current value of its named colour.
TColor MapThemeColour(TColor Colour);
