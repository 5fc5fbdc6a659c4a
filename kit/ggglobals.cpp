/*
 * Holds the shared state of the kit's painted controls and the routines that read it.
 * GGlobalsStartup builds the empty bitmap and the dot pattern, records whether the screen is
 * high-colour, creates the image bank and caches two of its face bitmaps; GGlobalsShutdown frees
 * these and nulls every pointer. The glyph look-ups all go through BankPicture, which reads a
 * TMesaj picture through a pointer-to-member and falls back to EmptyBitmap. DrawAccelText splits
 * its text around the first ampersand and draws the pieces left to right, placing each after the
 * measured width of the one before. MapThemeColour reads the first six ColourNames entries through
 * ThemeMap.
 */
#include "kit/ggglobals.h"

#include "kit/dlgform.h"
#include "platform/rtl/sysutils.h"

// Pairs each kind with its identifier text in enum order, one entry for each of the
// MButtonKindCount kinds.
const TEnumName<TMButtonKind> kMButtonKindNames[MButtonKindCount] = {
    {mkFirst, "mkFirst"},       {mkPrev, "mkPrev"},         {mkNext, "mkNext"},         {mkLast, "mkLast"},
    {mkAdd, "mkAdd"},           {mkDelete, "mkDelete"},     {mkRecord, "mkRecord"},     {mkView, "mkView"},
    {mkPrint, "mkPrint"},       {mkOK, "mkOK"},             {mkCancel, "mkCancel"},     {mkHelp, "mkHelp"},
    {mkCustom, "mkCustom"},     {mkYes, "mkYes"},           {mkNo, "mkNo"},             {mkClose, "mkClose"},
    {mkAbort, "mkAbort"},       {mkRetry, "mkRetry"},       {mkIgnore, "mkIgnore"},     {mkAll, "mkAll"},
    {mkEdit, "mkEdit"},         {mkAnalitic, "mkAnalitic"}, {mkDetalii, "mkDetalii"},   {mkDarvel, "mkDarvel"},
    {mkSave, "mkSave"},         {mkPlus, "mkPlus"},         {mkUnelte, "mkUnelte"},     {mkConfig, "mkConfig"},
    {mkStoc, "mkStoc"},         {mkSold, "mkSold"},         {mkIntr, "mkIntr"},         {mkTransf, "mkTransf"},
    {mkIes, "mkIes"},           {mkBani, "mkBani"},         {mkBigExit, "mkBigExit"},   {mkPlusAdd, "mkPlusAdd"},
    {mkMinusDel, "mkMinusDel"}, {mkFirstPag, "mkFirstPag"}, {mkLastPag, "mkLastPag"},   {mkPrevPag, "mkPrevPag"},
    {mkNextPag, "mkNextPag"},   {mknPrev, "mknPrev"},       {mknNext, "mknNext"},
};

// ---------------------------------------------------------------------------
// Text routines
// ---------------------------------------------------------------------------

namespace {

// Starting from a 1 x 1 box, DT_CALCRECT makes DrawText stretch the box to the text's extent
// without drawing, so Right - Left is the text width.
int MeasureWidth(HDC dc, std::string_view text, unsigned flags) {
  TRect r{0, 0, 1, 1};
  DrawText(dc, text, r, flags | DT_CALCRECT);
  return r.Right - r.Left;
}

}  // namespace

void DrawDisabledText(TCanvas* Canvas, const TRect& Rect, std::string_view Text, unsigned Flags) {
  TRect r = Rect;
  OffsetRect(r, 1, 1);
  Canvas->Font()->SetColor(clWhite);
  DrawText(Canvas->Handle(), Text, r, Flags);
  OffsetRect(r, -1, -1);
  Canvas->Font()->SetColor(clGray);
  DrawText(Canvas->Handle(), Text, r, Flags);
}

void DrawAccelText(TCanvas* Canvas, std::string_view Text, const TRect& Rect, unsigned Flags, TColor AccelColour) {
  size_t amp = Text.find('&');
  HDC dc = Canvas->Handle();
  SetTextColor(dc, ColorToRGB(Canvas->Font()->Color()));
  if (amp == std::string_view::npos) {
    TRect r = Rect;
    DrawText(dc, Text, r, Flags);
    return;
  }
  TRect r = Rect;
  DrawText(dc, Text, r, Flags | DT_CALCRECT);
  // The measured box is widened by two pixels before it is aligned inside Rect.
  r.Right += 2;
  if (Flags & DT_CENTER) {
    int d = Rect.Right - r.Right;
    // C++ division truncates toward zero, so a negative gap is rounded by hand: d = 5 moves 2, d =
    // -5 moves -((5 + 1) / 2) = -3, the floor of -2.5.
    OffsetRect(r, d >= 0 ? d / 2 : -((-d + 1) / 2), 0);  // halved, rounded down
    // The box is already placed, so the alignment flag is cleared and each piece is drawn
    // left-aligned from r.Left.
    Flags &= ~DT_CENTER;
  } else if (Flags & DT_RIGHT) {
    OffsetRect(r, Rect.Right - r.Right, 0);
    Flags &= ~DT_RIGHT;
  }
  if (amp > 0) {
    std::string_view head = Text.substr(0, amp);
    TRect piece = r;
    DrawText(dc, head, piece, Flags);
    // Moves the start past the head so the accelerator is drawn right after it.
    r.Left += MeasureWidth(dc, head, Flags);
  }
  size_t at = amp + 1;
  if (at >= Text.size()) return;  // a trailing "&": nothing follows to draw
  // Takes the whole UTF-8 character that starts after the "&", so a multibyte accelerator is never
  // split.
  std::string_view accel = Text.substr(at, Utf8CharLength(Text, at));
  TColor saved = Canvas->Font()->Color();
  Canvas->Font()->SetColor(AccelColour);
  dc = Canvas->Handle();
  // The accelerator character is shown as it is, even when it is a second "&".
  TRect piece = r;
  DrawText(dc, accel, piece, Flags | DT_NOPREFIX);
  // With DT_NOPREFIX, a "&&" measures and draws its second "&" as a plain character.
  r.Left += MeasureWidth(dc, accel, Flags | DT_NOPREFIX);
  Canvas->Font()->SetColor(saved);
  dc = Canvas->Handle();
  std::string_view rest = Text.substr(at + accel.size());
  if (!rest.empty()) {
    piece = r;
    // The rest is drawn with the caller's flags, without DT_NOPREFIX, in the restored font colour.
    DrawText(dc, rest, piece, Flags);
  }
}

// ---------------------------------------------------------------------------
// Colour names and the theme map
// ---------------------------------------------------------------------------

TColourEntry ColourNames[ColourNameCount] = {
    {static_cast<TColor>(0x009C9C9D), "cl1"},
    {static_cast<TColor>(0x00A9A9A9), "cl2"},
    {static_cast<TColor>(0x00B6B6B6), "clPaper"},
    {static_cast<TColor>(0x00CFCFCF), "cl3"},
    {static_cast<TColor>(0x00DFDFDF), "clGrid"},
    {static_cast<TColor>(0x00EFEFEF), "clEdit"},
    {static_cast<TColor>(0x00000000), "clOther"},
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clScrollBar, "clScrollBar"},
    {clBackground, "clBackground"},
    {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"},
    {clMenu, "clMenu"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clMenuText, "clMenuText"},
    {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"},
    {clActiveBorder, "clActiveBorder"},
    {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"},
    {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"},
    {clNone, "clNone"},
};

// Each design grey points at the ColourNames entry with the same value, for example 0x00CFCFCF at
// index 3, "cl3"; the six indices cover entries 0 to 5.
const TThemePair ThemeMap[6] = {
    {static_cast<TColor>(0x009C9C9D), 0}, {static_cast<TColor>(0x00A9A9A9), 1},
    {static_cast<TColor>(0x00B6B6B6), 2}, {static_cast<TColor>(0x00CFCFCF), 3},
    {static_cast<TColor>(0x00DFDFDF), 4}, {static_cast<TColor>(0x00EFEFEF), 5},
};

// The first entry whose name matches wins; Value is written only on a match.
bool FindColourName(const std::string& Name, TColor& Value, std::span<const TColourEntry> Table) {
  for (const TColourEntry& e : Table)
    if (CompareText(e.Name, Name) == 0) {
      Value = e.Value;
      return true;
    }
  return false;
}

bool FindColourName(const std::string& Name, TColor& Value) { return FindColourName(Name, Value, ColourNames); }

TColor ColourFromName(const std::string& Name) {
  TColor v;
  if (FindColourName(Name, v)) return v;
  // Text that is not a table name is read as a number.
  return StrToInt(Name);
}

// Because ColourNames is writable, the result is the entry's current value. A colour not in
// ThemeMap comes back unchanged, and since the six greys differ, at most one pair matches.
TColor MapThemeColour(TColor Colour) {
  TColor result = Colour;
  for (const TThemePair& p : ThemeMap)
    if (Colour == p.Grey) result = ColourNames[p.Index].Value;
  return result;
}

// ---------------------------------------------------------------------------
// The image bank and the shared bitmaps
// ---------------------------------------------------------------------------

TMesaj* ImageBank = nullptr;
TBitmap* EmptyBitmap = nullptr;
TBitmap* DotPattern = nullptr;
bool HighColour = false;
TBitmap* ButtonFaceBitmap = nullptr;
TBitmap* IconFaceBitmap = nullptr;

namespace {

TBitmap* BankPicture(TImage* TMesaj::*field) {
  // Gives EmptyBitmap when the bank does not exist or the picture field is unset. Before startup
  // and after shutdown, EmptyBitmap itself is null.
  if (!ImageBank || !(ImageBank->*field)) return EmptyBitmap;
  return (ImageBank->*field)->Picture()->Bitmap();
}

}  // namespace

void GGlobalsStartup() {
  EmptyBitmap = new TBitmap();
  DotPattern = new TBitmap();
  DotPattern->SetSize(8, 8);
  TCanvas* c = DotPattern->Canvas();
  // i = 1, 3, 5, 7: one vertical and one horizontal line at each odd coordinate across the full 8
  // pixels.
  for (int i = 1; i <= 7; i += 2) {
    c->MoveTo(i, 0);
    c->LineTo(i, 8);
    c->MoveTo(0, i);
    c->LineTo(8, i);
  }
  HighColour = Screen->ColorDepth() > 8;
  ImageBank = CreateForm<TMesaj>(nullptr);
  // Both cached bitmaps belong to the bank's images, so they live only as long as ImageBank.
  ButtonFaceBitmap = ImageBank->ButtonFace->Picture()->Bitmap();
  IconFaceBitmap = ImageBank->IconFace->Picture()->Bitmap();
}

void GGlobalsShutdown() {
  delete DotPattern;
  DotPattern = nullptr;
  delete EmptyBitmap;
  EmptyBitmap = nullptr;
  // Deleting the bank frees the bitmaps behind ButtonFaceBitmap and IconFaceBitmap, so they are
  // nulled with it.
  delete ImageBank;
  ImageBank = nullptr;
  ButtonFaceBitmap = nullptr;
  IconFaceBitmap = nullptr;
}

TBitmap* DialogIcon(TMsgDlgType DlgType) {
  switch (DlgType) {
    case mtWarning: return BankPicture(&TMesaj::Warning);
    case mtError: return BankPicture(&TMesaj::Error);
    case mtInformation: return BankPicture(&TMesaj::Information);
    case mtConfirmation: return BankPicture(&TMesaj::Confirmation);
    // Any other dialog type has no picture.
    default: return EmptyBitmap;
  }
}

TBitmap* StateGlyph(int Index) {
  // Index 4, for example, gives Check and index 15 gives Pag.
  static TImage* TMesaj::*const pictures[16] = {
      &TMesaj::Permis,    &TMesaj::Interzis,     &TMesaj::Surub,     &TMesaj::Linii,
      &TMesaj::Check,     &TMesaj::Radio,        &TMesaj::Anulat,    &TMesaj::GrupX,
      &TMesaj::Grup0,     &TMesaj::crescator,    &TMesaj::descrescator, &TMesaj::ToolbVert,
      &TMesaj::ToolbOriz, &TMesaj::EscapeImg,    &TMesaj::SCLogo,    &TMesaj::Pag};
  // An index outside 0 to 15 gives EmptyBitmap.
  if (Index < 0 || Index >= 16) return EmptyBitmap;
  return BankPicture(pictures[Index]);
}

TBitmap* KindGlyph(TMButtonKind Kind) {
  switch (Kind) {
    case mkAdd: return BankPicture(&TMesaj::Add);
    case mkDelete: return BankPicture(&TMesaj::Delete);
    case mkRecord: return BankPicture(&TMesaj::Jurnal);
    case mkView: return BankPicture(&TMesaj::Vizual);
    case mkPrint: return BankPicture(&TMesaj::Print);
    // OK and Yes share one picture, as do Cancel and Abort.
    case mkOK:
    case mkYes: return BankPicture(&TMesaj::OK);
    case mkCancel:
    case mkAbort: return BankPicture(&TMesaj::Cancel);
    case mkHelp: return BankPicture(&TMesaj::Help);
    case mkNo: return BankPicture(&TMesaj::Nu);
    case mkClose: return BankPicture(&TMesaj::Exit);
    case mkRetry: return BankPicture(&TMesaj::Retry);
    case mkIgnore: return BankPicture(&TMesaj::PrnSetup);
    case mkAll: return BankPicture(&TMesaj::Avansat);
    case mkEdit: return BankPicture(&TMesaj::Edit);
    case mkAnalitic: return BankPicture(&TMesaj::Analitic);
    case mkDetalii: return BankPicture(&TMesaj::Detalii);
    case mkSave: return BankPicture(&TMesaj::Save);
    case mkUnelte: return BankPicture(&TMesaj::BUnelte);
    case mkConfig: return BankPicture(&TMesaj::Config);
    case mkBigExit: return BankPicture(&TMesaj::BigExit);
    // Kinds without a case, such as the navigation kinds and mkCustom, give EmptyBitmap.
    default: return EmptyBitmap;
  }
}
