// Device contexts of the window-API stand-ins and DrawText.
#include <algorithm>
#include <cstring>

#include "platform/rtl/sysutils.h"
#include "platform/ui/forms.h"
#include "platform/ui/painter.h"

// ---------------------------------------------------------------------------
// Device contexts and DrawText
// ---------------------------------------------------------------------------

namespace {

// Height of one text line: ascent plus descent, plus the font's leading when DT_EXTERNALLEADING is
// set. A negative leading adds nothing. DrawText uses this both as the step between lines and for
// the calculated height.
int LineHeight(const TDeviceContext* DC, unsigned Format) {
  const TFontInfo& fi = uipaint::FontInfo(DC->Font);
  int h = fi.Ascent + fi.Descent;
  if (Format & DT_EXTERNALLEADING) h += std::max(0, fi.Leading);
  return h;
}

// One line of DrawText: the characters shown and the one to underline.
struct TextLine {
  std::string Text;
  int Underline = -1;  // byte offset into Text of the underlined character
  // Pixel width from LineWidth, with tabs expanded when the format asks for it. It drives
  // alignment, the opaque background fill and the DT_CALCRECT width.
  int Width = 0;
};

// Width of a line, tabs expanded to stops of eight average characters.
int LineWidth(const TFontFace* Face, std::string_view s, unsigned Format) {
  // Without DT_EXPANDTABS, a tab is measured by TextWidth like any other character.
  if (!(Format & DT_EXPANDTABS) || s.find('\t') == std::string_view::npos) return uipaint::TextWidth(Face, s);
  // Tab stop spacing is at least one pixel, so the division below never divides by zero.
  int tab = std::max(1, 8 * uipaint::FontInfo(Face).AverageCharWidth);
  int x = 0;
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\t') continue;
    x += uipaint::TextWidth(Face, s.substr(run, i - run));
    run = i + 1;
    // Jumps to the next stop strictly after x, so a tab always advances. With tab 56, x of 56 goes
    // to 112 and x of 10 goes to 56.
    x = (x / tab + 1) * tab;
  }
  return x + uipaint::TextWidth(Face, s.substr(run));
}

// Builds the lines to draw. It strips prefix "&" characters and marks the following character,
// splits at hard line breaks, then, with DT_WORDBREAK, wraps each hard line greedily at spaces to
// Width. Each line carries its own measured width.
std::vector<TextLine> LayoutText(const TDeviceContext* DC, std::string_view src, int Width, unsigned Format) {
  // Prefix handling first: characters shown, and which one is underlined
  // (marked at its first byte).
  std::string shown;
  // One flag per byte of shown, so offsets into shown index it directly.
  std::vector<bool> under;
  for (size_t i = 0; i < src.size(); ++i) {
    if (src[i] == '&' && !(Format & DT_NOPREFIX)) {
      if (i + 1 >= src.size()) break;  // a lone trailing "&" shows nothing
      ++i;
      // Copies the whole UTF-8 character after the "&" so a multibyte character is never split.
      // Only its first byte is flagged.
      size_t n = Utf8CharLength(src, i);
      shown.append(src.substr(i, n));
      // "&&" shows a single "&" and underlines nothing.
      under.push_back(src[i] != '&');
      under.insert(under.end(), n - 1, false);
      i += n - 1;
      continue;
    }
    shown += src[i];
    under.push_back(false);
  }
  // Hard lines.
  std::vector<std::pair<size_t, size_t>> hard;  // start, length in `shown`
  if (Format & DT_SINGLELINE) {
    hard.push_back({0, shown.size()});
  } else {
    size_t start = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i] == '\r' || shown[i] == '\n') {
        hard.push_back({start, i - start});
        // CR LF counts as one break, while a lone CR or LF each end a line. So "a\n\nb" gives
        // three lines, the middle one empty.
        if (shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') ++i;
        start = i + 1;
      }
    }
    // The last piece is always added. Empty text therefore yields one empty line, and text ending
    // in a break ends with an empty line.
    hard.push_back({start, shown.size() - start});
  }
  std::vector<TextLine> out;
  auto addLine = [&](size_t s, size_t n) {
    TextLine l;
    l.Text = shown.substr(s, n);
    // Only the first flagged byte in the line is underlined.
    for (size_t k = 0; k < n; ++k)
      if (under[s + k]) {
        l.Underline = static_cast<int>(k);
        break;
      }
    l.Width = LineWidth(DC->Font, l.Text, Format);
    out.push_back(std::move(l));
  };
  const std::string_view text = shown;
  // DT_SINGLELINE overrides DT_WORDBREAK: a single line is never wrapped.
  bool wrap = (Format & DT_WORDBREAK) && !(Format & DT_SINGLELINE);
  for (auto [s, n] : hard) {
    if (!wrap) {
      addLine(s, n);
      continue;
    }
    // Greedy word wrap: break after the last space that keeps the line within Width.
    size_t pos = s, end = s + n;
    // An empty hard line still gets a line, so blank lines keep their height.
    if (n == 0) {
      addLine(s, 0);
      continue;
    }
    // Example: Width 50, with words "ab", "cd" and "ef" each 20 wide and a space 5 wide. "ab cd"
    // measures 45 but "ab cd ef" measures 70, so the first line is "ab cd" and "ef" starts the
    // next line.
    while (pos < end) {
      size_t lineEnd = pos;
      bool broken = false;  // a break point was found on this line
      size_t i = pos;
      while (i < end) {
        // next word end
        size_t j = i;
        while (j < end && text[j] != ' ') ++j;
        // Measures from the line start through the end of this word, including the spaces between
        // earlier words.
        int w = LineWidth(DC->Font, text.substr(pos, j - pos), Format);
        // This word would overflow a line that already holds a word, so the line ends before it.
        if (w > Width && broken) break;
        lineEnd = j;
        broken = true;
        // spaces after the word
        while (j < end && text[j] == ' ') ++j;
        i = j;
        // The first word of a line is kept even when it alone exceeds Width; words are never
        // split.
        if (w > Width) break;  // a single word wider than the line stands alone
      }
      // Guard that moves the loop forward by at least one byte.
      if (lineEnd <= pos) lineEnd = std::min(end, pos + 1);
      // trailing spaces of the line are not shown
      size_t shownEnd = lineEnd;
      while (shownEnd > pos && text[shownEnd - 1] == ' ') --shownEnd;
      addLine(pos, shownEnd - pos);
      pos = lineEnd;
      while (pos < end && text[pos] == ' ') ++pos;
    }
  }
  return out;
}

// Draws one laid-out line with its top at y and the glyphs on the baseline y + ascent. The
// underlined character is drawn with the underlined face between the runs before and after it.
void DrawLine(TPainter& p, const TDeviceContext* DC, int x, int y, const TextLine& l, unsigned Format) {
  const TFontInfo& fi = uipaint::FontInfo(DC->Font);
  int h = fi.Ascent + fi.Descent;
  // In OPAQUE mode the line's box is filled with the background colour before the glyphs are
  // drawn; an empty line fills nothing.
  if (DC->BkMode == OPAQUE && l.Width > 0) p.FillRect(Bounds(x, y, l.Width, h), DC->BkColor);
  int base = y + fi.Ascent;
  auto drawRun = [&](int& cx, std::string_view s, bool underline) {
    if (s.empty()) return;
    const TFontFace* face = underline ? uipaint::UnderlinedFace(DC->Font) : DC->Font;
    if ((Format & DT_EXPANDTABS) && s.find('\t') != std::string_view::npos) {
      int tab = std::max(1, 8 * fi.AverageCharWidth);
      size_t run = 0;
      auto flush = [&](size_t stop) {
        std::string_view r = s.substr(run, stop - run);
        p.Text(cx, base, face, DC->TextColor, r);
        cx += uipaint::TextWidth(face, r);
      };
      for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\t') continue;
        flush(i);
        run = i + 1;
        // Tab stops are measured from the line start x, as in LineWidth. Because cx carries over
        // between runs, this holds across the underline split too.
        cx = x + ((cx - x) / tab + 1) * tab;
      }
      flush(s.size());
    } else {
      p.Text(cx, base, face, DC->TextColor, s);
      cx += uipaint::TextWidth(face, s);
    }
  };
  int cx = x;
  const std::string_view t = l.Text;
  if (l.Underline < 0) {
    drawRun(cx, t, false);
  } else {
    // The underlined span is the whole UTF-8 character that starts at the marked byte.
    const size_t u = static_cast<size_t>(l.Underline), n = Utf8CharLength(t, u);
    drawRun(cx, t.substr(0, u), false);
    drawRun(cx, t.substr(u, n), true);
    drawRun(cx, t.substr(u + n), false);
  }
}

}  // namespace

// Lays out Text for the width of R, then either reports the size it needs or draws the lines from
// the top of R downward, each aligned within R. It returns the total height of all lines in both
// cases, and 0 when DC is null.
int DrawText(HDC DC, std::string_view Text, TRect& R, unsigned Format) {
  if (!DC) return 0;
  int lh = LineHeight(DC, Format);
  std::vector<TextLine> lines = LayoutText(DC, Text, R.Width(), Format);
  int maxw = 0;
  for (const auto& l : lines) maxw = std::max(maxw, l.Width);
  int total = lh * static_cast<int>(lines.size());
  if (Format & DT_CALCRECT) {
    // DT_CALCRECT keeps Left and Top, sets Right to the widest line and Bottom to the summed line
    // heights, and draws nothing.
    R.Right = R.Left + maxw;
    R.Bottom = R.Top + total;
    return total;
  }
  TPainter p(DC);
  if (!p.Valid()) return total;
  // Unless DT_NOCLIP is set, drawing is limited to R, so text that overflows it is cut off.
  if (!(Format & DT_NOCLIP)) p.IntersectClip(R);
  int y = R.Top;
  if (Format & DT_SINGLELINE) {
    // Vertical placement applies only to single-line text; multi-line text always starts at R.Top.
    // For example, R of height 30 and a line height of 16 puts the line at R.Top + 7.
    if (Format & DT_VCENTER) y = R.Top + (R.Height() - lh) / 2;
    else if (Format & DT_BOTTOM) y = R.Bottom - lh;
  }
  for (const auto& l : lines) {
    int x = R.Left;
    // Each line is aligned on its own. A centred line wider than R starts left of R.Left.
    if (Format & DT_CENTER) x = R.Left + (R.Width() - l.Width) / 2;
    else if (Format & DT_RIGHT) x = R.Right - l.Width;
    DrawLine(p, DC, x, y, l, Format);
    y += lh;
  }
  // Reports all of R as the touched area, whatever was actually drawn.
  p.Touched(R);
  return total;
}

int DrawText(HDC DC, const char* Text, int Count, TRect* Rect, unsigned Format) {
  if (!Text || !Rect) return 0;
  // A negative Count means Text is measured up to its terminating zero.
  size_t n = Count < 0 ? std::strlen(Text) : static_cast<size_t>(Count);
  return DrawText(DC, std::string_view(Text, n), *Rect, Format);
}

TColor SetTextColor(HDC DC, TColor Color) {
  // Each of these setters returns the previous value. With a null DC they change nothing and
  // return clNone or 0.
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
  const TFontInfo& fi = uipaint::FontInfo(DC->Font);
  TM = {};
  TM.tmAscent = fi.Ascent;
  TM.tmDescent = fi.Descent;
  TM.tmHeight = fi.Ascent + fi.Descent;
  TM.tmExternalLeading = std::max(0, fi.Leading);
  // Internal leading is the part of the line height beyond the font's pixel size, clamped at zero.
  TM.tmInternalLeading = std::max(0, TM.tmHeight - fi.PixelSize);
  TM.tmAveCharWidth = fi.AverageCharWidth;
  TM.tmMaxCharWidth = fi.MaxCharWidth;
  TM.tmWeight = fi.Bold ? 700 : 400;
  TM.tmItalic = fi.Italic;
  TM.tmUnderlined = fi.Underline;
  TM.tmStruckOut = fi.StrikeOut;
  return true;
}

int GetDeviceCaps(HDC DC, int Index) {
  switch (Index) {
    case BITSPIXEL:
      if (DC && DC->Depth > 0) return DC->Depth;
      // The context's own depth wins. Otherwise the screen's depth is used, and 24 when there is
      // no Screen object.
      return Screen ? Screen->ColorDepth() : 24;
    case PLANES: return 1;
    case LOGPIXELSX:
    case LOGPIXELSY: return Screen ? Screen->PixelsPerInch() : 96;
  }
  return 0;
}
