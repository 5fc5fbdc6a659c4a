// The image bank: recolouring from the button face, adapted backgrounds,
// the 8-bit screen path and the look-ups of the graphics globals.
#include <gtest/gtest.h>

#include "kit/dlgform.h"
#include "kit/ggglobals.h"
#include "kit/paintpan.h"
#include "kit_env.h"
#include "resources/resources.h"

namespace {

using kittest::ScreenGuard;

// Reads one pixel of the bitmap behind an image.
TColor At(TImage* image, int x, int y) { return image->Picture()->Bitmap()->Pixel(x, y); }

// One row per button face: the face, then the colours expected at the ButtonFace samples, then
// those at the LookupFace samples.
struct FaceCase {
  TColor face;
  // ButtonFace after recolouring, at the sample points of its steps 1, 3, 4, 5, 7, 8
  TColor tint1, tint2, tint3, face5, shade1, shade2;
  // LookupFace at its sample points of steps 1 to 7
  TColor l_tint1, l_tint2, l_tint3, l1, l_shade1, l_shade2, l2;
};

TEST(KitBank, RecolouringFollowsTheButtonFace) {
  const FaceCase cases[] = {
      {RGB(192, 192, 192), RGB(239, 239, 239), RGB(223, 223, 223), RGB(207, 207, 207), RGB(192, 192, 192),
       RGB(160, 160, 160), RGB(129, 129, 129), RGB(244, 244, 239), RGB(233, 233, 223), RGB(222, 222, 207),
       RGB(211, 211, 192), RGB(189, 189, 160), RGB(167, 167, 129), RGB(225, 223, 192)},
      {RGB(240, 240, 240), RGB(251, 251, 251), RGB(247, 247, 247), RGB(243, 243, 243), RGB(240, 240, 240),
       RGB(232, 232, 232), RGB(225, 225, 225), RGB(255, 255, 251), RGB(255, 255, 247), RGB(255, 255, 243),
       RGB(255, 255, 240), RGB(255, 255, 232), RGB(255, 255, 225), RGB(255, 255, 240)},
      {RGB(212, 208, 200), RGB(244, 243, 241), RGB(233, 231, 227), RGB(222, 219, 213), RGB(212, 208, 200),
       RGB(190, 184, 172), RGB(169, 161, 145), RGB(249, 248, 241), RGB(244, 241, 227), RGB(238, 234, 213),
       RGB(233, 228, 200), RGB(222, 214, 172), RGB(211, 201, 145), RGB(248, 241, 200)},
      {RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
       RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
       RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255)},
  };
  // Each sample pairs a member pointer to a bank image and a point with a member pointer to the
  // expected colour in FaceCase. The loop dereferences both for every case, so a new sample needs
  // no change to the loop.
  struct Sample {
    TImage* TMesaj::*image;
    int x, y;
    TColor FaceCase::*want;
  };
  const Sample samples[] = {
      // Points that the steps sample (their tones are gone after the steps).
      {&TMesaj::ButtonFace, 6, 3, &FaceCase::tint2},
      {&TMesaj::ButtonFace, 8, 5, &FaceCase::tint3},
      {&TMesaj::ButtonFace, 58, 14, &FaceCase::shade1},
      {&TMesaj::ButtonFace, 58, 21, &FaceCase::shade2},
      // the pressed body took tint 1 like the light band
      {&TMesaj::ButtonFace, 131, 13, &FaceCase::tint1},
      // the inner lines (and, after adaptation, the key) are the face colour
      {&TMesaj::ButtonFace, 70, 25, &FaceCase::face5},
      {&TMesaj::ButtonFace, 57, 14, &FaceCase::face5},
      {&TMesaj::ButtonFace, 0, 0, &FaceCase::face5},
      {&TMesaj::ButtonFace, 5, 2, &FaceCase::tint1},
      {&TMesaj::LookupFace, 9, 7, &FaceCase::l_tint3},
      {&TMesaj::LookupFace, 57, 28, &FaceCase::l1},
      {&TMesaj::LookupFace, 58, 30, &FaceCase::l_shade1},
      {&TMesaj::LookupFace, 59, 30, &FaceCase::l_shade2},
      {&TMesaj::LookupFace, 7, 2, &FaceCase::l_tint1},
      {&TMesaj::LookupFace, 8, 2, &FaceCase::l_tint2},
      {&TMesaj::LookupFace, 74, 21, &FaceCase::l2},
      {&TMesaj::EscapeImg, 2, 2, &FaceCase::face},
  };
  // A fresh guard is built inside the loop for each case, so the bank is checked under that case's
  // face, and the guard ends before the next case. The last case expects white at every sample.
  for (const FaceCase& c : cases) {
    // Puts the face, in hex, into the message of any failure in this case.
    SCOPED_TRACE(testing::Message() << "face " << std::hex << c.face);
    ScreenGuard screen(24, c.face);
    for (const Sample& p : samples)
      EXPECT_EQ(At(ImageBank->*p.image, p.x, p.y), c.*p.want) << (ImageBank->*p.image)->Name() << " at " << p.x
                                                               << "," << p.y;
  }
}

TEST(KitBank, BackgroundsTakeTheFaceExceptThreePictures) {
  ScreenGuard screen(24, RGB(200, 180, 160));
  const TColor face = RGB(200, 180, 160);
  int adapted = 0;
  // The ASSERT requires every component of the bank to be an image.
  for (int i = 0; i < ImageBank->ComponentCount(); ++i) {
    auto* image = dynamic_cast<TImage*>(ImageBank->Components(i));
    ASSERT_NE(image, nullptr);
    // These three pictures keep their own corner colour instead of taking the face.
    if (image == ImageBank->StopModi || image == ImageBank->Hartie || image == ImageBank->Mijloc) {
      EXPECT_NE(At(image, 0, 0), face) << image->Name();
      continue;
    }
    EXPECT_EQ(At(image, 0, 0), face) << image->Name();
    ++adapted;
  }
  // 65 adapted plus the 3 kept pictures make the 68 components counted in PicturesHaveTheirSizes.
  EXPECT_EQ(adapted, 65);
  // every key pixel went, not just the corner: the OK glyph's grey key is nowhere left
  TBitmap* ok = ImageBank->OK->Picture()->Bitmap();
  // Every pixel is scanned, so a key colour left anywhere fails the test, not only one at the
  // corner.
  for (int x = 0; x < ok->Width(); ++x)
    for (int y = 0; y < ok->Height(); ++y) ASSERT_NE(ok->Pixel(x, y), RGB(192, 192, 192));
}

TEST(KitBank, EightBitScreenKeepsThePicturesAsDrawn) {
  ScreenGuard screen(8, RGB(212, 208, 200));
  // On an 8-bit screen HighColour is off, and the corners keep the colour drawn in the resource
  // instead of taking the face.
  EXPECT_FALSE(HighColour);
  EXPECT_EQ(At(ImageBank->ButtonFace, 0, 0), RGB(0, 128, 128));
  EXPECT_EQ(At(ImageBank->LookupFace, 0, 0), RGB(0, 128, 128));
  EXPECT_EQ(At(ImageBank->ButtonFace, 8, 5), RGB(207, 207, 207));
  EXPECT_EQ(At(ImageBank->EscapeImg, 2, 2), RGB(192, 192, 192));
  // byte for byte as the resource holds it
  for (const char* name : {"OK", "WARNING", "BUTTONFACE"}) {
    TBitmap loaded;
    loaded.LoadFromResourceName(name);
    // The image is found by the resource's own name, so for these three the component names match
    // the resource names.
    TImage* image = dynamic_cast<TImage*>(ImageBank->FindComponent(name));
    ASSERT_NE(image, nullptr) << name;
    TBitmap* b = image->Picture()->Bitmap();
    // Only the widths are compared; the pixel loop runs over the bank bitmap's height.
    ASSERT_EQ(b->Width(), loaded.Width());
    for (int x = 0; x < b->Width(); ++x)
      for (int y = 0; y < b->Height(); ++y) ASSERT_EQ(b->Pixel(x, y), loaded.Pixel(x, y)) << name;
  }
}

TEST(KitBank, PicturesHaveTheirSizes) {
  kittest::EnsureGlobals();
  // EnsureGlobals leaves the bank in high colour, where the sizes below are checked.
  EXPECT_TRUE(HighColour);
  EXPECT_EQ(ImageBank->ComponentCount(), 68);
  struct Size {
    TImage* TMesaj::*field;
    int w, h;
  } sizes[] = {{&TMesaj::Warning, 42, 64}, {&TMesaj::OK, 84, 28},       {&TMesaj::Retry, 87, 30},
               {&TMesaj::Surub, 8, 8},     {&TMesaj::ButtonFace, 180, 28}, {&TMesaj::IconFace, 56, 30},
               {&TMesaj::Mijloc, 32, 250}, {&TMesaj::NextPag, 66, 14},  {&TMesaj::SCLogo, 159, 24}};
  for (const Size& s : sizes) {
    TBitmap* b = (ImageBank->*s.field)->Picture()->Bitmap();
    EXPECT_EQ(b->Width(), s.w);
    EXPECT_EQ(b->Height(), s.h);
  }
  // These globals are the bank's own bitmaps, compared by pointer.
  EXPECT_EQ(ButtonFaceBitmap, ImageBank->ButtonFace->Picture()->Bitmap());
  EXPECT_EQ(IconFaceBitmap, ImageBank->IconFace->Picture()->Bitmap());
}

TEST(KitBank, LookUps) {
  kittest::EnsureGlobals();
  auto bank = [](TImage* TMesaj::*f) { return (ImageBank->*f)->Picture()->Bitmap(); };
  // Several kinds share one glyph: for example, mkYes uses the OK picture and mkAbort uses the
  // Cancel picture.
  EXPECT_EQ(KindGlyph(mkOK), bank(&TMesaj::OK));
  EXPECT_EQ(KindGlyph(mkYes), bank(&TMesaj::OK));
  EXPECT_EQ(KindGlyph(mkCancel), bank(&TMesaj::Cancel));
  EXPECT_EQ(KindGlyph(mkAbort), bank(&TMesaj::Cancel));
  EXPECT_EQ(KindGlyph(mkRecord), bank(&TMesaj::Jurnal));
  EXPECT_EQ(KindGlyph(mkIgnore), bank(&TMesaj::PrnSetup));
  EXPECT_EQ(KindGlyph(mkAll), bank(&TMesaj::Avansat));
  EXPECT_EQ(KindGlyph(mkClose), bank(&TMesaj::Exit));
  EXPECT_EQ(KindGlyph(mkBigExit), bank(&TMesaj::BigExit));
  // Kinds without a picture of their own give the shared EmptyBitmap instead of null.
  for (TMButtonKind k : {mkFirst, mkPrev, mkNext, mkLast, mkCustom, mkDarvel, mkPlus, mkStoc, mkSold, mkIntr,
                         mkTransf, mkIes, mkBani, mkPlusAdd, mkMinusDel, mkFirstPag, mkLastPag, mkPrevPag,
                         mkNextPag, mknPrev, mknNext})
    EXPECT_EQ(KindGlyph(k), EmptyBitmap) << k;
  // The listed indices from 0 to 15 map to pictures, and 16 and 127 fall back to EmptyBitmap.
  EXPECT_EQ(StateGlyph(0), bank(&TMesaj::Permis));
  EXPECT_EQ(StateGlyph(2), bank(&TMesaj::Surub));
  EXPECT_EQ(StateGlyph(13), bank(&TMesaj::EscapeImg));
  EXPECT_EQ(StateGlyph(15), bank(&TMesaj::Pag));
  EXPECT_EQ(StateGlyph(16), EmptyBitmap);
  EXPECT_EQ(StateGlyph(127), EmptyBitmap);
  EXPECT_EQ(DialogIcon(mtWarning), bank(&TMesaj::Warning));
  EXPECT_EQ(DialogIcon(mtConfirmation), bank(&TMesaj::Confirmation));
  // A dialog type with no icon also gives EmptyBitmap, which is itself an empty bitmap.
  EXPECT_EQ(DialogIcon(mtCustom), EmptyBitmap);
  EXPECT_TRUE(EmptyBitmap->Empty());
}

TEST(KitBank, DotPatternKeepsEvenPointsWhite) {
  kittest::EnsureGlobals();
  ASSERT_EQ(DotPattern->Width(), 8);
  ASSERT_EQ(DotPattern->Height(), 8);
  // White only where both x and y are even, which is 16 of the 64 pixels; every other pixel is
  // black.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(DotPattern->Pixel(x, y), (x % 2 == 0 && y % 2 == 0) ? clWhite : clBlack) << x << "," << y;
}

TEST(KitBank, ReplaceColourVisitsEveryPixel) {
  TImage image(nullptr);
  TBitmap* b = image.Picture()->Bitmap();
  b->SetSize(5, 4);
  // The first and last pixels both hold the target colour, so a replace loop that misses an edge
  // row or column fails here.
  b->SetPixel(0, 0, RGB(1, 2, 3));
  b->SetPixel(4, 3, RGB(1, 2, 3));
  // This pixel differs from the target by one in blue, and the test expects it to be left
  // unchanged, so only an exact colour match is replaced.
  b->SetPixel(2, 1, RGB(1, 2, 4));
  ReplaceColour(&image, RGB(1, 2, 3), clRed);
  EXPECT_EQ(b->Pixel(0, 0), clRed);
  EXPECT_EQ(b->Pixel(4, 3), clRed);
  EXPECT_EQ(b->Pixel(2, 1), RGB(1, 2, 4));
  // A pixel that was never set keeps the new bitmap's white.
  EXPECT_EQ(b->Pixel(1, 1), clWhite);
}

TEST(KitBank, PanelNetsLoadAndFreeAtExit) {
  PaintpanStartup();
  ASSERT_NE(NetHorzBitmap, nullptr);
  // The horizontal net is 26 by 8 and the vertical one is its transpose, 8 by 26.
  EXPECT_EQ(NetHorzBitmap->Width(), 26);
  EXPECT_EQ(NetHorzBitmap->Height(), 8);
  EXPECT_EQ(NetVertBitmap->Width(), 8);
  EXPECT_EQ(NetVertBitmap->Height(), 26);
  // The NETHORZ resource must be present for PaintpanStartup to load it.
  EXPECT_FALSE(FindResource("NETHORZ").empty());
}

}  // namespace
