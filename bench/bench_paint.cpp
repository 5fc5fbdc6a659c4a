// The cost of painting: the program's windows painted afresh into a bitmap,
// and the canvas operations they are made of, on a bitmap's canvas.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_offscreen.h"
#include "kit/calc.h"
#include "kit/ggglobals.h"
#include "kit/paintpan.h"
#include "kit/progres.h"
#include "kit/themecol.h"
#include "platform/ui/forms.h"
#include "tests/common/testinput.h"

namespace {

// Runs the kit's startup calls once per process, in this order, through a function-local static
// set by the lambda; every later call only reads the flag.
void StartKit() {
  static bool started = [] {
    PaintpanStartup();
    GGlobalsStartup();
    ThemecolStartup();
    Application->OnActivate = [](TObject*) {};  // the progress window calls it
    return true;
  }();
  (void)started;
}

// The progress window with its title, message and a gauge at 82%.
void BM_RenderProgressWindow(benchmark::State& state) {
  // The window is shown, filled and stepped once outside the loop, so each iteration times only
  // the render into shot.
  StartKit();
  ShowProgres("Conversie in directorul /date/Firma01");
  // With the gauge's range 0 to 200, the step of 164 below leaves it at 164 / 200 = 82%.
  ProgresMessage("2003_04 - INTRARI1 ...", 0, 200);
  ProgresStep(164);
  TBitmap shot;
  for (auto _ : state) testinput::Render(MProgres, &shot);
  // Closed after the timed loop, so opening and closing the window stay out of the measurement.
  CloseProgres();
}
BENCHMARK(BM_RenderProgressWindow)->Unit(benchmark::kMicrosecond);

// The calculator: thirty painted buttons, labels and panels.
void BM_RenderCalculator(benchmark::State& state) {
  StartKit();
  // The form is made once and owned by calc until the function returns; only the renders are
  // timed, each into the same shot.
  std::unique_ptr<TCalculator> calc(CreateForm<TCalculator>(nullptr));
  TBitmap shot;
  for (auto _ : state) testinput::Render(calc.get(), &shot);
}
BENCHMARK(BM_RenderCalculator)->Unit(benchmark::kMicrosecond);

// A W x H bitmap whose pixel (x, y) is Colour(x, y).
template <class F>
void Picture(TBitmap& b, int W, int H, F Colour) {
  // Sets every pixel one call at a time, so an 8 x 8 tile costs 64 SetPixel calls; this runs
  // before the timed loops.
  b.SetSize(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) b.SetPixel(x, y, Colour(x, y));
}

// A 400 x 200 bitmap; c is the bitmap's canvas, read once when the Surface is built.
struct Surface {
  TBitmap bitmap;
  TCanvas* c;
  Surface() {
    bitmap.SetSize(400, 200);
    c = bitmap.Canvas();
  }
};

void BM_CanvasFillRect(benchmark::State& state) {
  Surface s;
  s.c->Brush()->SetColor(clBtnFace);
  // Leaves a 10-pixel border, so each call fills 380 x 180 pixels.
  for (auto _ : state) s.c->FillRect(Rect(10, 10, 390, 190));
}
BENCHMARK(BM_CanvasFillRect);

void BM_CanvasPatternFill(benchmark::State& state) {
  Surface s;
  TBitmap tile;
  // (x + y) % 2 alternates along rows and columns: a checkerboard of white and gray, with (0,0)
  // gray.
  Picture(tile, 8, 8, [](int x, int y) { return (x + y) % 2 ? clWhite : clGray; });
  s.c->Brush()->SetBitmap(&tile);
  for (auto _ : state) s.c->FillRect(Rect(0, 0, 400, 200));
  // The brush's bitmap is reset before tile, a local, goes away at return.
  s.c->Brush()->SetBitmap(nullptr);
}
BENCHMARK(BM_CanvasPatternFill);

void BM_CanvasLines(benchmark::State& state) {
  Surface s;
  for (auto _ : state) {
    // 399 and 199 are the last pixel indices of the 400 x 200 bitmap, so the four segments trace
    // its outer edge.
    s.c->MoveTo(0, 0);
    s.c->LineTo(399, 0);
    s.c->LineTo(399, 199);
    s.c->LineTo(0, 199);
    s.c->LineTo(0, 0);
  }
}
BENCHMARK(BM_CanvasLines);

void BM_CanvasTextOut(benchmark::State& state) {
  Surface s;
  s.c->Font()->SetStyle(TFontStyles{fsBold});
  for (auto _ : state) s.c->TextOut(10, 10, "2003_04 - INTRARI1 ...");
}
BENCHMARK(BM_CanvasTextOut);

void BM_DrawTextWordBreak(benchmark::State& state) {
  Surface s;
  const char* text = "Asteptati un moment ! Cu baza de date lucreaza acum ion@birou (contabilitate, pid 4242) !";
  for (auto _ : state) {
    // Rebuilt each iteration, so every call starts from the same 200 x 180 rectangle.
    TRect r = Rect(10, 10, 210, 190);
    DrawText(s.c->Handle(), text, r, DT_WORDBREAK | DT_CENTER);
  }
}
BENCHMARK(BM_DrawTextWordBreak);

void BM_DrawTextAccelerator(benchmark::State& state) {
  Surface s;
  for (auto _ : state) {
    TRect r = Rect(10, 10, 210, 40);
    // Without DT_NOPREFIX, DrawText takes the "&" as an accelerator prefix and underlines the "S"
    // instead of drawing the ampersand.
    DrawText(s.c->Handle(), "&Start conversie", r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  }
}
BENCHMARK(BM_DrawTextAccelerator);

void BM_CanvasBrushCopy(benchmark::State& state) {
  StartKit();
  Surface s;
  TBitmap glyph;
  // White where x * y is a multiple of 3 (all of row 0 and column 0, and e.g. (3,5)), red
  // elsewhere; BrushCopy paints the white pixels in the brush's clBtnFace.
  Picture(glyph, 32, 32, [](int x, int y) { return (x * y) % 3 ? clRed : clWhite; });
  s.c->Brush()->SetColor(clBtnFace);
  for (auto _ : state) s.c->BrushCopy(Rect(20, 20, 52, 52), &glyph, Rect(0, 0, 32, 32), clWhite);
}
BENCHMARK(BM_CanvasBrushCopy);

void BM_CanvasStretchDraw(benchmark::State& state) {
  Surface s;
  TBitmap picture;
  // x * 4 and y * 4 run from 0 to 252 for x, y in 0..63, so each channel stays within a byte.
  Picture(picture, 64, 64, [](int x, int y) { return RGB(x * 4, y * 4, 128); });
  for (auto _ : state) s.c->StretchDraw(Rect(0, 0, 200, 150), &picture);
}
BENCHMARK(BM_CanvasStretchDraw);

void BM_BitmapPixels(benchmark::State& state) {
  Surface s;
  for (auto _ : state) {
    int sum = 0;
    // Every fourth pixel both ways: 100 x 50 = 5,000 reads per iteration, summed into sum so the
    // reads are kept.
    for (int y = 0; y < 200; y += 4)
      for (int x = 0; x < 400; x += 4) sum += s.bitmap.Pixel(x, y) & 1;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_BitmapPixels);

}  // namespace

int main(int argc, char** argv) { return RunOffscreenBenchmarks(argc, argv); }
