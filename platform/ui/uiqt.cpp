// The Qt side of drawing that every backend file shares: the Qt
// application, colours and font faces (see uiqt.h).
#include <QGuiApplication>
#include <map>
#include <tuple>

#include "platform/base/ascii.h"
#include "platform/ui/uiqt.h"

namespace uiqt {

// Runs its setup only once, while no application exists. argc and argv are static because
// QGuiApplication keeps references to them for its whole life. The substitutions let a QFont that
// names a classic face draw with the matching Liberation face.
void EnsureGui() {
  if (QGuiApplication::instance()) return;
  static int argc = 1;
  static char name[] = "dataconv";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
  QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
  QFont::insertSubstitution("System", "Liberation Sans");
  QFont::insertSubstitution("MS Shell Dlg", "Liberation Sans");
  QFont::insertSubstitution("Tahoma", "Liberation Sans");
  QFont::insertSubstitution("Arial", "Liberation Sans");
  QFont::insertSubstitution("Courier New", "Liberation Mono");
  QFont::insertSubstitution("Times New Roman", "Liberation Serif");
}

// clNone and clDefault have no RGB value of their own, so they draw as black.
QColor ToQColor(TColor Color) {
  TColor c = ColorToRGB(Color);
  if (c == clNone || c == clDefault) c = clBlack;
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// nullptr stands for the default face. It is built once from a default QFont after the application
// exists, because fonts need it, and it is never freed.
const TFontFace& FaceData(const TFontFace* Face) {
  if (Face) return *Face;
  EnsureGui();
  static const TFontFace* standard = new TFontFace(QFont());
  return *standard;
}

}  // namespace uiqt

// Info copies the metrics in pixels. Font.pixelSize() is -1 for a font sized in points, as the
// default QFont is.
TFontFace::TFontFace(const QFont& F) : Font(F), Metrics(F) {
  Info.Ascent = Metrics.ascent();
  Info.Descent = Metrics.descent();
  Info.Leading = Metrics.leading();
  Info.AverageCharWidth = Metrics.averageCharWidth();
  Info.MaxCharWidth = Metrics.maxWidth();
  Info.PixelSize = Font.pixelSize();
  Info.Bold = Font.bold();
  Info.Italic = Font.italic();
  Info.Underline = Font.underline();
  Info.StrikeOut = Font.strikeOut();
}

namespace {
// The installed face a classic face name stands for.
QString Family(const std::string& Name) {
  // Names are compared in lower case, so "Arial" and "ARIAL" both give Liberation Sans. An empty
  // name also gives Liberation Sans, and any other name is passed through unchanged.
  static const std::pair<const char*, const char*> kMap[] = {
      {"ms sans serif", "Liberation Sans"}, {"system", "Liberation Sans"},
      {"ms shell dlg", "Liberation Sans"},  {"ms shell dlg 2", "Liberation Sans"},
      {"tahoma", "Liberation Sans"},        {"arial", "Liberation Sans"},
      {"helvetica", "Liberation Sans"},     {"courier new", "Liberation Mono"},
      {"courier", "Liberation Mono"},       {"times new roman", "Liberation Serif"},
  };
  const std::string low = base::AsciiLowerCase(Name);
  for (const auto& [from, to] : kMap)
    if (low == from) return QString::fromLatin1(to);
  if (Name.empty()) return QStringLiteral("Liberation Sans");
  return QString::fromStdString(Name);
}

QFont Base(const std::string& Name, TFontStyles Style) {
  QFont f(Family(Name));
  f.setBold(Style.Contains(fsBold));
  f.setItalic(Style.Contains(fsItalic));
  f.setUnderline(Style.Contains(fsUnderline));
  f.setStrikeOut(Style.Contains(fsStrikeOut));
  f.setStyleStrategy(QFont::NoAntialias);
  f.setKerning(false);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

QString FromUtf8(std::string_view Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }
}  // namespace

namespace uipaint {

// Faces are cached by name, height, style bits and pixels per inch. Nodes of a std::map do not
// move, so a returned pointer stays valid for the life of the program. A negative height is a
// pixel size and a positive one a cell height; zero gives 13 px.
const TFontFace* FaceOf(const TFont& Font) {
  uiqt::EnsureGui();
  using Key = std::tuple<std::string, int, uint64_t, int>;
  static std::map<Key, TFontFace> cache;
  Key k{Font.Name(), Font.Height(), Font.Style().Bits(), Font.PixelsPerInch()};
  auto it = cache.find(k);
  if (it != cache.end()) return &it->second;
  QFont f = Base(Font.Name(), Font.Style());
  int h = Font.Height();
  if (h < 0) {
    f.setPixelSize(-h);
  } else if (h > 0) {
    // A cell height: the largest pixel size whose ascent + descent fits.
    int px = h;
    // Steps down from h. For example, with h = 16: if size 16 has ascent + descent = 18, size 15
    // is tried next, and so on. The loop stops at the first size that fits, or at 1.
    for (; px > 1; --px) {
      f.setPixelSize(px);
      QFontMetrics fm(f);
      if (fm.ascent() + fm.descent() <= h) break;
    }
    f.setPixelSize(std::max(px, 1));
  } else {
    f.setPixelSize(13);
  }
  return &cache.try_emplace(k, f).first->second;
}

// The underlined copy is made on first request and kept in the face's mutable Underlined member.
// The pointer therefore lives as long as the face does, and a null Face gives the default face's
// copy.
const TFontFace* UnderlinedFace(const TFontFace* Face) {
  const TFontFace& d = uiqt::FaceData(Face);
  if (!d.Underlined) {
    QFont f = d.Font;
    f.setUnderline(true);
    d.Underlined = std::make_unique<TFontFace>(f);
  }
  return d.Underlined.get();
}

const TFontInfo& FontInfo(const TFontFace* Face) { return uiqt::FaceData(Face).Info; }

int TextWidth(const TFontFace* Face, std::string_view Text) {
  // Text is decoded as UTF-8; the advance is in pixels of the face's metrics.
  return uiqt::FaceData(Face).Metrics.horizontalAdvance(FromUtf8(Text));
}

}  // namespace uipaint
