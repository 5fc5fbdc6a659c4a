/*
 * Gives the conversion tests byte-level snapshots of directory trees and a diff of two snapshots.
 * It also reads Paradox tables through pxlib, apart from the program's own engine, and runs
 * external commands. A test usually snapshots a root before and after a run and passes both to
 * Compare. ReadTablesWithPxlib hands each .DB file below a root to ReadWithPxlib. A global gtest
 * environment does the program's start-up before the first test and shuts the kit down after the
 * last.
 */
#include "tests/convert/conv_fixture.h"

extern "C" {
#include <paradox.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace convtest {

// Keys each regular file by its path relative to dir; directories are skipped, so an empty
// directory leaves no entry.
Snapshot TakeSnapshot(const std::string& dir) {
  Snapshot s;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    s[fs::relative(e.path(), dir).string()] = text.str();
  }
  return s;
}

std::map<std::string, PxTable> ReadTablesWithPxlib(const std::string& root) {
  std::map<std::string, PxTable> tables;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.path().extension() == ".DB") tables[fs::relative(e.path(), root).string()] = ReadWithPxlib(e.path().string());
  return tables;
}

std::vector<Change> Compare(const Snapshot& before, const Snapshot& after) {
  std::vector<Change> changes;
  for (const auto& [name, bytes] : before) {
    auto it = after.find(name);
    if (it == after.end()) {
      changes.push_back({name, 0, bytes.size()});
      continue;
    }
    const std::string& now = it->second;
    // A resized file is one change from offset 0 over the longer length: 10 bytes against 12 gives
    // length 12.
    if (now.size() != bytes.size()) {
      changes.push_back({name, 0, std::max(now.size(), bytes.size())});
      continue;
    }
    // Merges each run of differing bytes into one change: before "abcd" and after "aXYd" gives
    // i=1, then j stops at 3, so one change at offset 1 of length 2.
    for (size_t i = 0; i < bytes.size();) {
      if (bytes[i] == now[i]) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < bytes.size() && bytes[j] != now[j]) ++j;
      changes.push_back({name, i, j - i});
      i = j;
    }
  }
  // Files only in the later snapshot count as whole-file changes, as removed files did above.
  for (const auto& [name, bytes] : after)
    if (!before.count(name)) changes.push_back({name, 0, bytes.size()});
  return changes;
}

// Returns the first field with that exact name, or -1; FieldSpan turns -1 into an exception.
int PxTable::FieldIndex(const std::string& name) const {
  for (size_t i = 0; i < Fields.size(); ++i)
    if (Fields[i].Name == name) return static_cast<int>(i);
  return -1;
}

std::pair<int, int> FieldSpan(const PxTable& t, const std::string& name) {
  int i = t.FieldIndex(name);
  if (i < 0) throw std::runtime_error("no field " + name);
  return {t.Fields[i].Offset, t.Fields[i].Length};
}

PxTable ReadWithPxlib(const std::string& dbPath) {
  // The static initializer runs PX_boot only on the first call in the process.
  static bool booted = [] {
    PX_boot();
    // PX_boot sets the locale from the environment; numbers must keep '.'.
    setlocale(LC_NUMERIC, "C");
    return true;
  }();
  (void)booted;
  PxTable t;
  FILE* fp = std::fopen(dbPath.c_str(), "rb");
  // Failures mark the test failed and return an empty or partial table, so the calling test goes
  // on.
  if (!fp) {
    ADD_FAILURE() << "cannot open " << dbPath;
    return t;
  }
  pxdoc_t* doc = PX_new();
  if (PX_open_fp(doc, fp) < 0) {
    ADD_FAILURE() << "pxlib cannot open " << dbPath;
    PX_delete(doc);
    std::fclose(fp);
    return t;
  }
  int n = PX_get_num_fields(doc);
  pxfield_t* pf = PX_get_fields(doc);
  // Offsets are the running sum of field lengths in field order: lengths 4 and 8 give offsets 0
  // and 4.
  int offset = 0;
  for (int i = 0; i < n; ++i) {
    t.Fields.push_back({pf[i].px_fname, pf[i].px_ftype, pf[i].px_flen, offset});
    offset += pf[i].px_flen;
  }
  int recsize = PX_get_recordsize(doc);
  std::vector<char> buf(recsize + 8);  // pxlib reads 8 bytes of a 4-byte field
  int count = PX_get_num_records(doc);
  for (int r = 0; r < count; ++r) {
    // A failed read stops the loop; records read before it stay in the table.
    if (!PX_get_record(doc, r, buf.data())) {
      ADD_FAILURE() << "pxlib cannot read record " << r << " of " << dbPath;
      break;
    }
    std::vector<PxValue> values;
    for (const auto& f : t.Fields) {
      PxValue v;
      char* data = buf.data() + f.Offset;
      // A field is blank only when all its stored bytes are zero, decided before any type
      // decoding.
      bool zero = true;
      for (int k = 0; k < f.Length; ++k) zero = zero && data[k] == 0;
      v.Blank = zero;
      if (!zero) {
        switch (f.Type) {
          case pxfAlpha: {
            char* s = nullptr;
            if (PX_get_data_alpha(doc, data, f.Length, &s) > 0 && s) {
              v.Text = s;
              doc->free(doc, s);
            }
            break;
          }
          case pxfShort: {
            short sv = 0;
            PX_get_data_short(doc, data, f.Length, &sv);
            v.Int = sv;
            break;
          }
          case pxfDate:
          case pxfLong: {
            long lv = 0;
            PX_get_data_long(doc, data, f.Length, &lv);
            v.Int = static_cast<int32_t>(lv);  // pxlib widens 4 bytes into 8 on this platform
            break;
          }
          case pxfNumber:
          case pxfCurrency: {
            double dv = 0;
            PX_get_data_double(doc, data, f.Length, &dv);
            v.Real = dv;
            break;
          }
          default:
            break;
        }
      }
      values.push_back(std::move(v));
    }
    t.Records.push_back(std::move(values));
    // Raw keeps just recsize bytes, without the 8 spare bytes of the buffer.
    t.Raw.emplace_back(buf.data(), recsize);
  }
  PX_close(doc);
  PX_delete(doc);
  std::fclose(fp);
  return t;
}

}  // namespace convtest

namespace convtest {

int RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string* out,
               int timeoutMs) {
  // The child's standard error is echoed to this process's even when the caller asks for no
  // output.
  const dctest::RunResult r = dctest::Run(argv, env, timeoutMs);
  if (out) *out = r.Out;
  if (!r.Err.empty()) std::fputs(r.Err.c_str(), stderr);
  return r.Code;
}

}  // namespace convtest

#include "kit/ggglobals.h"
#include "kit/progres.h"
#include "kit/themecol.h"
#include "platform/ui/forms.h"

namespace {

// What the program's start-up gives the conversion: the image bank and the
// colours of the kit, no progress window, and an activation handler (the
// main window's) for the progress window to call when it closes.
class ConversionEnvironment : public testing::Environment {
 public:
  // Same start-up order as the program; the empty OnActivate stands in for the main window's
  // handler.
  void SetUp() override {
    GGlobalsStartup();
    ThemecolStartup();
    ProgresStartup();
    Application->OnActivate = [](TObject*) {};
  }
  void TearDown() override {
    // Closes any progress window a test left open before the kit's globals are shut down.
    CloseProgres();
    GGlobalsShutdown();
  }
};

// Registering at static initialization puts the environment in place before RUN_ALL_TESTS; gtest
// owns and deletes it.
[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new ConversionEnvironment);

}  // namespace
