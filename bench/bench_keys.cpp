// Edits that take the indexes along: a primary-key edit that moves a record,
// an edit of a field a maintained secondary index covers, and an insert into
// a table with such an index, on tables of a few sizes. Each changes only the
// blocks and index entries it must, through its marker of unfinished changes:
// the marker, the .DB, the .PX, the .X and .Y are each forced to disk once, so
// its cost is the disk's syncs more than the table's size.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_dir.h"
#include "platform/db/paradox/pxsecondary.h"
#include "platform/db/paradox/pxtable.h"

using namespace paradox;

namespace {

std::string Dir() { return BenchDir("keys"); }

// A fresh table of N records keyed on Id, with a maintained index on Name.
std::string MakeTable(int n) {
  const std::string path = Dir() + "/K.DB";
  CreateOptions o;
  o.KeyFields = 1;
  o.Overwrite = true;
  {
    TableBuilder b(path, {{"Id", 'I', 0}, {"Name", 'A', 20}, {"Cant", 'N', 0}, {"TG", 'D', 0}}, o);
    for (int i = 0; i < n; ++i) {
      auto rec = b.NewRecord();
      SetInt(b.Info().Fields[0], rec.data(), (i + 1) * 10);
      b.SetString(rec.data(), 1, "N" + std::to_string(i * 7919 % n));
      SetDouble(b.Info().Fields[2], rec.data(), i);
      b.Add(rec.data());
    }
    b.Finish();
  }
  CreateSecondaryIndex(path, {{"Name"}, "", true});
  return path;
}

std::vector<uint8_t> Find(Table& t, int id, RecordPos* pos) {
  std::vector<uint8_t> key(t.Info().RecordSize, 0);
  SetInt(t.Info().Fields[0], key.data(), id);
  *pos = *t.FindKey(key.data());
  Cursor c(t);
  c.GoTo(*pos);
  return std::vector<uint8_t>(c.Data(), c.Data() + t.Info().RecordSize);
}

// Arg 0: records; arg 1: 0 key edit, 1 indexed-field edit, 2 insert.
void BM_IndexedEdit(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), kind = static_cast<int>(state.range(1));
  const std::string path = MakeTable(n);
  auto t = Table::Open(path);
  int i = 0;
  for (auto _ : state) {
    ++i;
    const int id = 10 * (1 + (i * 104729) % n);
    RecordPos pos;
    if (kind == 2) {
      auto rec = Find(*t, 10, &pos);
      SetInt(t->Info().Fields[0], rec.data(), id + 5);
      t->SetString(rec.data(), 1, "I" + std::to_string(i));
      t->InsertRecord(rec.data());
      continue;
    }
    auto before = Find(*t, id, &pos), after = before;
    if (kind == 0)
      SetInt(t->Info().Fields[0], after.data(), id + 5);  // between its neighbours' keys: no collision
    else
      t->SetString(after.data(), 1, "E" + std::to_string(i));
    t->UpdateRecord(pos, before.data(), after.data());
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_IndexedEdit)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1, 2}})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
