// The storage engine's record walk: a plain scan that decodes every value,
// and the converter's repairs (day-0 dates cleared, empty certificate signs
// filled) on a million-record table shaped like INTRARI1, beside pxlib's
// plain scan and a plain read() of the same file. Peak memory is reported
// for two table sizes to show it does not grow with the table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_dir.h"
#include "bench/bench_intrari1.h"
#include "platform/db/dbtables.h"
#include "platform/db/paradox/pxtable.h"

#if __has_include(<paradox.h>)
extern "C" {
#include <paradox.h>
}
// Set only when pxlib's header is found; it gates BM_PxlibScan and its registration.
#define HAVE_PXLIB 1
#endif

using namespace paradox;

namespace {

// One directory for the whole process, so tables made by one benchmark are reused by the next.
std::string Dir() { return BenchDir("paradox"); }

// The table of N records, made once per size.
std::string Table(int n) {
  // The size is in the name, so each n gets its own file; MakeIntrari1 keeps an existing file, so
  // later calls reuse it. Field indices follow Intrari1Fields: f[2] TipLinie, f[4] NrCertif, f[8]
  // TG, f[10] Obs. Record 1, for example, gets "T", no sign (1 % 3 != 0) and a real TG date (1 % 5
  // == 1), so it needs only the sign repair. Records with i % 5 of 2, 3 or 4 keep TG as the zero
  // bytes of the cleared record.
  return MakeIntrari1(Dir() + "/INTRARI1_" + std::to_string(n) + ".DB", n,
                      [](int i, const std::vector<FieldDef>& f, uint8_t* rec) {
                        static const char* kinds[] = {"G", "T", "S", "GA"};
                        SetAlphaRaw(f[2], rec, kinds[i % 4]);
                        if (i % 3 == 0) SetAlphaRaw(f[4], rec, "+");
                        if (i % 5 == 0) SetInt(f[8], rec, 0);  // the stored day 0 the converter clears
                        else if (i % 5 == 1) SetInt(f[8], rec, 731000 + i % 3000);
                        if (i % 2) SetAlphaRaw(f[10], rec, "observatie");
                      });
}

// A path that cannot be stat'ed counts as 0 bytes.
uint64_t FileBytes(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Truncates the target and streams the whole source into it.
void CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
}

// Peak resident memory since the last reset, in KiB.
void ResetPeak() {
  // Writing 5 to clear_refs makes Linux reset VmHWM to the current resident size, so the next
  // PeakKiB reports only what follows.
  std::ofstream("/proc/self/clear_refs") << "5";
}
// The value follows the 6-character "VmHWM:" prefix; atol skips the spaces and stops at " kB".
// Returns -1 when the line is absent.
long PeakKiB() {
  std::ifstream s("/proc/self/status");
  std::string line;
  while (std::getline(s, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Decodes every value of every record, as the converter's reads would.
uint64_t ScanAll(paradox::Table& t) {
  // Alpha values are converted through the table's codec to UTF-8, and their lengths are added;
  // Long and Date values are added as integers; all other fields (here N and $) are added as
  // doubles. Values the getters return as empty are skipped. The sum goes to DoNotOptimize so the
  // decoding is kept, and the return value is the number of records walked.
  const auto& fs = t.Info().Fields;
  Cursor c(t);
  std::string text;
  uint64_t n = 0;
  double sink = 0;
  for (bool ok = c.First(); ok; ok = c.Next()) {
    const uint8_t* rec = c.Data();
    ++n;
    for (const FieldDef& f : fs) {
      switch (f.Type) {
        case FieldType::Alpha:
          // Cleared first because AppendUtf8 appends to text.
          text.clear();
          t.Codec().AppendUtf8(GetAlphaRaw(f, rec), &text);
          sink += static_cast<double>(text.size());
          break;
        case FieldType::Long:
        case FieldType::Date:
          if (auto v = GetInt(f, rec)) sink += *v;
          break;
        default:
          if (auto v = GetDouble(f, rec)) sink += *v;
      }
    }
  }
  benchmark::DoNotOptimize(sink);
  return n;
}

void BM_PlainRead(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = Table(n);
  // A 1 MiB buffer (1 << 20 = 1,048,576 bytes); the loop ends when read returns 0 or less.
  std::vector<char> buf(1 << 20);
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    ssize_t r;
    uint64_t total = 0;
    while ((r = read(fd, buf.data(), buf.size())) > 0) total += static_cast<uint64_t>(r);
    close(fd);
    benchmark::DoNotOptimize(total);
  }
  // Counted in records, not bytes, so the rate compares directly with the scans of the same file.
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["file_MB"] = static_cast<double>(FileBytes(path)) / 1e6;
}

void BM_EngineScan(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = Table(n);
  long peak = 0;
  for (auto _ : state) {
    // Reset before the open and read after the scan, so peak holds the last iteration's high-water
    // mark, which includes opening the table.
    ResetPeak();
    auto t = paradox::Table::Open(path);
    // A scan that sees a different number of records than were written marks the run as failed.
    if (ScanAll(*t) != static_cast<uint64_t>(n)) state.SkipWithError("record count");
    peak = PeakKiB();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["peak_rss_KiB"] = static_cast<double>(peak);
}

// The converter's two repairs over the whole table, each repaired record
// locked, written in place and unlocked as an edit and post would.
// Arg 1: 0 shared open with a record lock per repair (as an edit takes it),
// 1 the table write-locked first.
void BM_EngineRepair(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool writeLocked = state.range(1) != 0;
  const std::string src = Table(n), work = Dir() + "/WORK_" + std::to_string(n) + ".DB";
  // Swaps the trailing "DB" for "PX": ".../WORK_100000.DB" gives ".../WORK_100000.PX".
  const std::string srcPx = src.substr(0, src.size() - 2) + "PX", workPx = work.substr(0, work.size() - 2) + "PX";
  uint64_t repaired = 0;
  long peak = 0;
  for (auto _ : state) {
    // Both files are copied back untimed, so every iteration repairs the same unrepaired table.
    state.PauseTiming();
    CopyFile(src, work);
    CopyFile(srcPx, workPx);
    ResetPeak();
    state.ResumeTiming();
    auto t = paradox::Table::Open(work);
    if (writeLocked) t->LockTable(LockKind::Write);
    const auto& f = t->Info().Fields;
    const int tipLinie = t->Info().FieldIndex("TipLinie"), nrCertif = t->Info().FieldIndex("NrCertif"),
              cant = t->Info().FieldIndex("Cant"), tg = t->Info().FieldIndex("TG");
    const int rs = t->Info().RecordSize;
    std::vector<uint8_t> before(rs), after(rs);
    Cursor c(*t);
    // Reset each pass, so the counter reports one pass's repairs, not a total.
    repaired = 0;
    for (bool ok = c.First(); ok; ok = c.Next()) {
      const uint8_t* rec = c.Data();
      const std::string tip = t->GetString(rec, tipLinie);
      const bool sign = !tip.empty() && (tip[0] == 'G' || tip[0] == 'T') && t->GetString(rec, nrCertif).empty();
      auto day = GetInt(f[tg], rec);
      const bool date = day && *day == 0;
      if (!sign && !date) continue;
      // before keeps the old image for UpdateRecord; after starts as a copy of it and takes the
      // changed fields.
      std::memcpy(before.data(), rec, rs);
      after = before;
      // A Cant that reads as empty counts as 0 and gets "+".
      if (sign) t->SetString(after.data(), nrCertif, GetDouble(f[cant], rec).value_or(0) >= 0 ? "+" : "-");
      if (date) SetInt(f[tg], after.data(), kDateTimeDelta);
      const RecordPos p = c.Pos();
      // The record lock is taken around every repair in both modes; with arg 1 the table's write
      // lock is already held.
      t->LockRecord(p);
      t->UpdateRecord(p, before.data(), after.data());
      t->UnlockRecord(p);
      ++repaired;
    }
    peak = PeakKiB();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["repaired"] = static_cast<double>(repaired);
  state.counters["peak_rss_KiB"] = static_cast<double>(peak);
}

// The same repairs through the class-library table as the converter walks
// it: First/Next, Edit (the record lock and a fresh read), one field
// assigned, and the move to the next record posts. Arg 1 as above.
void BM_TableRepair(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool writeLocked = state.range(1) != 0;
  const std::string src = Table(n), work = Dir() + "/WORKT_" + std::to_string(n) + ".DB";
  const std::string srcPx = src.substr(0, src.size() - 2) + "PX", workPx = work.substr(0, work.size() - 2) + "PX";
  uint64_t repaired = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CopyFile(src, work);
    CopyFile(srcPx, workPx);
    state.ResumeTiming();
    // The table is named without its extension and found in Dir().
    TTable t(nullptr);
    t.SetDatabaseName(Dir());
    t.SetTableName("WORKT_" + std::to_string(n));
    t.Open();
    if (writeLocked) t.LockTable(ltWriteLock);
    TField* tip = t.FieldByName("TipLinie");
    TField* sign = t.FieldByName("NrCertif");
    TField* cant = t.FieldByName("Cant");
    TField* tg = t.FieldByName("TG");
    repaired = 0;
    for (t.First(); !t.Eof(); t.Next()) {
      const std::string k = tip->AsString();
      const bool fixSign = !k.empty() && (k[0] == 'G' || k[0] == 'T') && sign->AsString().empty();
      // The date is checked only when TG is not null.
      const bool fixDate = !tg->IsNull() && tg->AsDateTime() == -693594.0;
      if (!fixSign && !fixDate) continue;
      t.Edit();
      if (fixSign) sign->SetAsString(cant->AsFloat() >= 0 ? "+" : "-");
      if (fixDate) tg->SetAsDateTime(0);
      ++repaired;
    }
    t.Close();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["repaired"] = static_cast<double>(repaired);
  // kIsRate divides by the elapsed time, so repaired is multiplied by the iteration count to give
  // the total over all passes.
  state.counters["repaired_per_s"] =
      benchmark::Counter(static_cast<double>(repaired) * state.iterations(), benchmark::Counter::kIsRate);
}

#ifdef HAVE_PXLIB
void BM_PxlibScan(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = Table(n);
  // pxlib is set up before any other of its calls, once per benchmark run, not per iteration.
  PX_boot();
  std::setlocale(LC_ALL, "C");
  for (auto _ : state) {
    pxdoc_t* doc = PX_new();
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (PX_open_fp(doc, fp) < 0) {
      state.SkipWithError("pxlib cannot open the table");
      break;
    }
    // The record count comes from the file's header; the loop stops early if a record cannot be
    // read.
    const int nf = PX_get_num_fields(doc), rs = PX_get_recordsize(doc), count = PX_get_num_records(doc);
    pxfield_t* pf = PX_get_fields(doc);
    std::vector<char> buf(rs);
    double sink = 0;
    for (int r = 0; r < count; ++r) {
      if (!PX_get_record(doc, r, buf.data())) break;
      char* p = buf.data();
      for (int i = 0; i < nf; ++i) {
        // p moves through the record by each field's stored length; an alpha value comes back as a
        // string that is freed through the document's own free.
        if (pf[i].px_ftype == pxfAlpha) {
          char* s = nullptr;
          if (PX_get_data_alpha(doc, p, pf[i].px_flen, &s) > 0 && s) {
            sink += static_cast<double>(std::strlen(s));
            doc->free(doc, s);
          }
        } else if (pf[i].px_ftype == pxfLong || pf[i].px_ftype == pxfDate) {
          long v;
          // Long and Date fields are read as 4 bytes, every other type as an 8-byte double.
          if (PX_get_data_long(doc, p, 4, &v) > 0) sink += static_cast<double>(v);
        } else {
          double v;
          if (PX_get_data_double(doc, p, 8, &v) > 0) sink += v;
        }
        p += pf[i].px_flen;
      }
    }
    benchmark::DoNotOptimize(sink);
    PX_close(doc);
    PX_delete(doc);
    std::fclose(fp);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
// One pass over the million-record table.
BENCHMARK(BM_PxlibScan)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK(BM_PlainRead)->Arg(1000000)->Unit(benchmark::kMillisecond);
// Two sizes, so peak_rss_KiB can be compared as the table grows tenfold.
BENCHMARK(BM_EngineScan)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineRepair)
    ->Args({100000, 0})->Args({1000000, 0})->Args({100000, 1})->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableRepair)->Args({100000, 0})->Args({1000000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
