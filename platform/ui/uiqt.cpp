// The Qt side of drawing: the Qt application, colours, fonts and the painter
// of a device context (see uiqt.h).
#include <QGuiApplication>
#include <map>

#include "platform/base/ascii.h"
#include "platform/ui/forms.h"
#include "platform/ui/uiqt.h"

namespace uiqt {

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

QColor ToQColor(TColor Color) {
  TColor c = ColorToRGB(Color);
  if (c == clNone || c == clDefault) c = clBlack;
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

TColor FromQColor(const QColor& C) { return RGB(C.red(), C.green(), C.blue()); }

namespace {
// The installed face a classic face name stands for.
QString Family(const std::string& Name) {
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
}  // namespace

const QFont& FontOf(const TFont& Font) {
  EnsureGui();
  using Key = std::tuple<std::string, int, uint64_t, int>;
  static std::map<Key, QFont> cache;
  Key k{Font.Name(), Font.Height(), Font.Style().Bits(), Font.PixelsPerInch()};
  auto it = cache.find(k);
  if (it != cache.end()) return it->second;
  QFont f = Base(Font.Name(), Font.Style());
  int h = Font.Height();
  if (h < 0) {
    f.setPixelSize(-h);
  } else if (h > 0) {
    // A cell height: the largest pixel size whose ascent + descent fits.
    int px = h;
    for (; px > 1; --px) {
      f.setPixelSize(px);
      QFontMetrics fm(f);
      if (fm.ascent() + fm.descent() <= h) break;
    }
    f.setPixelSize(std::max(px, 1));
  } else {
    f.setPixelSize(13);
  }
  return cache.emplace(k, f).first->second;
}

PainterScope::PainterScope(TDeviceContext* DC) : dc_(DC) {
  if (!DC || !DC->Target || DC->Target->isNull()) return;
  if (DC->Shared) {
    p_ = DC->Shared;
    p_->save();
  } else {
    own_.begin(DC->Target);
    p_ = &own_;
  }
  p_->setRenderHint(QPainter::Antialiasing, false);
  p_->setRenderHint(QPainter::SmoothPixmapTransform, false);
  if (!DC->Clip.isNull()) p_->setClipRect(DC->Clip);
  else p_->setClipRect(DC->Target->rect());
  p_->translate(DC->Origin);
}

PainterScope::~PainterScope() {
  if (!p_) return;
  if (p_ == dc_->Shared) p_->restore();
  else own_.end();
  if (dc_->OnDraw && !dc_->Shared && !touched_.isNull()) {
    QRect r = touched_.translated(dc_->Origin);
    if (!dc_->Clip.isNull()) r &= dc_->Clip;
    if (!r.isEmpty()) dc_->OnDraw(r);
  }
}

void PainterScope::Touched(const QRect& R) { touched_ |= R; }

QBrush BrushOf(const TDeviceContext& DC) {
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
  return QBrush(c);
}

}  // namespace uiqt
