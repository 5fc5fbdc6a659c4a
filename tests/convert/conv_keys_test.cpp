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

struct Layout {
  const char* table;
  std::vector<paradox::FieldSpec> fields;  // empty: the usual layout
  int keyFields;
  std::vector<paradox::SecondaryIndexSpec> indexes;
};

// Stored order of a date cell: blank first, then by day number.
int64_t DateOrder(const Row& row) {
  for (const auto& [name, cell] : row)
    if (name == "TG") return cell.kind == Cell::Blank ? INT64_MIN : cell.i;
  return INT64_MIN;
}

const std::vector<Layout>& Layouts() {
  static const std::vector<Layout> layouts = {
      // TG second in the key: a repair changes the key but not the order.
      {"LIVRARE1", {{"Id", 'I', 0}, {"TG", 'D', 0}, {"CodArt", 'A', 13}, {"Cant", 'N', 0}}, 2, {}},
      // TG first: a repaired record moves behind the others of its old place.
      {"SURSA1", {{"TG", 'D', 0}, {"Id", 'I', 0}, {"CodArt", 'A', 13}, {"Cant", 'N', 0}}, 2, {}},
      {"INTRARI1",
       {{"Id", 'I', 0}, {"TG", 'D', 0}, {"IdDoc", 'I', 0}, {"TipLinie", 'A', 2}, {"CodArt", 'A', 13},
        {"Denumire", 'A', 40}, {"NrCertif", 'A', 15}, {"Cant", 'N', 0}, {"Pret", '$', 0}},
       2,
       {{{"NrCertif"}, "", true}}},
      {"COMAND", {}, 1, {{{"DataCuplaj"}, "", true}, {{"DataCuplaj", "NrDoc"}, "Cuplaj", true}}},
      {"IESIRI1", {}, 1, {{{"NrCertif", "CodArt"}, "Certif", true}}},
  };
  return layouts;
}

// Rewrites the tables of LAYOUTS in month directory DIR.
void Relayout(const std::string& dir, int year, int month, uint32_t seed, int records) {
  for (const Layout& l : Layouts()) {
    std::vector<Row> rows;
    for (int i = 0; i < records; ++i) {
      Row r = GenerateRow(l.table, static_cast<uint32_t>(i), seed, year, month);
      r.push_back({"Id", IntCell(i + 1)});
      rows.push_back(std::move(r));
    }
    if (!l.fields.empty() && l.fields[0].Name == "TG")
      std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return DateOrder(a) < DateOrder(b); });
    paradox::DeleteTable(dir + "/" + l.table + ".DB");
    WriteTable(dir, l.table, rows, l.fields, l.keyFields);
    for (const auto& x : l.indexes) paradox::CreateSecondaryIndex(dir + "/" + l.table + ".DB", x);
  }
}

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

TEST(ConversionKeys, KeyedAndIndexedTablesAreRepairedAndStayValid) {
  TempDir tmp;
  const std::string root = tmp / "root";
  Summary s = MakeDataRoot(root, {.Firms = 1, .Months = 2, .Records = 60, .Extras = false});
  for (size_t m = 0; m < s.MonthNames.size(); ++m) {
    const std::string& name = s.MonthNames[m];
    Relayout(s.FirmDirs[0] + "/" + name, std::stoi(name.substr(0, 4)), std::stoi(name.substr(5)),
             static_cast<uint32_t>(100 + m), 60);
  }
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
    const Layout* layout = nullptr;
    for (const Layout& l : Layouts())
      if (table == l.table) layout = &l;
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
        const bool keyed = layout && k < layout->keyFields;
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
