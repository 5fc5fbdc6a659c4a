// Field and index definitions: index descriptions of closed tables, and
// tables created and deleted through TTable.
#include "tests/db/db_fixture.h"

using dbtest::EngineCode;
using dbtest::TempDir;

namespace {

// Returns bare file names, sorted, because directory_iterator gives no fixed order, so the list
// can be compared with a literal vector.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> v;
  for (const auto& e : std::filesystem::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(DbDefs, IndexDefsOfAClosedTableComeFromItsFiles) {
  TempDir dir;
  // STOC gets three fields, the first two of them key fields, and two rows. LOG gets no key fields
  // and no rows.
  dbtest::MakeTable(dir.File("STOC.DB"), {{"Gest", 'A', 4}, {"Cod", 'I', 0}, {"TG", 'D', 0}}, 2, 1,
                    [](paradox::TableBuilder& b, uint8_t* rec, int) {
                      b.SetString(rec, 0, "G1");
                      paradox::SetInt(dbtest::Def(b, 1), rec, 1);
                    });
  dbtest::MakeTable(dir.File("LOG.DB"), {{"Text", 'A', 4}}, 0, 0, [](auto&, auto*, int) {});
  TTable t;
  dbtest::PointAt(t, dir.Path(), "STOC");
  // Update replaces the list with what the table's files hold, so this hand-added entry is gone
  // and only the primary index is left.
  t.IndexDefs()->Add("stale", "x", {});
  t.IndexDefs()->Update();
  ASSERT_EQ(t.IndexDefs()->Count(), 1);
  const TIndexDef* pk = t.IndexDefs()->Items(0);
  EXPECT_EQ(pk->Name(), "");
  EXPECT_EQ(pk->Fields(), "Gest;Cod");
  EXPECT_EQ(pk->Options(), (TIndexOptions{ixPrimary, ixUnique}));
  EXPECT_FALSE(t.Active());
  t.SetIndexName("");  // the pre-open check's reset

  // LOG has no key fields, so it has no primary index, and Update empties the list.
  t.SetTableName("LOG");
  t.IndexDefs()->Update();
  EXPECT_EQ(t.IndexDefs()->Count(), 0);

  // A table the engine cannot open raises, naming the file.
  t.SetTableName("MISSING");
  std::string msg;
  EXPECT_EQ(EngineCode([&] { t.IndexDefs()->Update(); }, &msg), paradox::code::kNoSuchTable);
  EXPECT_NE(msg.find("MISSING.DB"), std::string::npos) << msg;
  dbtest::WriteText(dir.File("BROKEN.DB"), "not a table");
  t.SetTableName("BROKEN");
  // The high byte of the code is its category. A file that is not a table gives category 0x23, and
  // the message names the file.
  EXPECT_EQ(EngineCode([&] { t.IndexDefs()->Update(); }, &msg) >> 8, 0x23);
  EXPECT_NE(msg.find("BROKEN.DB"), std::string::npos) << msg;
}

TEST(DbDefs, CreateTableFromDefinitionsThenDeleteItWithItsFiles) {
  TempDir dir;
  TTable t;
  dbtest::PointAt(t, dir.Path(), "TEMP1");
  t.FieldDefs()->Add("Cheie", ftString, 12);
  t.FieldDefs()->Add("Valoare", ftInteger);
  t.FieldDefs()->Add("Data", ftDate);
  t.FieldDefs()->Add("Suma", ftCurrency);
  // String and memo fields keep the sizes given here, 12 and 20, as the checks after Open confirm.
  t.FieldDefs()->Add("Nota", ftMemo, 20);
  t.IndexDefs()->Add("", "Cheie", {ixPrimary, ixUnique});
  t.CreateTable();
  EXPECT_FALSE(t.Active());
  t.Open();
  ASSERT_EQ(t.FieldCount(), 5);
  EXPECT_EQ(t.Fields(0)->DataType(), ftString);
  EXPECT_EQ(t.Fields(0)->Size(), 12);
  EXPECT_EQ(t.Fields(4)->DataType(), ftMemo);
  EXPECT_EQ(t.Fields(4)->Size(), 20);
  EXPECT_EQ(t.FieldDefs()->Count(), 5);
  EXPECT_EQ(t.FieldDefs()->Items(1)->Name(), "Valoare");
  EXPECT_EQ(t.FieldDefs()->Items(1)->DataType(), ftInteger);
  // The keys are appended as b, a, c but read back as "abc", so records follow the primary key.
  // The lookup by "cheie" shows that field names ignore case.
  for (const char* k : {"b", "a", "c"}) {
    t.Append();
    t.FieldByName("Cheie")->SetAsString(k);
    t.FieldByName("Valoare")->SetAsInteger(10);
    t.Post();
  }
  std::string keys;
  for (t.First(); !t.Eof(); t.Next()) keys += t.FieldByName("cheie")->AsString();
  EXPECT_EQ(keys, "abc");
  EXPECT_THROW(t.DeleteTable(), EDatabaseError);  // only while closed
  t.Close();
  // Once closed, the table's files are the .DB and the .PX of its primary index. DeleteTable
  // removes both, and a second DeleteTable finds no table.
  EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"TEMP1.DB", "TEMP1.PX"}));
  t.DeleteTable();
  EXPECT_TRUE(FilesIn(dir.Path()).empty());
  EXPECT_EQ(EngineCode([&] { t.DeleteTable(); }), paradox::code::kNoSuchTable);
}

TEST(DbDefs, DefinitionsTheEngineCannotMakeAreRefused) {
  TempDir dir;
  TTable t;
  dbtest::PointAt(t, dir.Path(), "BAD");
  t.FieldDefs()->Add("A", ftString, 5);
  t.FieldDefs()->Add("B", ftInteger);
  EXPECT_THROW(t.FieldDefs()->Add("a", ftInteger), EDatabaseError);  // names ignore case
  t.IndexDefs()->Add("", "B", {ixPrimary});  // not the leading field
  // Each refused definition set raises kNotSupported: a primary index on a non-leading field, a
  // secondary index, and an ftWord field.
  EXPECT_EQ(EngineCode([&] { t.CreateTable(); }), dbcode::kNotSupported);
  t.IndexDefs()->Clear();
  t.IndexDefs()->Add("ByB", "B", {});
  EXPECT_EQ(EngineCode([&] { t.CreateTable(); }), dbcode::kNotSupported);
  t.IndexDefs()->Clear();
  t.FieldDefs()->Add("W", ftWord);
  EXPECT_EQ(EngineCode([&] { t.CreateTable(); }), dbcode::kNotSupported);
  // None of the refused attempts leaves a file behind.
  EXPECT_TRUE(FilesIn(dir.Path()).empty());
  t.SetTableType(ttDBase);
  EXPECT_EQ(EngineCode([&] { t.Open(); }), dbcode::kNotSupported);
}

TEST(DbDefs, EngineErrorStackKeepsCodesAndMessages) {
  // The error codes split into a category in the high byte and a subcode in the low byte. Message
  // joins the entries' messages with newlines, and an index past the last entry raises EListError.
  EDBEngineError e({TDBError(0x2801, "Record locked by another user."), TDBError(0x2101, "Table: X")});
  EXPECT_EQ(e.ErrorCount(), 2);
  EXPECT_EQ(e.Errors(0).Category(), 0x28);
  EXPECT_EQ(e.Errors(0).SubCode(), 0x01);
  EXPECT_EQ(e.Errors(1).ErrorCode(), 0x2101);
  EXPECT_EQ(e.Message, "Record locked by another user.\nTable: X");
  EXPECT_THROW(e.Errors(2), EListError);
}
