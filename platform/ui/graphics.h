#pragma once
// Drawing: colours with the classic system colour scheme, fonts, brushes,
// pens, the canvas, bitmaps, and the platform's text drawing (DrawText with
// its DT_ flags, text metrics). Everything draws onto device contexts that
// the backend makes; no Qt type appears here.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/rtl/classes.h"
#include "platform/ui/types.h"

class TBitmap;
class TCanvas;

// ---------------------------------------------------------------------------
// Colours: $00BBGGRR for an RGB colour, $80000000 + index for a system colour.
// ---------------------------------------------------------------------------
using TColor = int32_t;

constexpr TColor RGB(int R, int G, int B) {
  return static_cast<TColor>((static_cast<uint32_t>(B & 0xFF) << 16) | (static_cast<uint32_t>(G & 0xFF) << 8) |
                             static_cast<uint32_t>(R & 0xFF));
}
constexpr int GetRValue(TColor C) { return C & 0xFF; }
constexpr int GetGValue(TColor C) { return (C >> 8) & 0xFF; }
constexpr int GetBValue(TColor C) { return (C >> 16) & 0xFF; }

// System colour indices.
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
constexpr int SYSCOLOR_COUNT = 25;

constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
constexpr TColor clScrollBar = clSystemColor | COLOR_SCROLLBAR;
constexpr TColor clBackground = clSystemColor | COLOR_BACKGROUND;
constexpr TColor clActiveCaption = clSystemColor | COLOR_ACTIVECAPTION;
constexpr TColor clInactiveCaption = clSystemColor | COLOR_INACTIVECAPTION;
constexpr TColor clMenu = clSystemColor | COLOR_MENU;
constexpr TColor clWindow = clSystemColor | COLOR_WINDOW;
constexpr TColor clWindowFrame = clSystemColor | COLOR_WINDOWFRAME;
constexpr TColor clMenuText = clSystemColor | COLOR_MENUTEXT;
constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;
constexpr TColor clCaptionText = clSystemColor | COLOR_CAPTIONTEXT;
constexpr TColor clActiveBorder = clSystemColor | COLOR_ACTIVEBORDER;
constexpr TColor clInactiveBorder = clSystemColor | COLOR_INACTIVEBORDER;
constexpr TColor clAppWorkSpace = clSystemColor | COLOR_APPWORKSPACE;
constexpr TColor clHighlight = clSystemColor | COLOR_HIGHLIGHT;
constexpr TColor clHighlightText = clSystemColor | COLOR_HIGHLIGHTTEXT;
constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
constexpr TColor clBtnShadow = clSystemColor | COLOR_BTNSHADOW;
constexpr TColor clGrayText = clSystemColor | COLOR_GRAYTEXT;
constexpr TColor clBtnText = clSystemColor | COLOR_BTNTEXT;
constexpr TColor clInactiveCaptionText = clSystemColor | COLOR_INACTIVECAPTIONTEXT;
constexpr TColor clBtnHighlight = clSystemColor | COLOR_BTNHIGHLIGHT;
constexpr TColor cl3DDkShadow = clSystemColor | COLOR_3DDKSHADOW;
constexpr TColor cl3DLight = clSystemColor | COLOR_3DLIGHT;
constexpr TColor clInfoText = clSystemColor | COLOR_INFOTEXT;
constexpr TColor clInfoBk = clSystemColor | COLOR_INFOBK;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clLtGray = 0xC0C0C0;
constexpr TColor clDkGray = 0x808080;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// The RGB value of a colour: system colours are looked up in the current scheme.
TColor ColorToRGB(TColor Color);
// The current scheme starts as the classic one (button face 192,192,192).
TColor GetSysColor(int Index);
// Changes one colour of the scheme (tests and themes); RGB only.
void SetSysColor(int Index, TColor RGBValue);
// Back to the classic scheme.
void ResetSysColors();

// The standard colour identifiers (clBlack ... clNone) and their values.
bool IdentToColor(std::string_view Ident, TColor& Color);
std::optional<std::string> ColorToIdent(TColor Color);
// A colour property of a layout (TClassBuilder::IntIdent): a number, or the
// name of a colour (clBtnFace).
std::optional<int64_t> ColorPropertyIdent(const std::string& Ident);
std::optional<std::string> ColorPropertyName(int64_t Value);

// ---------------------------------------------------------------------------
// Fonts, brushes, pens
// ---------------------------------------------------------------------------

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;
extern const TEnumName<TFontStyle> kFontStyleNames[4];

using TFontCharset = uint8_t;
constexpr TFontCharset ANSI_CHARSET = 0;
constexpr TFontCharset DEFAULT_CHARSET = 1;
constexpr TFontCharset SYMBOL_CHARSET = 2;
constexpr TFontCharset EASTEUROPE_CHARSET = 238;
constexpr TFontCharset OEM_CHARSET = 255;

enum TFontPitch { fpDefault, fpVariable, fpFixed };

// Base of fonts, brushes and pens: OnChange fires when a write actually changes the object.
class TGraphicsObject : public TPersistent {
  DC_CLASS(TGraphicsObject, TPersistent)

 public:
  TNotifyEvent OnChange;

 protected:
  virtual void Changed();
};

// A font. Height < 0 is the character height in pixels (the em size);
// Height > 0 is the cell height; Size is in points at PixelsPerInch.
// The backend maps the classic face names onto the installed fonts.
class TFont : public TGraphicsObject {
  DC_CLASS(TFont, TGraphicsObject)

 public:
  TFont();
  const std::string& Name() const { return name_; }
  void SetName(const std::string& Value);
  int Height() const { return height_; }
  void SetHeight(int Value);
  int Size() const;
  void SetSize(int Value);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles Value);
  TColor Color() const { return color_; }
  void SetColor(TColor Value);
  TFontCharset Charset() const { return charset_; }
  void SetCharset(TFontCharset Value);
  TFontPitch Pitch() const { return pitch_; }
  void SetPitch(TFontPitch Value);
  int PixelsPerInch() const { return ppi_; }
  void SetPixelsPerInch(int Value) { ppi_ = Value; }
  // Fonts with equal name, height, style, charset and pitch share one
  // handle; the colour is not part of it.
  uintptr_t Handle() const;

  void Assign(TPersistent* Source) override;

 private:
  static void Publish(TClassBuilder<TFont>& c);
  std::string name_ = "MS Sans Serif";
  int height_ = -11;
  TFontStyles style_;
  TColor color_ = clWindowText;
  TFontCharset charset_ = DEFAULT_CHARSET;
  TFontPitch pitch_ = fpDefault;
  int ppi_;
};

enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

// A brush: solid, clear, hatched, or a bitmap pattern (Bitmap set, not owned),
// which tiles from the device origin.
class TBrush : public TGraphicsObject {
  DC_CLASS(TBrush, TGraphicsObject)

 public:
  TColor Color() const { return color_; }
  // Setting a colour makes a clear brush solid again.
  void SetColor(TColor Value);
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle Value);
  TBitmap* Bitmap() const { return bitmap_; }
  void SetBitmap(TBitmap* Value);
  void Assign(TPersistent* Source) override;

 private:
  static void Publish(TClassBuilder<TBrush>& c);
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
  TBitmap* bitmap_ = nullptr;
};

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode { pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmXor };

class TPen : public TGraphicsObject {
  DC_CLASS(TPen, TGraphicsObject)

 public:
  TColor Color() const { return color_; }
  void SetColor(TColor Value);
  int Width() const { return width_; }
  void SetWidth(int Value);
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle Value);
  TPenMode Mode() const { return mode_; }
  void SetMode(TPenMode Value);
  void Assign(TPersistent* Source) override;

 private:
  static void Publish(TClassBuilder<TPen>& c);
  TColor color_ = clBlack;
  int width_ = 1;
  TPenStyle style_ = psSolid;
  TPenMode mode_ = pmCopy;
};

// ---------------------------------------------------------------------------
// Text metrics and DrawText
// ---------------------------------------------------------------------------

struct TTextMetric {
  int tmHeight = 0;
  int tmAscent = 0;
  int tmDescent = 0;
  int tmInternalLeading = 0;
  int tmExternalLeading = 0;
  int tmAveCharWidth = 0;
  int tmMaxCharWidth = 0;
  int tmWeight = 400;
  int tmOverhang = 0;
  uint8_t tmItalic = 0;
  uint8_t tmUnderlined = 0;
  uint8_t tmStruckOut = 0;
  uint8_t tmCharSet = 0;
};

struct TSize {
  int cx = 0;
  int cy = 0;
};

constexpr unsigned DT_TOP = 0x0000;
constexpr unsigned DT_LEFT = 0x0000;
constexpr unsigned DT_CENTER = 0x0001;
constexpr unsigned DT_RIGHT = 0x0002;
constexpr unsigned DT_VCENTER = 0x0004;
constexpr unsigned DT_BOTTOM = 0x0008;
constexpr unsigned DT_WORDBREAK = 0x0010;
constexpr unsigned DT_SINGLELINE = 0x0020;
constexpr unsigned DT_EXPANDTABS = 0x0040;
constexpr unsigned DT_TABSTOP = 0x0080;
constexpr unsigned DT_NOCLIP = 0x0100;
constexpr unsigned DT_EXTERNALLEADING = 0x0200;
constexpr unsigned DT_CALCRECT = 0x0400;
constexpr unsigned DT_NOPREFIX = 0x0800;
constexpr unsigned DT_INTERNAL = 0x1000;
constexpr unsigned DT_EDITCONTROL = 0x2000;
constexpr unsigned DT_END_ELLIPSIS = 0x8000;

// Draws (or with DT_CALCRECT measures) Text in Rect with the context's font,
// text colour and background mode. Lines break at CR, LF and CRLF (not with
// DT_SINGLELINE) and, with DT_WORDBREAK, between words to fit Rect's width.
// "&x" draws x underlined and "&&" one "&" unless DT_NOPREFIX. DT_CALCRECT
// keeps Rect's left and top and sets its right and bottom to the text's
// extent, drawing nothing. Returns the height of the text.
int DrawText(HDC DC, std::string_view Text, TRect& Rect, unsigned Format);
// The same with a count of bytes (-1: up to the terminating zero).
int DrawText(HDC DC, const char* Text, int Count, TRect* Rect, unsigned Format);
// Sets the colour of text drawn on the context; returns the previous one.
TColor SetTextColor(HDC DC, TColor Color);
TColor GetTextColor(HDC DC);
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
int SetBkMode(HDC DC, int Mode);
TColor SetBkColor(HDC DC, TColor Color);
bool GetTextMetrics(HDC DC, TTextMetric& TM);
// Device capabilities: BITSPIXEL of a screen context is the screen's colour depth.
constexpr int PLANES = 14;
constexpr int BITSPIXEL = 12;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
int GetDeviceCaps(HDC DC, int Index);
// A context for the whole screen (Window nullptr) or a window; give it back with ReleaseDC.
HDC GetDC(HWND Window);
int ReleaseDC(HWND Window, HDC DC);

// ---------------------------------------------------------------------------
// Canvas
// ---------------------------------------------------------------------------

enum TCopyMode { cmSrcCopy, cmSrcInvert, cmSrcAnd, cmSrcPaint, cmBlackness, cmWhiteness };

// Drawing surface of a control or a bitmap. Coordinates are the owner's
// client coordinates. The font, brush and pen are selected into the device
// context whenever the context is used.
class TCanvas : public TPersistent {
  DC_CLASS(TCanvas, TPersistent)

 public:
  TCanvas();
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TFont* Font() const { return font_.get(); }
  void SetFont(TFont* Value) { font_->Assign(Value); }
  TBrush* Brush() const { return brush_.get(); }
  void SetBrush(TBrush* Value) { brush_->Assign(Value); }
  TPen* Pen() const { return pen_.get(); }
  void SetPen(TPen* Value) { pen_->Assign(Value); }
  TCopyMode CopyMode() const { return copy_mode_; }
  void SetCopyMode(TCopyMode Value) { copy_mode_ = Value; }
  TPoint PenPos() const { return pen_pos_; }
  void SetPenPos(TPoint Value) { pen_pos_ = Value; }

  void MoveTo(int X, int Y);
  // A line from the pen position to (X, Y), the end point excluded.
  void LineTo(int X, int Y);
  void Polyline(std::span<const TPoint> Points);
  void Polygon(std::span<const TPoint> Points);
  // Fills Rect with the brush (Right and Bottom excluded).
  void FillRect(const TRect& Rect);
  // A one-pixel frame in the brush colour.
  void FrameRect(const TRect& Rect);
  // Outline with the pen, inside filled with the brush.
  void Rectangle(int X1, int Y1, int X2, int Y2);
  void Rectangle(const TRect& Rect) { Rectangle(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom); }
  void Ellipse(int X1, int Y1, int X2, int Y2);
  void DrawFocusRect(const TRect& Rect);

  void TextOut(int X, int Y, std::string_view Text);
  // Text at (X, Y), clipped to Rect; with a solid brush Rect is filled first.
  void TextRect(const TRect& Rect, int X, int Y, std::string_view Text);
  int TextWidth(std::string_view Text);
  int TextHeight(std::string_view Text);
  TSize TextExtent(std::string_view Text);

  TColor Pixels(int X, int Y);
  void SetPixels(int X, int Y, TColor Color);

  void Draw(int X, int Y, TBitmap* Graphic);
  void StretchDraw(const TRect& Rect, TBitmap* Graphic);
  void CopyRect(const TRect& Dest, TCanvas* Source, const TRect& SourceRect);
  // Copies SourceRect of Source onto Dest (scaled when sizes differ); pixels
  // of TransparentColor show the brush instead.
  void BrushCopy(const TRect& Dest, TBitmap* Source, const TRect& SourceRect, TColor TransparentColor);

  // The visible part of the surface, in the canvas's coordinates.
  TRect ClipRect();
  // The device context with the current font, brush and pen selected.
  HDC Handle();
  // Attaches the canvas to a context made elsewhere (nullptr detaches).
  void SetHandle(HDC Value);
  bool HandleAllocated() const { return dc_ != nullptr; }

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  // Canvases that make their context on demand (controls, bitmaps) do it here.
  virtual void CreateHandle() {}
  // Called when the canvas is about to draw; controls refresh their origin here.
  virtual void PrepareHandle() {}
  // Takes a context the canvas owns (freed when replaced).
  void AdoptHandle(HDC Value);
  HDC RawHandle() const { return dc_; }
  void Changing();
  void Changed();

 private:
  HDC Ready();  // CreateHandle if needed, select font/brush/pen
  std::unique_ptr<TFont> font_;
  std::unique_ptr<TBrush> brush_;
  std::unique_ptr<TPen> pen_;
  TCopyMode copy_mode_ = cmSrcCopy;
  TPoint pen_pos_;
  HDC dc_ = nullptr;
  bool owns_dc_ = false;
  // What was last selected into which context: reselected when changed.
  HDC synced_ = nullptr;
  bool font_dirty_ = true;
  bool brush_dirty_ = true;
  bool pen_dirty_ = true;
};

// ---------------------------------------------------------------------------
// Bitmaps
// ---------------------------------------------------------------------------

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};

struct TBitmapImage;

// Lends a device context made elsewhere to Canvas for a scope: the canvas
// draws on DC until the scope ends, however it ends (a paint that raises too).
class TCanvasHandleScope {
 public:
  TCanvasHandleScope(TCanvas* Canvas, HDC DC) : canvas_(Canvas) { canvas_->SetHandle(DC); }
  ~TCanvasHandleScope() { canvas_->SetHandle(nullptr); }
  TCanvasHandleScope(const TCanvasHandleScope&) = delete;
  TCanvasHandleScope& operator=(const TCanvasHandleScope&) = delete;

 private:
  TCanvas* canvas_;
};

// A bitmap. Colours are kept exactly (true colour) whatever PixelFormat
// says; PixelFormat reports the depth the picture was loaded with or set to.
// A bitmap made larger is filled with white.
class TBitmap : public TPersistent {
  DC_CLASS(TBitmap, TPersistent)

 public:
  TBitmap();
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const;
  int Height() const;
  void SetWidth(int Value);
  void SetHeight(int Value);
  void SetSize(int AWidth, int AHeight);
  bool Empty() const;
  TPixelFormat PixelFormat() const { return pixel_format_; }
  void SetPixelFormat(TPixelFormat Value) { pixel_format_ = Value; }
  TCanvas* Canvas();

  // The RGB colour of a pixel (clNone outside the picture) and its writer.
  TColor Pixel(int X, int Y) const;
  void SetPixel(int X, int Y, TColor Color);

  void Assign(TPersistent* Source) override;
  // A bitmap resource compiled in (resources/bitmaps/NAME.bmp); raises
  // EResNotFound "Resource %s not found" when there is none.
  void LoadFromResourceName(std::string_view ResName);
  // The bytes of a BMP file (any format the backend reads); raises
  // EInvalidGraphic "Bitmap image is not valid" when they are not one.
  void LoadFromBytes(std::string_view Bytes);
  void LoadFromFile(const std::string& FileName);
  // Writes a BMP (or PNG when the name ends in .png).
  void SaveToFile(const std::string& FileName) const;
  // The picture as BMP file bytes.
  std::string SaveToBytes() const;

  TNotifyEvent OnChange;

  // Backend access.
  TBitmapImage* Image() const { return image_.get(); }
  void ImageChanged();

 private:
  std::unique_ptr<TBitmapImage> image_;
  std::unique_ptr<TCanvas> canvas_;
  TPixelFormat pixel_format_ = pfDevice;
};
