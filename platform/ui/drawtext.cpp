// Device contexts of the window-API stand-ins and DrawText.
#include <QFontMetrics>
#include <algorithm>

#include "platform/ui/forms.h"
#include "platform/ui/uiqt.h"

using uiqt::PainterScope;
using uiqt::ToQColor;
using uiqt::ToQRect;

// ---------------------------------------------------------------------------
// Device contexts and DrawText
// ---------------------------------------------------------------------------

namespace {

QFontMetrics Metrics(const TDeviceContext* DC) {
  uiqt::EnsureGui();
  return QFontMetrics(DC->Font);
}

int LineHeight(const TDeviceContext* DC, unsigned Format) {
  QFontMetrics fm = Metrics(DC);
  int h = fm.ascent() + fm.descent();
  if (Format & DT_EXTERNALLEADING) h += std::max(0, fm.leading());
  return h;
}

// One line of DrawText: the characters shown and the one to underline.
struct TextLine {
  QString Text;
  int Underline = -1;  // index into Text
  int Width = 0;
};

// Width of a line, tabs expanded to stops of eight average characters.
int LineWidth(const QFontMetrics& fm, const QString& s, unsigned Format) {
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
  QString src = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
  // Prefix handling first: characters shown, and which one is underlined.
  QString shown;
  std::vector<bool> under;
  for (qsizetype i = 0; i < src.size(); ++i) {
    QChar ch = src[i];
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
  if (Format & DT_SINGLELINE) {
    hard.push_back({0, shown.size()});
  } else {
    qsizetype start = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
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
    for (qsizetype k = 0; k < n; ++k)
      if (under[static_cast<size_t>(s + k)]) {
        l.Underline = static_cast<int>(k);
        break;
      }
    l.Width = LineWidth(fm, l.Text, Format);
    out.push_back(std::move(l));
  };
  bool wrap = (Format & DT_WORDBREAK) && !(Format & DT_SINGLELINE);
  for (auto [s, n] : hard) {
    if (!wrap) {
      addLine(s, n);
      continue;
    }
    // Greedy word wrap: break after the last space that keeps the line within Width.
    qsizetype pos = s, end = s + n;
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
        int w = LineWidth(fm, shown.mid(pos, j - pos), Format);
        if (w > Width && lastBreak >= 0) break;
        lineEnd = j;
        lastBreak = j;
        // spaces after the word
        while (j < end && shown[j] == QChar(' ')) ++j;
        i = j;
        if (w > Width) break;  // a single word wider than the line stands alone
      }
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
  if (DC->BkMode == OPAQUE && l.Width > 0) p.fillRect(QRect(x, y, l.Width, h), ToQColor(DC->BkColor));
  p.setPen(ToQColor(DC->TextColor));
  int base = y + fm.ascent();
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
  int lh = LineHeight(DC, Format);
  std::vector<TextLine> lines = LayoutText(DC, Text, R.Width(), Format);
  int maxw = 0;
  for (const auto& l : lines) maxw = std::max(maxw, l.Width);
  int total = lh * static_cast<int>(lines.size());
  if (Format & DT_CALCRECT) {
    R.Right = R.Left + maxw;
    R.Bottom = R.Top + total;
    return total;
  }
  PainterScope p(DC);
  if (!p.Valid()) return total;
  if (!(Format & DT_NOCLIP)) p->setClipRect(ToQRect(R), Qt::IntersectClip);
  int y = R.Top;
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
  p.Touched(ToQRect(R));
  return total;
}

int DrawText(HDC DC, const char* Text, int Count, TRect* Rect, unsigned Format) {
  if (!Text || !Rect) return 0;
  size_t n = Count < 0 ? std::strlen(Text) : static_cast<size_t>(Count);
  return DrawText(DC, std::string_view(Text, n), *Rect, Format);
}

TColor SetTextColor(HDC DC, TColor Color) {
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
  TM.tmInternalLeading = std::max(0, TM.tmHeight - DC->Font.pixelSize());
  TM.tmAveCharWidth = fm.averageCharWidth();
  TM.tmMaxCharWidth = fm.maxWidth();
  TM.tmWeight = DC->Font.bold() ? 700 : 400;
  TM.tmItalic = DC->Font.italic();
  TM.tmUnderlined = DC->Font.underline();
  TM.tmStruckOut = DC->Font.strikeOut();
  return true;
}

int GetDeviceCaps(HDC DC, int Index) {
  switch (Index) {
    case BITSPIXEL:
      if (DC && DC->Depth > 0) return DC->Depth;
      return Screen ? Screen->ColorDepth() : 24;
    case PLANES: return 1;
    case LOGPIXELSX:
    case LOGPIXELSY: return Screen ? Screen->PixelsPerInch() : 96;
  }
  return 0;
}
