// The conversion on a data root whose tables carry the repaired fields in
// their primary keys and in maintained secondary indexes: the repairs are
// made, every other value stays, and the tables and their indexes stay valid,
// read through pxlib and through a checker of the index files.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/dataconv.h"
#include "platform/db/paradox/pxsecondary.h"
#include "platform/db/paradox/pxtable.h"
#include "tests/convert/conv_fixture.h"
#include "tests/db/px_indexcheck.h"
#include "tools/mkdataroot/dataroot.h"

namespace fs = std::filesystem;
using namespace convtest;
using namespace dataroot;

namespace {

std::map<int64_t, std::vector<PxValue>> ById(const PxTable& t) {
  std::map<int64_t, std::vector<PxValue>> out;
  const int id = t.FieldIndex("Id");
  for (const auto& r : t.Records) out[r[id].Int] = r;
  return out;
}

std::map<int64_t, std::string> RawById(const PxTable& t) {
  std::map<int64_t, std::string> out;
  const int id = t.FieldIndex("Id");
  for (size_t i = 0; i < t.Records.size(); ++i) out[t.Records[i][id].Int] = t.Raw[i];
  return out;
}

}  // namespace

// The generator's keyed root holds what its summary counts, a table made
// big among the keyed ones too, and the keyed tables have their indexes.
TEST(ConversionKeys, AKeyedRootHoldsTheRecordsItsSummaryCounts) {
  for (const char* huge : {"COMAND", "STOC"}) {
    SCOPED_TRACE(huge);
    TempDir tmp;
    const std::string root = tmp / "root";
    const Summary s = MakeDataRoot(
        root, {.Firms = 1, .Months = 1, .Records = 5, .Extras = false, .HugeTable = huge, .HugeRecords = 400, .KeyedRepairs = true});
    uint64_t records = 0;
    for (const auto& [rel, t] : ReadTablesWithPxlib(root)) {
      if (fs::path(rel).stem() == "LunaIni") continue;
      records += t.Records.size();
      if (fs::path(rel).stem() == huge) {
        EXPECT_EQ(t.Records.size(), 400u) << rel;
      }
      if (const KeyedLayout* l = FindKeyedLayout(fs::path(rel).stem().string()); l && !l->Indexes.empty()) {
        EXPECT_EQ(pxcheck::CheckTable(root + "/" + rel), std::vector<std::string>{}) << rel;
      }
    }
    EXPECT_EQ(records, s.Records);
  }
}

TEST(ConversionKeys, KeyedAndIndexedTablesAreRepairedAndStayValid) {
  TempDir tmp;
  const std::string root = tmp / "root";
  MakeDataRoot(root, {.Firms = 1, .Months = 2, .Records = 60, .Extras = false, .KeyedRepairs = true});
  const std::map<std::string, PxTable> before = ReadTablesWithPxlib(root);
  for (const auto& [rel, b] : before) ASSERT_EQ(pxcheck::CheckTable(root + "/" + rel), std::vector<std::string>{}) << rel;

  // One run repairs every record, also where a repair moves its record past
  // others that still need theirs: a second run finds nothing to do.
  TConversionRun(root).Execute();
  const auto afterOne = TakeSnapshot(root);
  TConversionRun(root).Execute();
  EXPECT_TRUE(Compare(afterOne, TakeSnapshot(root)).empty());

  int repairedKeys = 0, repairedIndexed = 0;
  for (const auto& [rel, b] : before) {
    SCOPED_TRACE(rel);
    const std::string path = root + "/" + rel;
    const std::string table = fs::path(path).stem().string();
    EXPECT_EQ(pxcheck::CheckTable(path), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(fs::path(path).replace_extension(".XRB")));
    const PxTable a = ReadWithPxlib(path);
    ASSERT_EQ(a.Records.size(), b.Records.size());
    if (b.FieldIndex("Id") < 0) continue;  // LunaIni
    std::set<std::string> repaired;
    for (const char* f : {"TG", "DataCuplaj", "NrCertif"})
      if (b.FieldIndex(f) >= 0 && table != "STOC") repaired.insert(f);
    const auto before = ById(b), after = ById(a);
    const auto rawBefore = RawById(b), rawAfter = RawById(a);
    ASSERT_EQ(after.size(), before.size());
    const KeyedLayout* layout = FindKeyedLayout(table);
    for (const auto& [id, vb] : before) {
      ASSERT_TRUE(after.count(id)) << id;
      const auto& va = after.at(id);
      for (const auto& f : b.Fields) {
        const int k = b.FieldIndex(f.Name);
        if (!repaired.count(f.Name)) {
          EXPECT_EQ(rawAfter.at(id).substr(f.Offset, f.Length), rawBefore.at(id).substr(f.Offset, f.Length))
              << id << " " << f.Name;
          continue;
        }
        const bool keyed = layout && k < layout->KeyFields;
        if (f.Name == "NrCertif") {
          const bool repair = SignNeedsRepair(vb[b.FieldIndex("TipLinie")], vb[k]);
          EXPECT_EQ(va[k].Text, repair ? RepairedSign(vb[b.FieldIndex("Cant")]) : vb[k].Text) << id;
          repairedIndexed += repair && layout;
        } else {
          const bool repair = DateNeedsRepair(vb[k]);
          EXPECT_EQ(va[k].Blank, vb[k].Blank) << id;
          EXPECT_EQ(va[k].Int, repair ? kRepairedDay : vb[k].Int) << id;
          repairedKeys += repair && keyed;
          repairedIndexed += repair && layout && !keyed;
        }
      }
    }
    // pxlib reads each index file as the table of index records it is.
    if (layout)
      for (const std::string& f : paradox::TableFiles(path)) {
        const std::string ext = fs::path(f).extension().string();
        if (ext.size() == 4 && (ext[1] == 'X' || ext[1] == 'x') && ext != ".XRB") {
          const PxTable x = ReadWithPxlib(f);
          EXPECT_EQ(x.Records.size(), a.Records.size()) << f;
        }
      }
  }
  EXPECT_GT(repairedKeys, 30);
  EXPECT_GT(repairedIndexed, 30);
}
