// The calculator's evaluator on long lines: the window evaluates the whole
// line after every keystroke, so one evaluation of a line is the cost of a
// key. Each shape is run at 20,000 and 200,000 characters; the time per
// character should stay flat as the line grows. "peak_rss_mb" is the
// process's high-water mark after the run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "kit/calc.h"
#include "platform/rtl/sysutils.h"

namespace {

// Repeats Unit until the line holds Length characters, then closes it with Tail.
std::string Line(const std::string& Unit, size_t Length, const std::string& Tail = "1") {
  std::string s;
  s.reserve(Length + Unit.size() + Tail.size());
  while (s.size() + Tail.size() < Length) s += Unit;
  return s + Tail;
}

std::string Nested(size_t Length) {
  const size_t depth = (Length - 1) / 2;
  return std::string(depth, '(') + "1" + std::string(depth, ')');
}

void Run(benchmark::State& state, const std::string& text) {
  DecimalSeparator = ',';
  CalcErrorDisplay = nullptr;
  double v = 0;
  for (auto _ : state) {
    ErrorFlag = false;
    v = CalcEvaluate(text);
    benchmark::DoNotOptimize(v);
  }
  if (ErrorFlag) state.SkipWithError("the line did not evaluate");
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_rss_mb"] = static_cast<double>(u.ru_maxrss) / 1024.0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_SumChain(benchmark::State& state) { Run(state, Line("1+", state.range(0))); }
void BM_ProductChain(benchmark::State& state) { Run(state, Line("1*", state.range(0))); }
void BM_QuotientsAndSums(benchmark::State& state) { Run(state, Line("7/2-3*4+", state.range(0))); }
void BM_Groups(benchmark::State& state) { Run(state, Line("(12,5-2)*3+", state.range(0))); }
void BM_NestedGroups(benchmark::State& state) { Run(state, Nested(state.range(0))); }
void BM_OneLongNumber(benchmark::State& state) { Run(state, "0," + std::string(state.range(0) - 3, '0') + "1"); }
// Near the largest double: every product writes back a number of 300 digits.
void BM_HugeProducts(benchmark::State& state) { Run(state, "1" + std::string(300, '0') + Line("*1", state.range(0))); }

#define CALC_BENCH(name) BENCHMARK(name)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)
CALC_BENCH(BM_SumChain);
CALC_BENCH(BM_ProductChain);
CALC_BENCH(BM_QuotientsAndSums);
CALC_BENCH(BM_Groups);
CALC_BENCH(BM_NestedGroups);
CALC_BENCH(BM_OneLongNumber);
CALC_BENCH(BM_HugeProducts);

}  // namespace

BENCHMARK_MAIN();
