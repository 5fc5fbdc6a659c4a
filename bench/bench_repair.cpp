// The converter's repair walk through the table class on a million-record
// table shaped like INTRARI1, beside what the disk and the engine can do on
// the same file in the same run:
//   Scan            the engine's walk, every value decoded;
//   ReadWriteBack   the whole file read and written back, 64 KiB at a time;
//   Repair/pct/0    the walk, opened shared as the converter opens it, this
//                   process the table's only user (a walk alone);
//   Repair/pct/1    the same while another process has the table open.
// pct is the share of records whose TG holds the stored day 0 (5 or 50):
// the walk repairs exactly those. At the end the run prints each repair
// walk's wall time as a multiple of Scan and of ReadWriteBack of the same pct.
// Sole user, the walk keeps its posts in its window (a walk alone); shared,
// each edit locks its record and each post is written at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_dir.h"
#include "bench/bench_intrari1.h"
#include "platform/db/dbtables.h"
#include "platform/db/paradox/pxtable.h"

using namespace paradox;

namespace {

constexpr int kRecords = 1000000;

std::string Dir() { return BenchDir("repair"); }

// INTRARI1's layout; PCT percent of the records have TG at day 0.
std::string Source(int pct) {
  return MakeIntrari1(Dir() + "/SRC" + std::to_string(pct) + ".DB", kRecords,
                      [pct](int i, const std::vector<FieldDef>& f, uint8_t* rec) {
                        SetAlphaRaw(f[2], rec, i % 2 ? "S" : "GA");
                        SetAlphaRaw(f[4], rec, "+");
                        SetInt(f[8], rec, i % 100 < pct ? 0 : 731000 + i % 3000);
                      });
}

void Copy(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
}

// A fresh copy of the source as WORK<pct>.DB (and its .PX).
std::string Work(int pct) {
  const std::string src = Source(pct), work = Dir() + "/WORK" + std::to_string(pct) + ".DB";
  Copy(src, work);
  Copy(src.substr(0, src.size() - 2) + "PX", work.substr(0, work.size() - 2) + "PX");
  return work;
}

void BM_Scan(benchmark::State& state) {
  const std::string path = Source(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto t = Table::Open(path);
    const auto& fs = t->Info().Fields;
    Cursor c(*t);
    double sink = 0;
    std::string text;
    for (bool ok = c.First(); ok; ok = c.Next())
      for (const FieldDef& f : fs) {
        if (f.Type == FieldType::Alpha) {
          text.clear();
          t->Codec().AppendUtf8(GetAlphaRaw(f, c.Data()), &text);
          sink += static_cast<double>(text.size());
        } else if (f.Type == FieldType::Long || f.Type == FieldType::Date) {
          if (auto v = GetInt(f, c.Data())) sink += *v;
        } else if (auto v = GetDouble(f, c.Data())) {
          sink += *v;
        }
      }
    benchmark::DoNotOptimize(sink);
  }
}

void BM_ReadWriteBack(benchmark::State& state) {
  const int pct = static_cast<int>(state.range(0));
  std::vector<char> buf(64 * 1024);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = Work(pct);
    state.ResumeTiming();
    const int fd = open(path.c_str(), O_RDWR);
    off_t at = 0;
    for (ssize_t r; (r = pread(fd, buf.data(), buf.size(), at)) > 0; at += r)
      if (pwrite(fd, buf.data(), static_cast<size_t>(r), at) != r) state.SkipWithError("write");
    close(fd);
  }
}

// The converter's walk: First/Next, Edit on a day-0 TG, the field set to
// the date value 0, the move to the next record posts.
void BM_Repair(benchmark::State& state) {
  const int pct = static_cast<int>(state.range(0));
  const bool shared = state.range(1) != 0;
  uint64_t repaired = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = Work(pct);
    pid_t other = -1;
    int ready[2] = {-1, -1};
    if (shared) {
      if (pipe(ready) != 0) std::abort();
      other = fork();
      if (other == 0) {
        auto held = Table::Open(path);  // another user with the table open
        if (write(ready[1], "x", 1) != 1) _exit(2);
        for (;;) pause();
      }
      char c;
      if (read(ready[0], &c, 1) != 1) std::abort();
    }
    state.ResumeTiming();
    TTable t(nullptr);
    t.SetDatabaseName(Dir());
    t.SetTableName("WORK" + std::to_string(pct));
    t.Open();
    t.SetWalkAlone(true);
    TField* tg = t.FieldByName("TG");
    repaired = 0;
    for (t.First(); !t.Eof(); t.Next()) {
      if (tg->IsNull() || tg->AsDateTime() != -693594.0) continue;
      t.Edit();
      tg->SetAsDateTime(0);
      ++repaired;
    }
    t.Close();
    state.PauseTiming();
    if (shared) {
      kill(other, SIGKILL);
      waitpid(other, nullptr, 0);
      close(ready[0]);
      close(ready[1]);
    }
    state.ResumeTiming();
  }
  state.counters["repaired"] = static_cast<double>(repaired);
  state.counters["edits_per_s"] =
      benchmark::Counter(static_cast<double>(repaired) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Scan)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadWriteBack)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Repair)->Args({5, 0})->Args({50, 0})->Args({5, 1})->Args({50, 1})->Unit(benchmark::kMillisecond)->Iterations(3);

namespace {

// Keeps each run's wall time (ms per iteration) beside the usual output.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred)
        ms[r.run_name.function_name + "/" + r.run_name.args] =
            r.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
            benchmark::GetTimeUnitMultiplier(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nrepair walk, wall time       ms   / scan  / read+write-back\n");
  for (int pct : {5, 50})
    for (int shared : {0, 1}) {
      const std::string p = std::to_string(pct);
      auto find = [&](const std::string& name) {
        auto it = reporter.ms.find(name);
        return it == reporter.ms.end() ? 0.0 : it->second;
      };
      const double walk = find("BM_Repair/" + p + "/" + std::to_string(shared));
      const double scan = find("BM_Scan/" + p), rw = find("BM_ReadWriteBack/" + p);
      if (walk == 0) continue;
      std::printf("%2d%% edited, %-10s %8.0f %6.1fx %8.1fx\n", pct, shared ? "shared" : "sole user", walk,
                  scan > 0 ? walk / scan : 0.0, rw > 0 ? walk / rw : 0.0);
    }
  benchmark::Shutdown();
  return 0;
}
