// The cost of keeping a window alive during a long loop: per record, the
// message loop is given its turn, a gauge steps and the window repaints.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_offscreen.h"
#include "platform/ui/forms.h"
#include "platform/ui/gauges.h"
#include "platform/ui/stdctrls.h"
#include "tests/common/testinput.h"

namespace {

struct ProgressLike {
  std::unique_ptr<TForm> form{new TForm(nullptr)};
  TGauge* gauge;
  ProgressLike() {
    form->SetBorderStyle(bsDialog);
    form->SetClientWidth(423);
    form->SetClientHeight(163);
    auto* label = new TLabel(form.get());
    label->SetParent(form.get());
    label->SetBounds(25, 40, 300, 13);
    label->SetCaption("2003_04 - INTRARI ...");
    gauge = new TGauge(form.get());
    gauge->SetParent(form.get());
    gauge->SetBounds(21, 68, 385, 42);
    gauge->SetForeColor(clBlue);
    form->Show();
  }
};

// One million records: ProcessMessages, a gauge step and a repaint per record.
void BM_MillionRecordsWithProgress(benchmark::State& state) {
  ProgressLike p;
  const int records = static_cast<int>(state.range(0));
  for (auto _ : state) {
    p.gauge->SetMaxValue(records);
    p.gauge->SetProgress(0);
    long paints = testinput::PaintCount();
    for (int i = 0; i < records; ++i) {
      Application->ProcessMessages();
      p.gauge->SetProgress(i);
      p.form->Repaint();
    }
    state.counters["paints"] = static_cast<double>(testinput::PaintCount() - paints);
  }
  state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_MillionRecordsWithProgress)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// ProcessMessages with nothing pending.
void BM_IdleProcessMessages(benchmark::State& state) {
  ProgressLike p;
  for (auto _ : state) Application->ProcessMessages();
}
BENCHMARK(BM_IdleProcessMessages);

// A repaint that changes nothing.
void BM_RepaintUnchanged(benchmark::State& state) {
  ProgressLike p;
  Application->ProcessMessages();
  for (auto _ : state) p.form->Repaint();
}
BENCHMARK(BM_RepaintUnchanged);

// A full paint of the window (what a visible change costs at most).
void BM_FullPaint(benchmark::State& state) {
  ProgressLike p;
  for (auto _ : state) {
    p.form->Invalidate();
    p.form->Update();
  }
}
BENCHMARK(BM_FullPaint)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunOffscreenBenchmarks(argc, argv); }
