// artgen: draws the image bank's 68 pictures and the two panel nets and
// writes them as BMP files named after their resources, and writes the image
// bank's form layout, whose images name those resources.
//   artgen BITMAPDIR LAYOUT.lay [SHEET.png]
// SHEET.png, when given, receives every picture enlarged, for looking at.
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bmp.h"
#include "pictures.h"

namespace {

struct Picture {
  const char* name;  // the bank's field name; the file is its lower-case form
  int w, h;          // the size the bank requires
  // draw builds the picture, and main rejects it when its size differs from w x h.
  std::function<art::Canvas()> draw;
  bool eightBit = false;  // the panel nets: 256 colours, not part of the bank
};

// Order matters: BankLayout emits one image per entry in this order. The two eightBit nets at the
// end are left out of the layout.
std::vector<Picture> Pictures() {
  using namespace pics;
  return {
      {"Warning", 42, 64, [] { return DialogIcon('W'); }},
      {"Error", 42, 64, [] { return DialogIcon('E'); }},
      {"Confirmation", 42, 64, [] { return DialogIcon('C'); }},
      {"Information", 42, 64, [] { return DialogIcon('I'); }},
      {"OK", 84, 28, OK},
      {"Cancel", 75, 28, Cancel},
      {"Help", 60, 30, Help},
      {"Nu", 90, 30, Nu},
      {"Exit", 60, 30, Exit},
      {"Retry", 87, 30, Retry},
      {"Add", 72, 25, Add},
      {"Print", 102, 28, Print},
      {"Jurnal", 75, 29, Jurnal},
      {"Delete", 69, 23, Delete},
      {"Surub", 8, 8, Surub},
      {"Interzis", 12, 12, Interzis},
      {"Permis", 12, 12, Permis},
      {"Edit", 102, 29, Edit},
      {"Analitic", 57, 22, Analitic},
      {"Linii", 8, 8, Linii},
      {"Detalii", 72, 24, Detalii},
      {"nFirst", 69, 20, [] { return Nav(69, 20, 3, 1, true, true); }},
      {"nPrev", 36, 20, [] { return Nav(36, 20, 3, 1, false, true); }},
      {"nNext", 36, 20, [] { return Nav(36, 20, 3, 1, false, false); }},
      {"nLast", 69, 20, [] { return Nav(69, 20, 3, 1, true, false); }},
      {"SpeedFace", 54, 16, SpeedFace},
      {"LookupFace", 120, 42, LookupFace},
      {"Check", 66, 15, Check},
      {"Radio", 22, 11, Radio},
      {"IconFace", 56, 30, IconFace},
      {"Mijloc", 32, 250, Mijloc},
      {"Hartie", 32, 68, Hartie},
      {"StopModi", 86, 53, StopModi},
      {"ButtonFace", 180, 28, ButtonFace},
      {"ButtonFacex", 183, 29, ButtonFacex},
      {"HatchB", 8, 8, HatchB},
      {"Precedent", 42, 14, [] { return SmallSign(42, 14, 3, '<'); }},
      {"Urmator", 42, 14, [] { return SmallSign(42, 14, 3, '>'); }},
      {"Plus", 42, 14, [] { return SmallSign(42, 14, 3, '+'); }},
      {"Save", 72, 30, Save},
      {"Anulat", 95, 55, Anulat},
      {"crescator", 20, 15, [] { return Sort(true); }},
      {"descrescator", 20, 15, [] { return Sort(false); }},
      {"GrupX", 42, 15, [] { return Grup(true); }},
      {"Grup0", 42, 15, [] { return Grup(false); }},
      {"ToolbVert", 8, 26, ToolbVert},
      {"ToolbOriz", 26, 8, ToolbOriz},
      {"EscapeImg", 84, 15, EscapeImg},
      {"BUnelte", 90, 22, BUnelte},
      {"Config", 84, 23, Config},
      {"Stoc", 99, 29, Stoc},
      {"Sold", 99, 28, Sold},
      {"BIntr", 123, 29, BIntr},
      {"BIes", 114, 25, BIes},
      {"BSediu", 105, 27, BSediu},
      {"BBani", 111, 28, BBani},
      {"BigExit", 96, 29, BigExit},
      {"Avansat", 90, 28, Avansat},
      {"Vizual", 102, 30, Vizual},
      {"PrnSetup", 90, 30, PrnSetup},
      {"SCLogo", 159, 24, SCLogo},
      {"Pag", 17, 28, Pag},
      {"PlusAdd", 30, 15, [] { return SmallSign(30, 15, 2, '+'); }},
      {"MinusDel", 30, 15, [] { return SmallSign(30, 15, 2, '-'); }},
      {"FirstPag", 66, 18, [] { return Nav(66, 18, 3, 2, true, true); }},
      {"LastPag", 66, 18, [] { return Nav(66, 18, 3, 2, true, false); }},
      {"PrevPag", 66, 14, [] { return Nav(66, 14, 3, 2, false, true); }},
      {"NextPag", 66, 14, [] { return Nav(66, 14, 3, 2, false, false); }},
      {"NetHorz", 26, 8, NetHorz, true},
      {"NetVert", 8, 26, NetVert, true},
  };
}

std::string Lower(std::string s) {
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values,
  // which the C library does not accept.
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

void WriteSheet(const std::vector<std::pair<std::string, QImage>>& images, const std::string& path) {
  const int scale = 3, width = 1500, pad = 14;
  // lay the pictures out in rows, first to find the height
  auto layout = [&](QPainter* p) {
    int x = pad, y = pad, rowH = 0;
    for (const auto& [name, img] : images) {
      // Each cell is 3 times the picture's size plus a 16-pixel band above for its name.
      int w = img.width() * scale, h = img.height() * scale + 16;
      if (x + w > width - pad) {
        x = pad;
        y += rowH + pad;
        rowH = 0;
      }
      if (p) {
        p->drawImage(QRect(x, y + 16, img.width() * scale, img.height() * scale), img);
        p->drawText(x, y + 12, QString::fromStdString(name));
      }
      // Cells advance at least 90 pixels so short names fit. Surub, 24 pixels wide when enlarged,
      // still takes 90.
      x += std::max(w, 90) + pad;
      rowH = std::max(rowH, h);
    }
    // The result is the bottom of the last row plus a margin, which becomes the sheet height.
    return y + rowH + pad;
  };
  QImage sheet(width, layout(nullptr), QImage::Format_RGB32);
  sheet.fill(QColor(40, 56, 72));
  QPainter p(&sheet);
  p.setPen(Qt::white);
  p.setFont(QFont("Liberation Sans", 9));
  layout(&p);
  p.end();
  sheet.save(QString::fromStdString(path));
}

// The image bank recolours its two face strips by sampling fixed points and
// adapts every other picture's background from pixel (0, 0): check that the
// drawings carry the tones and keys it relies on.
int CheckTones(const std::vector<std::pair<std::string, QImage>>& images) {
  struct Sample {
    const char* picture;
    int x, y, r, g, b;
  };
  // Each sample names a picture, a pixel and the exact tone expected there. For example,
  // ButtonFace (131, 13) falls in the third, pressed face (x 120 to 179) and must be its body
  // tone. (70, 25) lies 2 rows above the hot face's bottom, so it is HotLow.
  const Sample samples[] = {
      {"ButtonFace", 0, 0, 0, 128, 128},     {"ButtonFace", 5, 2, 235, 235, 235},
      {"ButtonFace", 131, 13, 220, 220, 220}, {"ButtonFace", 6, 3, 223, 223, 223},
      {"ButtonFace", 8, 5, 207, 207, 207},   {"ButtonFace", 70, 25, 194, 194, 194},
      {"ButtonFace", 57, 14, 184, 188, 184}, {"ButtonFace", 58, 14, 160, 167, 160},
      {"ButtonFace", 58, 21, 128, 128, 128}, {"LookupFace", 0, 0, 0, 128, 128},
      {"LookupFace", 7, 2, 244, 244, 238},   {"LookupFace", 8, 2, 233, 233, 218},
      {"LookupFace", 9, 7, 222, 222, 201},   {"LookupFace", 57, 28, 206, 200, 183},
      {"LookupFace", 58, 30, 160, 167, 160}, {"LookupFace", 59, 30, 128, 128, 128},
      {"LookupFace", 74, 21, 214, 214, 186}, {"EscapeImg", 2, 2, 192, 192, 192},
  };
  int failures = 0;
  for (const Sample& s : samples)
    for (const auto& [name, img] : images)
      if (name == s.picture && img.pixel(s.x, s.y) != qRgb(s.r, s.g, s.b)) {
        QRgb p = img.pixel(s.x, s.y);
        std::fprintf(stderr, "artgen: %s (%d, %d) is (%d, %d, %d), must be (%d, %d, %d)\n", s.picture, s.x, s.y,
                     qRed(p), qGreen(p), qBlue(p), s.r, s.g, s.b);
        ++failures;
      }
  return failures;
}

}  // namespace

// The bank's form: one image per picture, in the bank's field order. The
// positions only spread the pictures over the (never shown) form.
std::string BankLayout(const std::vector<Picture>& pictures) {
  // This is the form header. The images follow as nested objects, and the final "end" closes it.
  std::string out =
      "object Mesaj: TMesaj\n"
      "  Left = 0\n  Top = 0\n  Width = 800\n  Height = 600\n"
      "  Caption = 'Mesaj'\n  Color = clBtnFace\n"
      "  Font.Height = -11\n  Font.Name = 'MS Sans Serif'\n";
  int x = 8, y = 8, rowH = 0;
  for (const Picture& p : pictures) {
    // The nets are written as files but are not images of the form.
    if (p.eightBit) continue;
    // Images wrap to a new row when they would pass x 792, 8 pixels inside the 800-wide form. Each
    // row is as tall as its tallest image plus 8.
    if (x + p.w > 792) {
      x = 8;
      y += rowH + 8;
      rowH = 0;
    }
    out += "  object " + std::string(p.name) + ": TImage\n";
    out += "    Left = " + std::to_string(x) + "\n    Top = " + std::to_string(y) + "\n";
    out += "    Width = " + std::to_string(p.w) + "\n    Height = " + std::to_string(p.h) + "\n";
    // The resource name is the field name in upper case, while main writes the file under the
    // lower-case name.
    std::string res = p.name;
    for (char& ch : res) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    out += "    Picture.Resource = '" + res + "'\n  end\n";
    x += p.w + 8;
    rowH = std::max(rowH, p.h);
  }
  return out + "end\n";
}

int main(int argc, char** argv) {
  // Both the bitmap directory and the layout path are required. A usage error exits with 2, not
  // the 1 used for failures.
  if (argc < 3) {
    std::fprintf(stderr, "usage: artgen BITMAPDIR LAYOUT.lay [SHEET.png]\n");
    return 2;
  }
  // The last argument 0 keeps any platform the caller already chose. The offscreen default lets
  // the tool run without a display, and it must be set before QGuiApplication is built.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  const std::string out = argv[1];
  std::vector<std::pair<std::string, QImage>> drawn;
  int failures = 0;
  for (const Picture& pic : Pictures()) {
    art::Canvas c = pic.draw();
    // A picture of the wrong size is neither written nor added to drawn, so the sheet and the tone
    // checks skip it.
    if (c.W() != pic.w || c.H() != pic.h) {
      std::fprintf(stderr, "artgen: %s is %dx%d, must be %dx%d\n", pic.name, c.W(), c.H(), pic.w, pic.h);
      ++failures;
      continue;
    }
    std::string file = out + "/" + Lower(pic.name) + ".bmp";
    // The nets go through WriteBmp8, which needs pictures of 256 colours or fewer. Everything else
    // is written at 24 bits.
    bool ok = pic.eightBit ? WriteBmp8(c.Image(), file) : WriteBmp24(c.Image(), file);
    if (!ok) {
      std::fprintf(stderr, "artgen: cannot write %s\n", file.c_str());
      ++failures;
    }
    // A picture whose file could not be written is still kept, so its tones are checked and it
    // appears on the sheet.
    drawn.emplace_back(pic.name, c.Image());
  }
  failures += CheckTones(drawn);
  // Pictures() is rebuilt here. Only the names, sizes and eightBit flags are used, so the pictures
  // are not drawn again.
  std::string layout = BankLayout(Pictures());
  std::FILE* f = std::fopen(argv[2], "wb");
  if (!f || std::fwrite(layout.data(), 1, layout.size(), f) != layout.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "artgen: cannot write %s\n", argv[2]);
    ++failures;
  }
  // The sheet is written even when checks failed, and it does not count toward the exit status.
  if (argc > 3) WriteSheet(drawn, argv[3]);
  // Any size, write or tone failure gives exit status 1.
  return failures ? 1 : 0;
}
