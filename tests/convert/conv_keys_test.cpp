// The conversion on a data root whose tables carry the repaired fields in
// their primary keys and in maintained secondary indexes: the repairs are
// made, every other value stays, and the tables and their indexes stay valid,
// read through pxlib and through a checker of the index files.
#include <algorithm>
#include <climits>
#include <fstream>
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

namespace {

// Gives FIELD of every record of table PATH the value "b" + its Id, but for
// two records, "Ana" and "ana"; then adds a maintained named index over it
// that ignores case (byte 0x55 bit 0, as the genuine named indexes have it):
// its order of "Ana" and "ana" is not known here, every other pair orders
// alike by bytes and by letters of either case.
void AddCaselessIndex(const std::string& path, const std::string& field) {
  {
    auto t = paradox::Table::Open(path);
    const int f = t->Info().FieldIndex(field), id = t->Info().FieldIndex("Id");
    paradox::Cursor c(*t);
    int n = 0;
    for (bool ok = c.First(); ok; ok = c.Next(), ++n) {
      std::vector<uint8_t> after(c.Data(), c.Data() + t->Info().RecordSize);
      t->SetString(after.data(), f, n == 2 ? "Ana" : n == 5 ? "ana" : "b" + std::to_string(*paradox::GetInt(t->Info().Fields[id], c.Data())));
      t->UpdateRecord(c.Pos(), c.Data(), after.data());
      c.Reload();
    }
  }
  const std::string xg = paradox::CreateSecondaryIndex(path, {{field}, "Caseless", true});
  std::fstream file(xg, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(0x55);
  const char flags = static_cast<char>(file.get() | 0x01);
  file.seekp(0x55);
  file.put(flags);
}

}  // namespace

// Beside a maintained index that ignores case and holds values whose order
// is not known here, the conversion still repairs every table: a repaired
// key field (SURSA1) and a repaired field of other indexes (COMAND) are
// written so that the index is never written anew; the run ends without an
// error and every table stays valid.
TEST(ConversionKeys, ATableWithAnIndexOfUncertainOrderIsRepairedAndStaysValid) {
  TempDir tmp;
  const std::string root = tmp / "root";
  MakeDataRoot(root, {.Firms = 1, .Months = 1, .Records = 60, .Extras = false, .KeyedRepairs = true});
  std::vector<std::string> tables;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string stem = e.path().stem().string();
    if (e.path().extension() == ".DB" && (stem == "SURSA1" || stem == "COMAND")) {
      AddCaselessIndex(e.path(), stem == "SURSA1" ? "CodArt" : "CodPart");
      tables.push_back(e.path());
    }
  }
  ASSERT_EQ(tables.size(), 2u);
  std::map<std::string, PxTable> before;
  for (const std::string& t : tables) before[t] = ReadWithPxlib(t);
  EXPECT_NO_THROW(TConversionRun(root).Execute());
  for (const std::string& t : tables) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(fs::exists(fs::path(t).replace_extension(".XRB")));
    EXPECT_EQ(pxcheck::CheckTable(t), std::vector<std::string>{});
    const PxTable a = ReadWithPxlib(t);
    const PxTable& b = before.at(t);
    ASSERT_EQ(a.Records.size(), b.Records.size());
    const int date = a.FieldIndex(fs::path(t).stem() == "SURSA1" ? "TG" : "DataCuplaj");
    int repaired = 0;
    const auto was = ById(b);
    for (const auto& [id, r] : ById(a)) {
      const bool repair = DateNeedsRepair(was.at(id)[date]);
      EXPECT_EQ(r[date].Int, repair ? kRepairedDay : was.at(id)[date].Int) << id;
      repaired += repair;
    }
    EXPECT_GT(repaired, 0);
  }
}
