/*
 * Recolours the images of the TMesaj form to match the current button-face colour, on screens
 * deeper than 8 bits. Create lets the form build first. RecolourFaces then resets sampled colours
 * in ButtonFace, LookupFace and EscapeImg, and AdaptBackgrounds turns the background of most other
 * images into the button face. Colours are worked as double-precision tones and cut to whole
 * channels only when a colour is made.
 */
#include "kit/dlgform.h"

#include <algorithm>
#include <cmath>

// Binds each published name to its image member, so a component of that name in the form's layout
// fills the field.
void TMesaj::Publish(TClassBuilder<TMesaj>& c) {
  c.Field("Warning", &TMesaj::Warning);
  c.Field("Error", &TMesaj::Error);
  c.Field("Confirmation", &TMesaj::Confirmation);
  c.Field("Information", &TMesaj::Information);
  c.Field("OK", &TMesaj::OK);
  c.Field("Cancel", &TMesaj::Cancel);
  c.Field("Help", &TMesaj::Help);
  c.Field("Nu", &TMesaj::Nu);
  c.Field("Exit", &TMesaj::Exit);
  c.Field("Retry", &TMesaj::Retry);
  c.Field("Add", &TMesaj::Add);
  c.Field("Print", &TMesaj::Print);
  c.Field("Jurnal", &TMesaj::Jurnal);
  c.Field("Delete", &TMesaj::Delete);
  c.Field("Surub", &TMesaj::Surub);
  c.Field("Interzis", &TMesaj::Interzis);
  c.Field("Permis", &TMesaj::Permis);
  c.Field("Edit", &TMesaj::Edit);
  c.Field("Analitic", &TMesaj::Analitic);
  c.Field("Linii", &TMesaj::Linii);
  c.Field("Detalii", &TMesaj::Detalii);
  c.Field("nFirst", &TMesaj::nFirst);
  c.Field("nPrev", &TMesaj::nPrev);
  c.Field("nNext", &TMesaj::nNext);
  c.Field("nLast", &TMesaj::nLast);
  c.Field("SpeedFace", &TMesaj::SpeedFace);
  c.Field("LookupFace", &TMesaj::LookupFace);
  c.Field("Check", &TMesaj::Check);
  c.Field("Radio", &TMesaj::Radio);
  c.Field("IconFace", &TMesaj::IconFace);
  c.Field("Mijloc", &TMesaj::Mijloc);
  c.Field("Hartie", &TMesaj::Hartie);
  c.Field("StopModi", &TMesaj::StopModi);
  c.Field("ButtonFace", &TMesaj::ButtonFace);
  c.Field("ButtonFacex", &TMesaj::ButtonFacex);
  c.Field("HatchB", &TMesaj::HatchB);
  c.Field("Precedent", &TMesaj::Precedent);
  c.Field("Urmator", &TMesaj::Urmator);
  c.Field("Plus", &TMesaj::Plus);
  c.Field("Save", &TMesaj::Save);
  c.Field("Anulat", &TMesaj::Anulat);
  c.Field("crescator", &TMesaj::crescator);
  c.Field("descrescator", &TMesaj::descrescator);
  c.Field("GrupX", &TMesaj::GrupX);
  c.Field("Grup0", &TMesaj::Grup0);
  c.Field("ToolbVert", &TMesaj::ToolbVert);
  c.Field("ToolbOriz", &TMesaj::ToolbOriz);
  c.Field("EscapeImg", &TMesaj::EscapeImg);
  c.Field("BUnelte", &TMesaj::BUnelte);
  c.Field("Config", &TMesaj::Config);
  c.Field("Stoc", &TMesaj::Stoc);
  c.Field("Sold", &TMesaj::Sold);
  c.Field("BIntr", &TMesaj::BIntr);
  c.Field("BIes", &TMesaj::BIes);
  c.Field("BSediu", &TMesaj::BSediu);
  c.Field("BBani", &TMesaj::BBani);
  c.Field("BigExit", &TMesaj::BigExit);
  c.Field("Avansat", &TMesaj::Avansat);
  c.Field("Vizual", &TMesaj::Vizual);
  c.Field("PrnSetup", &TMesaj::PrnSetup);
  c.Field("SCLogo", &TMesaj::SCLogo);
  c.Field("Pag", &TMesaj::Pag);
  c.Field("PlusAdd", &TMesaj::PlusAdd);
  c.Field("MinusDel", &TMesaj::MinusDel);
  c.Field("FirstPag", &TMesaj::FirstPag);
  c.Field("LastPag", &TMesaj::LastPag);
  c.Field("PrevPag", &TMesaj::PrevPag);
  c.Field("NextPag", &TMesaj::NextPag);
}

namespace {

// The bank's layout makes TImages by class name. Registering a class twice is
// harmless, so this stays right once the class library registers its own.
const bool registered = [] {
  // Runs at static start-up, before any layout is read.
  RegisterClass(TImage::StaticClass());
  return true;
}();

// Colours as three channels; fractions are kept in double precision until a
// colour is made, where they are cut toward zero.
struct TTone {
  double R, G, B;
};

const TTone White{255, 255, 255};

TTone ToneOf(TColor c) { return {double(GetRValue(c)), double(GetGValue(c)), double(GetBValue(c))}; }

// Clamps, then cuts toward zero: 255.9 gives 255, -3 gives 0, 127.75 gives 127.
int Channel(double v) { return static_cast<int>(std::trunc(std::clamp(v, 0.0, 255.0))); }

TColor ColorOf(TTone t) { return RGB(Channel(t.R), Channel(t.G), Channel(t.B)); }

// k steps of n from A towards B.
TTone Between(TTone a, TTone b, int k, int n) {
  // With a.R = 255, b.R = 192, k = 1 and n = 4: 255 + (192 - 255) / 4 = 239.25, made 239 by
  // Channel. Callers here pass n as 2 or 4 only.
  return {a.R + k * (b.R - a.R) / n, a.G + k * (b.G - a.G) / n, a.B + k * (b.B - a.B) / n};
}

// The dark partner of a face colour: 2F - W, limited to 0..255.
TTone Dark(TTone f) {
  // A face channel of 192 gives 129, and one of 100 gives -55, limited to 0.
  auto d = [](double v) { return std::clamp(2 * v - 255, 0.0, 255.0); };
  return {d(f.R), d(f.G), d(f.B)};
}

// The lookup face's lightening: red gains a part of itself, green the same
// part of the blue value; red and green are limited, then cut.
TTone Lighten(TTone f, int part) {
  // With f = (192, 192, 192) and part 10: R is 192 + 19.2 = 211.2, cut to 211; G is 192 + 192 /
  // 10, also 211; B stays 192.
  return {std::trunc(std::clamp(f.R + f.R / part, 0.0, 255.0)), std::trunc(std::clamp(f.G + f.B / part, 0.0, 255.0)),
          f.B};
}

struct TStep {
  int X, Y;
  TColor NewColour;
};

// Each step reads the picture's colour at its point as the picture is at
// that moment, so a later step may recolour what an earlier one wrote.
void RunSteps(TImage* image, std::initializer_list<TStep> steps) {
  TBitmap* bmp = image->Picture()->Bitmap();
  // The colour read at the point is replaced across the whole bitmap, not only at that point.
  for (const TStep& s : steps) ReplaceColour(image, bmp->Pixel(s.X, s.Y), s.NewColour);
}

// The screen's BITSPIXEL.
int ScreenBitsPerPixel() { return Screen->ColorDepth(); }

}  // namespace

void TMesaj::Create() {
  TForm::Create();
  // On 8-bit or shallower screens, the images stay as the layout loaded them.
  if (ScreenBitsPerPixel() > 8) {
    RecolourFaces();
    AdaptBackgrounds();
  }
}

void TMesaj::RecolourFaces() {
  TTone f = ToneOf(ColorToRGB(clBtnFace));
  TTone d = Dark(f);
  // The first four steps give shades from white toward the face. Between(f, d, 2, 2) is d itself,
  // so the last step sets the full dark partner and the one before it sets the midpoint.
  if (ButtonFace)
    RunSteps(ButtonFace, {{5, 2, ColorOf(Between(White, f, 1, 4))},
                          {131, 13, ColorOf(Between(White, f, 1, 4))},
                          {6, 3, ColorOf(Between(White, f, 2, 4))},
                          {8, 5, ColorOf(Between(White, f, 3, 4))},
                          {70, 25, ColorOf(f)},
                          {57, 14, ColorOf(f)},
                          {58, 14, ColorOf(Between(f, d, 1, 2))},
                          {58, 21, ColorOf(Between(f, d, 2, 2))}});
  // l2 lightens the already lightened l1 again, with part 15.
  TTone l1 = Lighten(f, 10);
  TTone d1 = Dark(l1);
  TTone l2 = Lighten(l1, 15);
  if (LookupFace)
    RunSteps(LookupFace, {{7, 2, ColorOf(Between(White, l1, 1, 4))},
                          {8, 2, ColorOf(Between(White, l1, 2, 4))},
                          {9, 7, ColorOf(Between(White, l1, 3, 4))},
                          {57, 28, ColorOf(l1)},
                          {58, 30, ColorOf(Between(l1, d1, 1, 2))},
                          {59, 30, ColorOf(Between(l1, d1, 2, 2))},
                          {74, 21, ColorOf(l2)}});
  // The sampled colour takes the face colour itself, with no shading.
  if (EscapeImg) RunSteps(EscapeImg, {{2, 2, ColorToRGB(clBtnFace)}});
}

void TMesaj::AdaptBackgrounds() {
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* image = dynamic_cast<TImage*>(Components(i));
    // StopModi, Hartie and Mijloc keep their own backgrounds, and components that are not images
    // are passed over.
    if (!image || image == StopModi || image == Hartie || image == Mijloc) continue;
    BackgroundToBtnFace(image->Picture()->Bitmap());
  }
}

void ReplaceColour(TImage* Image, TColor OldColour, TColor NewColour) {
  TBitmap* bmp = Image->Picture()->Bitmap();
  const int w = bmp->Width(), h = bmp->Height();
  // Reads every pixel, so the cost grows with width times height for each call.
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y)
      if (bmp->Pixel(x, y) == OldColour) bmp->SetPixel(x, y, NewColour);
}

void BackgroundToBtnFace(TBitmap* Bitmap) {
  const int w = Bitmap->Width(), h = Bitmap->Height();
  TBitmap face;
  face.SetSize(w, h);
  face.Canvas()->Brush()->SetColor(clBtnFace);
  // BrushCopy treats the top-left pixel's colour as the background and paints it with the brush
  // colour. The result is then assigned back over the original bitmap.
  face.Canvas()->BrushCopy(Rect(0, 0, w, h), Bitmap, Rect(0, 0, w, h), Bitmap->Pixel(0, 0));
  Bitmap->Assign(&face);
}
