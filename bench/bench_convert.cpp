// The conversion of a generated data root, three ways, on the same data:
//   WithWindows   the real run (offscreen platform): the progress window's
//                 title, message and gauge range at every table, a gauge step
//                 and message processing before every record, the window
//                 painted with its flushes;
//   TablesAlone   the same walk and repairs through the suite's table class,
//                 without any window;
//   EngineAlone   the same repairs straight on the storage engine, walked
//                 alone as the table class walks them.
// The first over the second is what the windows cost, per table and per
// record; the second over the third is the table class's cost.
//
// BM_ConvertMonth converts one month directory whose tables have or have not
// the repaired fields in their keys and maintained indexes; BM_ConvertMonthBeside
// converts the keyed one while another process holds every table open, so
// that each repair is written at once and keeps the indexes in step.
//
// Size: DC_BENCH_FIRMS x DC_BENCH_MONTHS month directories of the thirteen
// tables with DC_BENCH_RECORDS records each, and one INTRARI1 of
// DC_BENCH_HUGE records (defaults 20, 24, 100, 1000000).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/dataconv.h"
#include "data/tabtools.h"
#include "kit/ggglobals.h"
#include "kit/progres.h"
#include "kit/themecol.h"
#include "platform/db/paradox/pxtable.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/forms.h"
#include "tools/mkdataroot/dataroot.h"

namespace fs = std::filesystem;

namespace {

int EnvInt(const char* name, int def) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : def;
}

struct Root {
  std::string Dir, Pristine;
  std::vector<std::string> Tables;  // relative paths of the .DB files
  uint64_t Records = 0;
};

Root& TheRoot() {
  static Root r = [] {
    Root x;
    std::string base = (fs::temp_directory_path() / ("bench-convert-" + std::to_string(getpid()))).string();
    x.Pristine = base + "/pristine";
    x.Dir = base + "/work";
    dataroot::Options o;
    o.Firms = EnvInt("DC_BENCH_FIRMS", 20);
    o.Months = EnvInt("DC_BENCH_MONTHS", 24);
    o.Records = EnvInt("DC_BENCH_RECORDS", 100);
    o.HugeTable = "INTRARI1";
    o.HugeRecords = static_cast<uint32_t>(EnvInt("DC_BENCH_HUGE", 1000000));
    auto s = dataroot::MakeDataRoot(x.Pristine, o);
    x.Records = s.Records;
    fs::copy(x.Pristine, x.Dir, fs::copy_options::recursive);
    for (const auto& e : fs::recursive_directory_iterator(x.Pristine))
      if (e.path().extension() == ".DB") x.Tables.push_back(fs::relative(e.path(), x.Pristine).string());
    std::atexit([] { fs::remove_all(fs::path(TheRoot().Dir).parent_path()); });
    return x;
  }();
  return r;
}

// Puts back the tables as generated (only .DB files change in a run).
void Restore(const Root& r) {
  for (const auto& t : r.Tables)
    fs::copy_file(r.Pristine + "/" + t, r.Dir + "/" + t, fs::copy_options::overwrite_existing);
}

void StartKit() {
  static bool started = [] {
    GGlobalsStartup();
    ThemecolStartup();
    ProgresStartup();
    Application->OnActivate = [](TObject*) {};
    return true;
  }();
  (void)started;
}

// The run's walk with the repairs made through the table class, no window.
class TablesAloneRun : public TConversionRun {
 public:
  using TConversionRun::TConversionRun;

 protected:
  template <class Repair>
  void Walk(const std::string& Table, const std::string& Month, Repair&& RepairRecord) {
    const std::string dir = ConcatPath(FirmDir(), Month);
    if (!FileExists(ConcatPath(dir, Table + ".DB"))) return;
    TMTable* T = OpenMTable(Table, dir);
    T->SetWalkAlone(true);  // as the run walks
    try {
      T->First();
      while (!T->Eof()) {
        RepairRecord(*T);
        T->Next();
      }
    } catch (...) {
      CloseMTable(T);
      throw;
    }
    CloseMTable(T);
  }
  void FixDateField(const std::string& Table, const std::string& Month, const std::string& Field) override {
    Walk(Table, Month, [&](TMTable& T) {
      if (T.FieldByName(Field)->AsFloat() == -693594.0) {
        T.Edit();
        T.FieldByName(Field)->SetAsFloat(0);
      }
    });
  }
  void FixCertificateSign(const std::string& Table, const std::string& Month) override {
    Walk(Table, Month, [&](TMTable& T) {
      const std::string S = T.FieldByName("TipLinie")->AsString();
      if (S.empty() || (S[0] != 'G' && S[0] != 'T')) return;
      if (!T.FieldByName("NrCertif")->AsString().empty()) return;
      T.Edit();
      T.FieldByName("NrCertif")->SetAsString(T.FieldByName("Cant")->AsFloat() >= 0 ? "+" : "-");
    });
  }
};

// The same repairs on the engine: a cursor over blocks and in-place updates.
void EngineRepair(const std::string& path, bool dates, bool signs, const std::string& dateField) {
  auto t = paradox::Table::Open(path);
  const auto& info = t->Info();
  const int d = dates ? info.FieldIndex(dateField) : -1;
  const int tip = signs ? info.FieldIndex("TipLinie") : -1, cert = signs ? info.FieldIndex("NrCertif") : -1,
            cant = signs ? info.FieldIndex("Cant") : -1;
  std::vector<uint8_t> after(info.RecordSize);
  paradox::Cursor c(*t);
  t->BeginSoleWalk(c);  // as the table class walks for the run
  for (bool ok = c.First(); ok; ok = c.Next()) {
    const uint8_t* rec = c.Data();
    bool changed = false;
    std::copy(rec, rec + info.RecordSize, after.begin());
    if (d >= 0) {
      auto v = paradox::GetInt(info.Fields[d], rec);
      if (v && *v == 0) {
        paradox::SetInt(info.Fields[d], after.data(), paradox::kDateTimeDelta);
        changed = true;
      }
    }
    if (tip >= 0) {
      auto s = paradox::GetAlphaRaw(info.Fields[tip], rec);
      if (!s.empty() && (s[0] == 'G' || s[0] == 'T') && paradox::GetAlphaRaw(info.Fields[cert], rec).empty()) {
        auto q = paradox::GetDouble(info.Fields[cant], rec);
        paradox::SetAlphaRaw(info.Fields[cert], after.data(), !q || *q >= 0 ? "+" : "-");
        changed = true;
      }
    }
    if (changed && !c.PostInWindow(c.Pos(), rec, after.data())) t->UpdateRecord(c.Pos(), rec, after.data());
  }
  t->EndSoleWalk();
}

void Report(benchmark::State& state, const Root& r) {
  state.counters["records"] = static_cast<double>(r.Records);
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(r.Records), benchmark::Counter::kIsIterationInvariantRate);
}

// Times whole runs of RUN over a root restored before each.
template <class Run>
void TimeRuns(benchmark::State& state) {
  Root& r = TheRoot();
  StartKit();
  for (auto _ : state) {
    state.PauseTiming();
    Restore(r);
    state.ResumeTiming();
    Run(r.Dir).Execute();
  }
  Report(state, r);
}

void BM_ConvertWithWindows(benchmark::State& state) { TimeRuns<TConversionRun>(state); }

void BM_ConvertTablesAlone(benchmark::State& state) { TimeRuns<TablesAloneRun>(state); }

void BM_ConvertEngineAlone(benchmark::State& state) {
  Root& r = TheRoot();
  for (auto _ : state) {
    state.PauseTiming();
    Restore(r);
    state.ResumeTiming();
    for (const auto& rel : r.Tables) {
      const std::string table = fs::path(rel).stem().string();
      if (table == "LunaIni") continue;
      const bool lines = table == "INTRARI1" || table == "DVI1" || table == "IESIRI1";
      const bool tg = table == "LIVRARE1" || table == "SURSA1" || table == "INTRARI1" || table == "STOC";
      // Two walks of INTRARI1, as the run makes. Every STOC is walked, though
      // the run walks one per firm: this side does a little more, not less.
      if (lines) EngineRepair(r.Dir + "/" + rel, false, true, "");
      if (tg) EngineRepair(r.Dir + "/" + rel, true, false, "TG");
      else if (!lines) EngineRepair(r.Dir + "/" + rel, true, false, "DataCuplaj");
    }
  }
  Report(state, r);
}

// One firm's one month, the thirteen tables RECORDS long each: as generated
// (arg 0 = 0), or with LIVRARE1, SURSA1 and INTRARI1 keyed on TG and COMAND,
// INTRARI1 and IESIRI1 indexing the repaired fields (arg 0 = 1); the whole
// real run, the root copied anew before each.
void BM_ConvertMonth(benchmark::State& state) {
  const bool keyed = state.range(0) != 0;
  const int records = static_cast<int>(state.range(1));
  const std::string base = (fs::temp_directory_path() / ("bench-month-" + std::to_string(getpid()))).string();
  const std::string pristine = base + "/pristine", work = base + "/work";
  fs::remove_all(base);
  dataroot::MakeDataRoot(pristine, {.Firms = 1, .Months = 1, .Records = records, .Extras = false, .KeyedRepairs = keyed});
  StartKit();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(work);
    fs::copy(pristine, work, fs::copy_options::recursive);
    state.ResumeTiming();
    TConversionRun(work).Execute();
  }
  fs::remove_all(base);
  state.counters["records"] = 13.0 * records;
}

// Another process that holds every table under ROOT open until it is killed.
class Holder {
 public:
  explicit Holder(const std::string& root) {
    int ready[2];
    if (pipe(ready) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<std::unique_ptr<paradox::Table>> held;
      for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().extension() == ".DB") held.push_back(paradox::Table::Open(e.path().string()));
      if (write(ready[1], "x", 1) != 1) _exit(2);
      for (;;) pause();
    }
    char c;
    if (read(ready[0], &c, 1) != 1) std::abort();
    close(ready[0]);
    close(ready[1]);
  }
  ~Holder() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

// One firm's one month of the keyed tables (as BM_ConvertMonth with arg 0 =
// 1), RECORDS long each, converted while another process holds every table
// open: the whole real run, the root copied anew before each.
void BM_ConvertMonthBeside(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string base = (fs::temp_directory_path() / ("bench-beside-" + std::to_string(getpid()))).string();
  const std::string pristine = base + "/pristine", work = base + "/work";
  fs::remove_all(base);
  dataroot::MakeDataRoot(pristine, {.Firms = 1, .Months = 1, .Records = records, .Extras = false, .KeyedRepairs = true});
  StartKit();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(work);
    fs::copy(pristine, work, fs::copy_options::recursive);
    auto holder = std::make_unique<Holder>(work);
    state.ResumeTiming();
    TConversionRun(work).Execute();
    state.PauseTiming();
    holder.reset();
    state.ResumeTiming();
  }
  fs::remove_all(base);
  state.counters["records"] = 13.0 * records;
}

}  // namespace

BENCHMARK(BM_ConvertMonthBeside)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ConvertMonth)->ArgsProduct({{0, 1}, {4000, 8000, 16000}})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ConvertWithWindows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvertTablesAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvertEngineAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
