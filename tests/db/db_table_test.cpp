// TTable over real Paradox files: navigation, fields, edit/post/cancel
// semantics and what reaches the file.
#include <cmath>

#include "tests/db/db_fixture.h"

using dbtest::Def;
using dbtest::EngineCode;
using dbtest::ReadBytes;
using dbtest::TempDir;

namespace {

// A keyed table shaped like a goods-lines table, one column of every kind
// the suite's tables use.
const std::vector<paradox::FieldSpec> kLines = {
    {"Nr", 'I', 0},      {"TipLinie", 'A', 10}, {"NrCertif", 'A', 5}, {"Cant", 'N', 0},
    {"TG", 'D', 0},      {"Ok", 'L', 0},        {"Ora", 'T', 0},      {"Stamp", '@', 0},
    {"Suma", '$', 0},    {"Val", '#', 2},       {"Mic", 'S', 0},      {"Raw", 'Y', 4},
    {"Nota", 'M', 20},
};
// Field indexes in the order of kLines; FieldNo is each index plus one, as the column-kind test
// checks.
enum { kNr, kTip, kCertif, kCant, kTG, kOk, kOra, kStamp, kSuma, kVal, kMic, kRaw, kNota };

// One record's values; an empty optional leaves that column blank in the file.
struct Row {
  int nr;
  const char* tip;
  const char* certif;
  std::optional<double> cant;
  // The dataset reads this value minus 693594 as its date.
  std::optional<int32_t> tgDay;  // stored day number
};

// The keys go up in steps of 10, so tests can insert 25 or move a record to 45 between them. Rows
// 0 and 4 store day 0, which is why the repair walk finds exactly two dates to repair.
const Row kRows[] = {
    {10, "G1", "", 5, 0},  // TG: stored day 0
    {20, "T2", "", -2, std::nullopt},
    {30, "X3", "A", 0, 693595},  // 31 December 1899
    {40, "g4", "", std::nullopt, 738000},
    {50, "", "", 1.5, 0},
};

// Builds the table at PATH from the first ROWS entries of kRows. ROWS must not exceed 5, and 0
// gives an empty table. Only the first record fills the optional column kinds, so the second
// record reads them as blank.
void MakeLines(const std::string& path, int rows = 5) {
  dbtest::MakeTable(path, kLines, 1, rows, [](paradox::TableBuilder& b, uint8_t* rec, int r) {
    const Row& row = kRows[r];
    paradox::SetInt(Def(b, kNr), rec, row.nr);
    b.SetString(rec, kTip, row.tip);
    b.SetString(rec, kCertif, row.certif);
    if (row.cant) paradox::SetDouble(Def(b, kCant), rec, *row.cant);
    if (row.tgDay) paradox::SetInt(Def(b, kTG), rec, *row.tgDay);
    if (r == 0) {
      paradox::SetLogical(Def(b, kOk), rec, true);
      paradox::SetInt(Def(b, kOra), rec, 3601000);                           // 01:00:01
      paradox::SetDouble(Def(b, kStamp), rec, (693594.0 + 1.25) * 86400000);  // 1899-12-31 06:00
      paradox::SetDouble(Def(b, kSuma), rec, 7.49);
      paradox::SetBCD(Def(b, kVal), rec, "-1.23");
      paradox::SetInt(Def(b, kMic), rec, -7);
      paradox::SetBytes(Def(b, kRaw), rec, std::string("\x01\x02\x00\xff", 4));
      // A memo whose text lives in the .MB file; later tests expect that file to stay
      // byte-identical after posts that leave this field alone.
      b.SetBlob(rec, kNota, "scurt");
    }
  });
}

// Offset in the .DB file of FIELD of the record at SLOT of block 1.
size_t FieldOffset(const std::string& path, int slot, int field) {
  // Every offset below is found through the table info, not fixed in the test.
  const paradox::TableInfo info = paradox::ReadTableInfo(path);
  // The result is the block start (HeaderSize), plus the 6 bytes before the first record, plus
  // SLOT whole records, plus the field's offset in the record. For example, slot 1 and kCertif
  // give HeaderSize + 6 + RecordSize + the offset of NrCertif.
  return info.HeaderSize + 6 + static_cast<size_t>(slot) * info.RecordSize + info.Fields[field].Offset;
}

class DbTable : public ::testing::Test {
 protected:
  // Each test gets a fresh five-record INTRARI1. t is named but not opened, so a test can set
  // events, or expect an open to fail, before calling Open.
  void SetUp() override {
    MakeLines(dir.File("INTRARI1.DB"));
    PointAt(t, "INTRARI1");
  }
  // Names table NAME of the test's directory in X (not opened).
  void PointAt(TTable& x, const std::string& name) { dbtest::PointAt(x, dir.Path(), name); }
  std::string Db() const { return dir.File("INTRARI1.DB"); }
  TempDir dir;
  TTable t;
};

}  // namespace

TEST_F(DbTable, WalksInKeyOrderAndStaysOnTheLastRecordAtEof) {
  t.Open();
  EXPECT_EQ(t.State(), dsBrowse);
  EXPECT_EQ(t.RecordCount(), 5);
  // Right after Open the cursor is on the first record and Bof is true.
  EXPECT_TRUE(t.Bof());
  std::vector<int> seen;
  while (!t.Eof()) {
    seen.push_back(t.FieldByName("Nr")->AsInteger());
    t.Next();
    if (!t.Eof()) {
      EXPECT_FALSE(t.Bof());
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 40, 50}));
  EXPECT_EQ(t.FieldByName("Nr")->AsInteger(), 50);  // Eof keeps the last record
  // Next at Eof does not move, so the fields still show record 50.
  t.Next();
  EXPECT_EQ(t.FieldByName("Nr")->AsInteger(), 50);
  t.First();
  EXPECT_TRUE(t.Bof());
  EXPECT_FALSE(t.Eof());
  EXPECT_EQ(t.Fields(0)->AsInteger(), 10);
}

TEST_F(DbTable, AnEmptyTableIsAtBofAndEofWithBlankFields) {
  MakeLines(dir.File("EMPTY.DB"), 0);
  TTable e;
  PointAt(e, "EMPTY");
  e.Open();
  // An empty table is at Bof and at Eof at once.
  EXPECT_TRUE(e.Bof());
  EXPECT_TRUE(e.Eof());
  EXPECT_EQ(e.RecordCount(), 0);
  // The fields of an empty table read as null, 0 or "", and they do not raise.
  EXPECT_TRUE(e.FieldByName("TG")->IsNull());
  EXPECT_EQ(e.FieldByName("TG")->AsFloat(), 0);
  EXPECT_EQ(e.FieldByName("TipLinie")->AsString(), "");
  e.Next();
  EXPECT_TRUE(e.Eof());
}

TEST_F(DbTable, FieldsByNameIgnoreCaseAndMissingOnesRaise) {
  t.Open();
  EXPECT_EQ(t.FieldByName("tiplinie"), t.Fields(kTip));
  EXPECT_EQ(t.FieldByName("TIPLINIE"), t.Fields(kTip));
  // FindField returns nullptr for a missing name, while FieldByName raises with the message below.
  EXPECT_EQ(t.FindField("Nope"), nullptr);
  try {
    t.FieldByName("DataCuplaj");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Field 'DataCuplaj' not found");
  }
  EXPECT_EQ(t.FieldCount(), 13);
  try {
    // Index 13 is one past the last of the 13 fields, so this raises an EListError that names the
    // index.
    t.Fields(13);
    FAIL() << "no error";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message, "List index out of bounds (13)");
  }
  t.Close();
  // Close frees the fields, so none are left to find until the next Open.
  EXPECT_EQ(t.FieldCount(), 0);
  EXPECT_THROW(t.FieldByName("Nr"), EDatabaseError);
}

// Each column kind: its field class, type, size, alignment and values.
TEST_F(DbTable, EveryColumnKindReadsAsItsFieldClass) {
  t.Open();
  struct Case {
    int field;
    TClass cls;
    TFieldType type;
    int size;
    TAlignment align;
    std::string text;
  } cases[] = {
      {kNr, TIntegerField::StaticClass(), ftInteger, 0, taRightJustify, "10"},
      {kTip, TStringField::StaticClass(), ftString, 10, taLeftJustify, "G1"},
      {kCant, TFloatField::StaticClass(), ftFloat, 0, taRightJustify, "5"},
      {kTG, TDateField::StaticClass(), ftDate, 0, taLeftJustify, std::to_string(-693594)},
      {kOk, TBooleanField::StaticClass(), ftBoolean, 0, taLeftJustify, "True"},
      {kOra, TTimeField::StaticClass(), ftTime, 0, taLeftJustify, "01:00:01"},
      {kStamp, TDateTimeField::StaticClass(), ftDateTime, 0, taLeftJustify, "1899-12-31 06:00:00"},
      {kSuma, TCurrencyField::StaticClass(), ftCurrency, 0, taRightJustify, FloatToStr(7.49)},
      {kVal, TBCDField::StaticClass(), ftBCD, 2, taRightJustify, FloatToStr(-1.23)},
      {kMic, TSmallintField::StaticClass(), ftSmallint, 0, taRightJustify, "-7"},
      {kRaw, TBytesField::StaticClass(), ftBytes, 4, taLeftJustify, std::string("\x01\x02\x00\xff", 4)},
      {kNota, TMemoField::StaticClass(), ftMemo, 10, taLeftJustify, "scurt"},
  };
  for (const Case& c : cases) {
    TField* f = t.Fields(c.field);
    SCOPED_TRACE(f->FieldName());
    EXPECT_EQ(f->ClassType(), c.cls);
    EXPECT_EQ(f->DataType(), c.type);
    EXPECT_EQ(f->Size(), c.size);
    EXPECT_EQ(f->Alignment(), c.align);
    EXPECT_EQ(f->AsString(), c.text);
    EXPECT_FALSE(f->IsNull());
    // FieldNo counts from 1.
    EXPECT_EQ(f->FieldNo(), c.field + 1);
    EXPECT_EQ(f->DisplayLabel(), f->FieldName());
  }
  EXPECT_TRUE(t.Fields(kSuma)->InheritsFrom(TNumericField::StaticClass()));
  EXPECT_FALSE(t.Fields(kTip)->InheritsFrom(TNumericField::StaticClass()));
  EXPECT_EQ(t.Fields(kTip)->DisplayWidth(), 10);
  EXPECT_TRUE(t.Fields(kOk)->AsBoolean());
  // A time field holds milliseconds: 3601000 ms is 3601000/86400000 of a day.
  EXPECT_DOUBLE_EQ(t.Fields(kOra)->AsDateTime(), 3601000 / 86400000.0);
  // The stamp was stored as (693594 + 1.25) days in milliseconds, and 693594 days are taken off
  // when it is read, which leaves 1.25.
  EXPECT_DOUBLE_EQ(t.Fields(kStamp)->AsDateTime(), 1.25);
  EXPECT_DOUBLE_EQ(t.Fields(kVal)->AsFloat(), -1.23);
  EXPECT_EQ(t.Fields(kCant)->AsInteger(), 5);
  // Record 20 filled none of the optional kinds.
  t.Next();  // second record: blank optional columns
  for (int f : {kOk, kOra, kStamp, kSuma, kVal, kMic, kRaw, kNota}) {
    SCOPED_TRACE(t.Fields(f)->FieldName());
    EXPECT_TRUE(t.Fields(f)->IsNull());
    EXPECT_EQ(t.Fields(f)->AsString(), "");
  }
  // A null boolean reads as false, and a null currency value reads as 0.
  EXPECT_FALSE(t.Fields(kOk)->AsBoolean());
  EXPECT_EQ(t.Fields(kSuma)->AsFloat(), 0);
}

// Dates count days from 30 December 1899: a stored day 0 reads -693594,
// a blank date reads 0, and writing 0 stores 30 December 1899.
TEST_F(DbTable, DatesFollowTheDayCountOf1899) {
  t.Open();
  TField* tg = t.FieldByName("TG");
  // Day 0 is a real stored value, so it is not null, and it reads as -693594.
  EXPECT_EQ(tg->AsFloat(), -693594.0);
  EXPECT_FALSE(tg->IsNull());
  t.Next();
  // A blank date also reads as 0.0; only IsNull tells it apart from 30 December 1899.
  EXPECT_EQ(tg->AsFloat(), 0.0);
  EXPECT_TRUE(tg->IsNull());
  t.Next();
  // Record 30 stores day 693595, and 693595 - 693594 = 1.0.
  EXPECT_EQ(tg->AsDateTime(), 1.0);
  EXPECT_EQ(tg->AsString(), "1899-12-31");
  t.First();
  t.Edit();
  // Writing 0 stores 30 December 1899 as a date that is not null, not as a blank date.
  tg->SetAsFloat(0);
  t.Post();
  EXPECT_EQ(tg->AsFloat(), 0.0);
  EXPECT_FALSE(tg->IsNull());
  EXPECT_EQ(tg->AsString(), "1899-12-30");
  const auto bytes = ReadBytes(Db());
  const size_t at = FieldOffset(Db(), 0, kTG);
  // The four bytes that the post left in the TG column of the first record.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + 4),
            (std::vector<uint8_t>{0x80, 0x0A, 0x95, 0x5A}));
}

// A posted edit changes exactly the assigned fields' bytes of that record;
// the primary index and the blob file stay byte-identical.
TEST_F(DbTable, PostWritesOnlyTheChangedFieldsBytes) {
  // Snapshots of the table, index and memo files, compared again after the post.
  const auto db0 = ReadBytes(Db());
  const auto px0 = ReadBytes(dir.File("INTRARI1.PX"));
  const auto mb0 = ReadBytes(dir.File("INTRARI1.MB"));
  t.Open();
  t.Next();
  t.Edit();
  EXPECT_EQ(t.State(), dsEdit);
  EXPECT_FALSE(t.Modified());
  t.FieldByName("NrCertif")->SetAsString("-");
  t.FieldByName("Cant")->SetAsFloat(-2);  // same value: no byte changes
  // The assignments count as a modification even though Cant gets the value it already had.
  EXPECT_TRUE(t.Modified());
  t.Post();
  EXPECT_EQ(t.State(), dsBrowse);
  EXPECT_FALSE(t.Modified());
  EXPECT_EQ(t.FieldByName("NrCertif")->AsString(), "-");
  const auto db1 = ReadBytes(Db());
  const size_t at = FieldOffset(Db(), 1, kCertif);
  // Every byte that differs lies in the 5-byte NrCertif column of slot 1, which is record 20.
  for (size_t off : dbtest::DiffOffsets(db0, db1)) {
    EXPECT_GE(off, at);
    EXPECT_LT(off, at + 5);
  }
  // At least one byte did change, so the loop above did not pass on an empty set of differences.
  EXPECT_FALSE(dbtest::DiffOffsets(db0, db1).empty());
  // The key and the memo were not assigned, so the index file and the memo file keep every byte.
  EXPECT_EQ(ReadBytes(dir.File("INTRARI1.PX")), px0);
  EXPECT_EQ(ReadBytes(dir.File("INTRARI1.MB")), mb0);
  t.Close();
  // Reopening reads the value from the file, not from a buffer kept by the dataset.
  t.Open();
  t.Next();
  EXPECT_EQ(t.FieldByName("NrCertif")->AsString(), "-");
}

// Moving on posts a changed edit and cancels an unchanged one; Close
// drops a pending edit without writing it.
TEST_F(DbTable, LeavingARecordPostsChangesAndCloseDiscardsThem) {
  const auto db0 = ReadBytes(Db());
  t.Open();
  t.Edit();  // unchanged edit, then move on
  // An edit with nothing assigned is cancelled when the cursor moves, and the file is not touched.
  t.Next();
  EXPECT_EQ(t.State(), dsBrowse);
  EXPECT_EQ(ReadBytes(Db()), db0);

  t.Edit();  // changed edit, then move on
  t.FieldByName("NrCertif")->SetAsString("+");
  t.Next();
  EXPECT_EQ(t.State(), dsBrowse);
  // The cursor was on 20 when the edit began, so the Next that posts it lands on 30.
  EXPECT_EQ(t.FieldByName("Nr")->AsInteger(), 30);
  const auto db1 = ReadBytes(Db());
  EXPECT_NE(db1, db0);

  t.Edit();  // changed edit, then First
  t.FieldByName("Cant")->SetAsFloat(9);
  // First also posts a pending changed edit.
  t.First();
  const auto db2 = ReadBytes(Db());
  EXPECT_NE(db2, db1);

  t.Edit();  // changed edit, then Close
  t.FieldByName("NrCertif")->SetAsString("x");
  // Close throws away the pending change, so the file matches the state after First.
  t.Close();
  EXPECT_EQ(ReadBytes(Db()), db2);

  // The dropped edit's record lock went with it.
  TTable other;
  // If the dropped edit still held its lock on record 10, this Edit of the same record through
  // another open would fail.
  PointAt(other, "INTRARI1");
  other.Open();
  other.Edit();
  other.Cancel();
}

TEST_F(DbTable, CancelRestoresTheRecordAndFieldsNeedEditMode) {
  t.Open();
  try {
    // Fields can be assigned only in edit or insert mode, and Post outside those modes raises as
    // well.
    t.FieldByName("NrCertif")->SetAsString("+");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Dataset not in edit or insert mode");
  }
  EXPECT_THROW(t.Post(), EDatabaseError);
  t.Edit();
  t.FieldByName("TipLinie")->SetAsString("ZZ");
  EXPECT_EQ(t.FieldByName("TipLinie")->AsString(), "ZZ");
  int cancelled = 0;
  // The AfterCancel event runs once for each Cancel.
  t.AfterCancel = [&](TDataSet*) { ++cancelled; };
  t.Cancel();
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(t.State(), dsBrowse);
  EXPECT_FALSE(t.Modified());
  // Cancel brings back the value that was read before the assignment.
  EXPECT_EQ(t.FieldByName("TipLinie")->AsString(), "G1");
}

// Values that cannot be stored are refused before anything reaches the record.
TEST_F(DbTable, AssignmentsOutsideAFieldsRangeRaise) {
  t.Open();
  t.Edit();
  struct Case {
    const char* what;
    std::function<void()> assign;
    const char* message;
  } cases[] = {
      {"smallint", [&] { t.FieldByName("Mic")->SetAsInteger(40000); },
       "40000 is not a valid value for field 'Mic'. The allowed range is -32767 to 32767"},
      {"integer text", [&] { t.FieldByName("Nr")->SetAsString("12x"); },
       "'12x' is not a valid integer value for field 'Nr'"},
      {"float text", [&] { t.FieldByName("Cant")->SetAsString("abc"); },
       "'abc' is not a valid floating point value for field 'Cant'"},
      {"boolean text", [&] { t.FieldByName("Ok")->SetAsString("maybe"); },
       "'maybe' is not a valid boolean value for field 'Ok'"},
      {"memo", [&] { t.FieldByName("Nota")->SetAsString("x"); }, "Field 'Nota' cannot be modified"},
      {"not a number", [&] { t.FieldByName("Cant")->SetAsFloat(NAN); },
       "'nan' is not a valid floating point value for field 'Cant'"},
  };
  // Each assignment must raise an EDatabaseError with exactly this text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.assign();
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message, c.message);
    }
  }
  // None of the refused assignments counted as a modification of the record.
  EXPECT_FALSE(t.Modified());
  // Too long for the column: the engine refuses instead of cutting the text.
  std::string msg;
  // "123456" has one character more than NrCertif's width of 5, so it raises an engine error code
  // instead of an EDatabaseError message.
  EXPECT_EQ(EngineCode([&] { t.FieldByName("NrCertif")->SetAsString("123456"); }, &msg),
            paradox::code::kInvalidFieldValue);
  EXPECT_FALSE(t.Modified());
  t.Cancel();
}

// Appends go into key order; a duplicate key raises $2601, changes
// nothing on disk and leaves the record being inserted.
TEST_F(DbTable, AppendKeepsKeyOrderAndRefusesADuplicateKey) {
  t.Open();
  t.Append();
  EXPECT_EQ(t.State(), dsInsert);
  t.FieldByName("Nr")->SetAsInteger(25);
  t.FieldByName("TipLinie")->SetAsString("T");
  // The post puts 25 between 20 and 30 by key, and the cursor stays on the new record.
  t.Post();
  EXPECT_EQ(t.FieldByName("Nr")->AsInteger(), 25);
  EXPECT_EQ(t.RecordCount(), 6);
  std::vector<int> order;
  for (t.First(); !t.Eof(); t.Next()) order.push_back(t.FieldByName("Nr")->AsInteger());
  EXPECT_EQ(order, (std::vector<int>{10, 20, 25, 30, 40, 50}));

  const auto db0 = ReadBytes(Db());
  const auto px0 = ReadBytes(dir.File("INTRARI1.PX"));
  // Key 30 already exists, so posting this insert must fail.
  t.Insert();
  t.FieldByName("Nr")->SetAsInteger(30);
  std::string msg;
  const uint16_t code = EngineCode([&] { t.Post(); }, &msg);
  EXPECT_EQ(code, 0x2601);
  // The failed post leaves the insert open, so the caller can change the key or cancel it.
  EXPECT_EQ(t.State(), dsInsert);
  // Neither the table file nor the index file changed.
  EXPECT_EQ(ReadBytes(Db()), db0);
  EXPECT_EQ(ReadBytes(dir.File("INTRARI1.PX")), px0);
  t.Cancel();
  EXPECT_EQ(t.State(), dsBrowse);
  EXPECT_EQ(t.RecordCount(), 6);
}

TEST_F(DbTable, PostingAChangedKeyMovesTheRecordAndTheCursorFollowsIt) {
  t.Open();
  // FindKey takes one value for each key field.
  ASSERT_TRUE(t.FindKey({20}));
  t.Edit();
  t.FieldByName("Nr")->SetAsInteger(45);
  // Changing the key to 45 moves the record to its new place in key order.
  t.Post();
  EXPECT_EQ(t.FieldByName("Nr")->AsInteger(), 45);
  EXPECT_EQ(t.FieldByName("TipLinie")->AsString(), "T2");  // the other fields came along
  t.Next();
  // After the move the walk goes on from 45, so the next record is 50, not 30.
  EXPECT_EQ(t.FieldByName("Nr")->AsInteger(), 50);  // the walk goes on from the new place
  std::vector<int> order;
  for (t.First(); !t.Eof(); t.Next()) order.push_back(t.FieldByName("Nr")->AsInteger());
  EXPECT_EQ(order, (std::vector<int>{10, 30, 40, 45, 50}));
  // A key that exists: nothing is written and the edit stays open.
  const auto db0 = ReadBytes(Db());
  ASSERT_TRUE(t.FindKey({30}));
  t.Edit();
  t.FieldByName("Nr")->SetAsInteger(40);
  // Changing the key of 30 to 40, which already exists, is refused, and the edit stays open.
  EXPECT_EQ(EngineCode([&] { t.Post(); }), 0x2601);
  EXPECT_EQ(t.State(), dsEdit);
  t.Cancel();
  EXPECT_EQ(ReadBytes(Db()), db0);
}

TEST_F(DbTable, AnUnchangedInsertIsCancelledWhenLeft) {
  const auto db0 = ReadBytes(Db());
  t.Open();
  t.Next();
  t.Append();
  // The cursor was on 20; the empty insert is dropped, and the Next then moves from 20 to 30.
  t.Next();  // nothing assigned: cancelled, the cursor back where it was, then moved on
  EXPECT_EQ(t.State(), dsBrowse);
  EXPECT_EQ(t.FieldByName("Nr")->AsInteger(), 30);
  EXPECT_EQ(ReadBytes(Db()), db0);
}

TEST_F(DbTable, FindKeyMovesToTheKeyOrLeavesThePositionAlone) {
  t.Open();
  EXPECT_TRUE(t.FindKey({40}));
  EXPECT_EQ(t.FieldByName("TipLinie")->AsString(), "g4");
  EXPECT_FALSE(t.Bof());
  // A key that is not found returns false and leaves the cursor on 40.
  EXPECT_FALSE(t.FindKey({41}));
  EXPECT_EQ(t.FieldByName("Nr")->AsInteger(), 40);
  EXPECT_TRUE(t.FindKey({"10"}));  // a text value goes through the field's conversion
  EXPECT_EQ(t.FieldByName("Nr")->AsInteger(), 10);
  // Two values for a one-field key raise.
  EXPECT_THROW(t.FindKey({1, 2}), EDatabaseError);
  // Searching posts a pending edit first.
  t.Edit();
  t.FieldByName("NrCertif")->SetAsString("+");
  // The pending edit of 40 is posted before the search moves the cursor.
  EXPECT_TRUE(t.FindKey({50}));
  EXPECT_TRUE(t.FindKey({10}));
  // Record 10 was never edited, so the "+" shown here is in the file, which shows that the edit of
  // 40 was posted when it was left.
  EXPECT_EQ(t.FieldByName("NrCertif")->AsString(), "+");
}

TEST_F(DbTable, UnkeyedTablesAppendAtTheEndAndHaveNoKeyToFind) {
  // Zero key fields, so the table is unkeyed; Id is a '+' column.
  dbtest::MakeTable(dir.File("LOG.DB"), {{"Id", '+', 0}, {"Text", 'A', 20}}, 0, 2,
                    [](paradox::TableBuilder& b, uint8_t* rec, int r) {
                      paradox::SetInt(Def(b, 0), rec, r + 1);
                      b.SetString(rec, 1, r ? "b" : "a");
                    });
  TTable log;
  PointAt(log, "LOG");
  log.Open();
  log.Append();
  log.FieldByName("Text")->SetAsString("c");
  try {
    // The '+' column refuses assignment.
    log.FieldByName("Id")->SetAsInteger(9);
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Field 'Id' cannot be modified");
  }
  log.Post();
  EXPECT_EQ(log.FieldByName("Text")->AsString(), "c");
  // The post gives Id the next number: the two existing records hold 1 and 2, so the appended
  // record gets 3.
  EXPECT_EQ(log.FieldByName("Id")->AsInteger(), 3);
  std::string all;
  for (log.First(); !log.Eof(); log.Next()) all += log.FieldByName("Text")->AsString();
  // Unkeyed appends go to the end, so the records read back as "a", "b", "c".
  EXPECT_EQ(all, "abc");
  // FindKey needs a primary key, so on this table it raises kNoPrimaryKey.
  EXPECT_EQ(EngineCode([&] { log.FindKey({1}); }), dbcode::kNoPrimaryKey);
}

// The open sequence: BeforeOpen (through DoBeforeOpen), then CreateHandle.
TEST_F(DbTable, OpenCallsDoBeforeOpenThenCreateHandle) {
  struct Traced : TTable {
    std::vector<std::string>* log;
    bool noHandle = false;
    // The entry is logged before the base call, which is where the BeforeOpen event runs, as the
    // expected order shows.
    void DoBeforeOpen() override {
      log->push_back("DoBeforeOpen");
      TTable::DoBeforeOpen();
    }
    HDBICur CreateHandle() override {
      log->push_back("CreateHandle " + TableName());
      // Returning no handle makes the next Open fail with the cursor-handle error checked below.
      if (noHandle) return nullptr;
      return TTable::CreateHandle();
    }
  };
  std::vector<std::string> log;
  Traced x;
  x.log = &log;
  x.BeforeOpen = [&](TDataSet*) { log.push_back("BeforeOpen"); };
  x.AfterOpen = [&](TDataSet*) { log.push_back("AfterOpen"); };
  PointAt(x, "INTRARI1");
  x.Open();
  EXPECT_EQ(log, (std::vector<std::string>{"DoBeforeOpen", "BeforeOpen", "CreateHandle INTRARI1", "AfterOpen"}));
  EXPECT_NE(x.Handle(), nullptr);
  x.Close();
  // Close releases the handle.
  EXPECT_EQ(x.Handle(), nullptr);
  x.noHandle = true;
  try {
    x.Open();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Error creating cursor handle");
  }
  // A failed open leaves the table inactive.
  EXPECT_FALSE(x.Active());
}

TEST_F(DbTable, OpeningAMissingOrExtensionNamedTable) {
  TTable m;
  PointAt(m, "NOPE");
  std::string msg;
  // The error for a missing table names the full path of the .DB file it looked for.
  EXPECT_EQ(EngineCode([&] { m.Open(); }, &msg), paradox::code::kNoSuchTable);
  EXPECT_NE(msg.find(dir.File("NOPE.DB")), std::string::npos) << msg;
  EXPECT_FALSE(m.Active());
  // A name with its extension, in another letter case, opens that file.
  TTable e;
  // A name with the extension, in lower case, opens INTRARI1.DB.
  PointAt(e, "intrari1.db");
  e.Open();
  EXPECT_EQ(e.RecordCount(), 5);
  // The table name cannot change while the table is open.
  EXPECT_THROW(e.SetTableName("X"), EDatabaseError);  // not while open
  // Tables copied from systems that ignore case: LunaIni finds lunaini.db.
  MakeLines(dir.File("lunaini.db"), 2);
  TTable l;
  PointAt(l, "LunaIni");
  l.Open();
  // TableFileName gives the name that the file has on disk.
  EXPECT_EQ(l.TableFileName(), dir.File("lunaini.db"));
  EXPECT_EQ(l.Fields(0)->AsInteger(), 10);
}

// The cursor's sequence number, moved underneath the dataset and shown by Resync.
TEST_F(DbTable, SequenceNumbersAndResync) {
  t.Open();
  int32_t seq = 0;
  EXPECT_EQ(DbiGetSeqNo(t.Handle(), seq), DBIERR_NONE);
  // Sequence numbers count from 1 in key order: the first record is 1, and key 40 is the fourth
  // record, 4.
  EXPECT_EQ(seq, 1);
  ASSERT_TRUE(t.FindKey({40}));
  EXPECT_EQ(DbiGetSeqNo(t.Handle(), seq), DBIERR_NONE);
  EXPECT_EQ(seq, 4);
  // This moves only the cursor below the dataset; the fields show record 20 only after Resync.
  EXPECT_EQ(DbiSetToSeqNo(t.Handle(), 2), DBIERR_NONE);
  t.Resync({});
  EXPECT_EQ(t.FieldByName("Nr")->AsInteger(), 20);
  // There is no record 99 among five, and a null handle is refused.
  EXPECT_NE(DbiSetToSeqNo(t.Handle(), 99), DBIERR_NONE);
  EXPECT_NE(DbiGetSeqNo(nullptr, seq), DBIERR_NONE);
}

TEST_F(DbTable, GotoCurrentFollowsAnotherTableOnTheSameFile) {
  TTable view;
  PointAt(view, "INTRARI1");
  t.Open();
  view.Open();
  t.FindKey({30});
  // Both tables name the same file in the same way, so view moves to t's record 30.
  view.GotoCurrent(&t);
  EXPECT_EQ(view.FieldByName("Nr")->AsInteger(), 30);
  TTable other;
  PointAt(other, "INTRARI1.DB");
  other.Open();
  try {
    // A table named with its extension, though it opens the same file, is refused as incompatible.
    other.GotoCurrent(&t);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Source and destination tables are incompatible");
  }
}

TEST_F(DbTable, RefreshShowsWhatAnotherCursorWrote) {
  TTable other;
  PointAt(other, "INTRARI1");
  t.Open();
  other.Open();
  other.Edit();
  other.FieldByName("TipLinie")->SetAsString("NEW");
  other.Post();
  // t still shows the record as it first read it, until Refresh.
  EXPECT_EQ(t.FieldByName("TipLinie")->AsString(), "G1");
  t.Refresh();
  EXPECT_EQ(t.FieldByName("TipLinie")->AsString(), "NEW");
  // An edit reads the record again under its lock.
  other.Edit();
  other.FieldByName("TipLinie")->SetAsString("NEWER");
  other.Post();
  // Edit reads the record again under its lock, so it sees the second write without a Refresh.
  t.Edit();
  EXPECT_EQ(t.FieldByName("TipLinie")->AsString(), "NEWER");
  t.Cancel();
}

// The converter's walk: read a date as a float, repair day 0, let the move post it.
TEST_F(DbTable, ARepairWalkChangesOnlyTheRepairedDates) {
  const auto db0 = ReadBytes(Db());
  t.Open();
  int repaired = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    // Stored day 0 reads as -693594, which is the value that needs repair.
    if (t.FieldByName("TG")->AsFloat() == -693594) {
      t.Edit();
      t.FieldByName("TG")->SetAsFloat(0);
      ++repaired;
    }
  }
  t.Close();
  // Rows 0 and 4 stored day 0.
  EXPECT_EQ(repaired, 2);
  const auto db1 = ReadBytes(Db());
  std::vector<size_t> expected;
  for (int slot : {0, 4}) {
    const size_t at = FieldOffset(Db(), slot, kTG);
    // The first byte of each TG value is the same before and after, so only bytes 1 to 3 of slots
    // 0 and 4 may differ.
    for (size_t i = 1; i < 4; ++i) expected.push_back(at + i);  // 80 00 00 00 -> 80 0A 95 5A
  }
  // Exactly those six bytes differ, so no other record and no other field changed.
  EXPECT_EQ(dbtest::DiffOffsets(db0, db1), expected);
  t.Open();
  // After reopening, no record still reads as day 0.
  for (; !t.Eof(); t.Next()) EXPECT_NE(t.FieldByName("TG")->AsFloat(), -693594);
}

// A damaged file is an engine error at open; the table stays closed.
TEST_F(DbTable, ADamagedFileRaisesAndTheTableStaysClosed) {
  const paradox::TableInfo info = paradox::ReadTableInfo(Db());
  // The file keeps its header and only the first 4 bytes of block 1.
  std::filesystem::resize_file(Db(), info.HeaderSize + 4);  // block 1 cut inside its control words
  std::string msg;
  // Only the high byte of the engine code is compared.
  EXPECT_EQ(EngineCode([&] { t.Open(); }, &msg) >> 8, 0x23);
  EXPECT_NE(msg.find(Db()), std::string::npos) << msg;
  EXPECT_FALSE(t.Active());
  // The failed open leaves no handle and no fields.
  EXPECT_EQ(t.Handle(), nullptr);
  EXPECT_EQ(t.FieldCount(), 0);
}

// Edit on a table without records starts an insert, as the class library does.
TEST_F(DbTable, EditOnAnEmptyTableInserts) {
  MakeLines(dir.File("EMPTY.DB"), 0);
  TTable e;
  PointAt(e, "EMPTY");
  e.Open();
  // Edit on a table with no records starts an insert instead.
  e.Edit();
  EXPECT_EQ(e.State(), dsInsert);
  e.FieldByName("Nr")->SetAsInteger(1);
  // Moving on posts the insert, so the table then holds one record.
  e.Next();  // posts
  EXPECT_EQ(e.RecordCount(), 1);
  EXPECT_EQ(e.FieldByName("Nr")->AsInteger(), 1);
}

// A record moved by another writer's insert is found again by its key when
// it is edited.
TEST_F(DbTable, EditFindsItsRecordAgainAfterAnotherWritersInsert) {
  TTable other;
  PointAt(other, "INTRARI1");
  t.Open();
  other.Open();
  t.FindKey({30});
  other.Append();
  other.FieldByName("Nr")->SetAsInteger(25);  // goes before 30 in the same block
  other.Post();
  // The insert of 25 moved 30 within the block; Edit finds 30 again by its key, not by the place
  // it had before.
  t.Edit();
  EXPECT_EQ(t.FieldByName("Nr")->AsInteger(), 30);
  t.FieldByName("NrCertif")->SetAsString("B");
  t.Post();
  EXPECT_EQ(t.FieldByName("Nr")->AsInteger(), 30);
  std::vector<std::string> certs;
  for (other.First(); !other.Eof(); other.Next())
    certs.push_back(other.FieldByName("Nr")->AsString() + other.FieldByName("NrCertif")->AsString());
  // "B" was written to record 30, not to record 25, which now takes 30's former place.
  EXPECT_EQ(certs, (std::vector<std::string>{"10", "20", "25", "30B", "40", "50"}));
}
