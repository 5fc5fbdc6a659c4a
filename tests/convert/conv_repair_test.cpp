// The two table repairs on real tables: what is repaired, what is left alone,
// what the progress window shows, errors that end the run, the rerun, and an
// independent reading through pxlib that only the repaired bytes changed.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/dataconv.h"
#include "kit/actives.h"
#include "kit/mbuttons.h"
#include "kit/progres.h"
#include "kit/title.h"
#include "platform/db/db.h"
#include "platform/db/paradox/pxtable.h"
#include "platform/db/paradox/pxerror.h"
#include "platform/ui/gauges.h"
#include "platform/rtl/sysutils.h"
#include "tests/convert/conv_fixture.h"
#include "tools/mkdataroot/dataroot.h"

namespace fs = std::filesystem;
using namespace convtest;
using namespace dataroot;

namespace {

// Creates root/Firma/2003_01 (create_directories also succeeds if it exists) and returns it; the
// progress test expects exactly this firm and month in the window's title and message.
std::string MonthDir(const std::string& root) {
  std::string d = root + "/Firma/2003_01";
  fs::create_directories(d);
  return d;
}

// One single-cell row per value, in the given order, so the tests can compare record r of the
// written table with values[r].
std::vector<Row> DateRows(const std::string& field, const std::vector<Cell>& values) {
  std::vector<Row> rows;
  for (const auto& v : values) rows.push_back({{field, v}});
  return rows;
}

// The bytes of field NAME of every record.
std::vector<std::string> FieldBytes(const PxTable& t, const std::string& name) {
  // FieldSpan gives the field's offset and length in a raw record, and substr cuts those bytes
  // from each record. The result therefore compares stored bytes, including any bytes that a
  // decoded value would hide.
  auto [off, len] = FieldSpan(t, name);
  std::vector<std::string> out;
  for (const auto& r : t.Raw) out.push_back(r.substr(off, len));
  return out;
}

// Byte counts that differ, per record, outside the given fields.
int BytesChangedOutside(const PxTable& before, const PxTable& after, const std::set<std::string>& fields) {
  // Counts differing bytes record by record, by position, using the offsets of BEFORE's field
  // layout for both tables. It suits tables whose records keep their order and layout. Records
  // beyond the shorter table are not counted, so callers check the record counts separately.
  int n = 0;
  for (size_t r = 0; r < before.Raw.size() && r < after.Raw.size(); ++r)
    for (const auto& f : before.Fields) {
      if (fields.count(f.Name)) continue;
      for (int k = 0; k < f.Length; ++k) n += before.Raw[r][f.Offset + k] != after.Raw[r][f.Offset + k];
    }
  return n;
}

// A file this process cannot open for writing, as one of another user or on
// a read-only medium is: without write permission, and for root, who writes
// anyway, immutable as well. Writable again at the scope's end.
class Unwritable {
 public:
  // Tries the mode bits first. If the file still opens read-write, as it does for root, it falls
  // back to the immutable flag.
  explicit Unwritable(std::string Path) : path_(std::move(Path)) {
    chmod(path_.c_str(), 0444);
    if (Writable()) SetImmutable(true);
  }
  // The flag is cleared before the mode is restored because chmod on an immutable file fails, and
  // an immutable file also could not be removed with the temporary directory.
  ~Unwritable() {
    SetImmutable(false);
    chmod(path_.c_str(), 0644);
  }
  // False when neither way holds on this system.
  bool Holds() const { return !Writable(); }

 private:
  // Tries an actual read-write open rather than reading the mode bits, so root's override and the
  // immutable flag both count; the descriptor is closed at once.
  bool Writable() const {
    const int fd = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) close(fd);
    return fd >= 0;
  }
  // The file is opened read-only, which still works after the chmod to 0444. A failed open or
  // ioctl, such as on a filesystem without the flag or without the privilege, changes nothing, and
  // Holds then reports the file as still writable.
  void SetImmutable(bool On) {
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    // The flag is written only when it differs from the wanted state, so the destructor of an
    // object that never set it only reads the flags.
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && ((flags & FS_IMMUTABLE_FL) != 0) != On) {
      flags = On ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
      ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    close(fd);
  }
  std::string path_;
};

// Sums the lengths of all changed spans, to compare with an upper bound of bytes a run may change.
uint64_t ChangedBytes(const std::vector<Change>& changes) {
  uint64_t n = 0;
  for (const auto& c : changes) n += c.Length;
  return n;
}

}  // namespace

TEST(FixDateField, ClearsOnlyStoredDayZero) {
  TempDir tmp;
  const std::string root = tmp / "root", dir = MonthDir(root);
  // Day 0 appears twice, first and last. Blank, a full date, day 1, the already repaired day and
  // -1 must all survive unchanged.
  const std::vector<Cell> values = {DayCell(0),  BlankCell(), DateCell(2003, 1, 15), DayCell(1),
                                    DayCell(kRepairedDay), DayCell(-1), DayCell(0)};
  // The same values go into two tables repaired on DataCuplaj and into SURSA1, which is repaired
  // on TG.
  WriteTable(dir, "COMAND", DateRows("DataCuplaj", values));
  WriteTable(dir, "TREZOR", DateRows("DataCuplaj", values));
  WriteTable(dir, "SURSA1", DateRows("TG", values));
  PxTable before = ReadWithPxlib(dir + "/COMAND.DB");
  auto snapBefore = TakeSnapshot(root);

  TConversionRun(root).Execute();

  for (const char* table : {"COMAND", "TREZOR", "SURSA1"}) {
    SCOPED_TRACE(table);
    PxTable after = ReadWithPxlib(dir + "/" + std::string(table) + ".DB");
    const std::string field = std::string(table) == "SURSA1" ? "TG" : "DataCuplaj";
    int f = after.FieldIndex(field);
    ASSERT_EQ(after.Records.size(), values.size());
    for (size_t r = 0; r < values.size(); ++r) {
      SCOPED_TRACE(r);
      const auto& v = after.Records[r][f];
      if (values[r].kind == Cell::Blank) {
        EXPECT_TRUE(v.Blank);
      } else {
        ASSERT_FALSE(v.Blank);
        // Only a stored 0 becomes kRepairedDay: DayCell(-1) stays -1, and DayCell(1) stays 1.
        EXPECT_EQ(v.Int, values[r].i == 0 ? kRepairedDay : values[r].i);
      }
    }
  }
  // Only the two day-0 values of each table changed: 4 bytes each, at most.
  auto changes = Compare(snapBefore, TakeSnapshot(root));
  // Exactly the three tables change; no other file, such as a primary index, may be touched.
  std::set<std::string> files;
  for (const auto& c : changes) files.insert(c.File);
  EXPECT_EQ(files, (std::set<std::string>{"Firma/2003_01/COMAND.DB", "Firma/2003_01/TREZOR.DB",
                                          "Firma/2003_01/SURSA1.DB"}));
  // At most 3 tables times 2 day-0 records times 4 bytes, which is 24 bytes.
  EXPECT_LE(ChangedBytes(changes), 3u * 2 * 4);
  PxTable after = ReadWithPxlib(dir + "/COMAND.DB");
  EXPECT_EQ(BytesChangedOutside(before, after, {"DataCuplaj"}), 0);

  // A second run finds nothing to do.
  auto snapRepaired = TakeSnapshot(root);
  // kRepairedDay is not 0, so the repaired values do not qualify again and the second run writes
  // nothing.
  TConversionRun(root).Execute();
  EXPECT_TRUE(Compare(snapRepaired, TakeSnapshot(root)).empty());
}

TEST(FixDateField, TimestampOfDayZeroWithATimeOfDayIsLeftAlone) {
  TempDir tmp;
  const std::string root = tmp / "root", dir = MonthDir(root);
  const double msPerDay = 86400000.0;
  // TG as a timestamp: milliseconds from the start of day 0.
  WriteTable(dir, "LIVRARE1",
             {{{"TG", RealCell(0)}}, {{"TG", RealCell(3600000)}}, {{"TG", BlankCell()}},
              {{"TG", RealCell(kRepairedDay * msPerDay + 1000)}}},
             {{"Id", 'I', 0}, {"TG", '@', 0}});
  TConversionRun(root).Execute();
  PxTable after = ReadWithPxlib(dir + "/LIVRARE1.DB");
  auto raw = FieldBytes(after, "TG");
  // Decodes the raw 8 bytes as a timestamp through a hand-built field definition, independently of
  // how PxTable decodes the value.
  auto tg = [&](int r) {
    paradox::FieldDef f{"TG", paradox::FieldType::Timestamp, 8, 8, 0};
    return paradox::GetDouble(f, reinterpret_cast<const uint8_t*>(raw[r].data()));
  };
  // 0 ms is exactly the start of day 0 and moves to the start of kRepairedDay. 3600000 ms has a
  // time of day and is kept as it is.
  EXPECT_EQ(tg(0), kRepairedDay * msPerDay);  // exactly day 0: repaired
  EXPECT_EQ(tg(1), 3600000.0);                // day 0 at one o'clock: kept
  // A blank timestamp decodes to no value, so the repair did not fill it in.
  EXPECT_FALSE(tg(2).has_value());
  EXPECT_EQ(tg(3), kRepairedDay * msPerDay + 1000);
}

TEST(FixCertificateSign, FillsEmptySignsOfGoodsLinesBySignOfQuantity) {
  // Each case gives TipLinie, the starting NrCertif, Cant and the sign expected after the run.
  struct Case {
    const char* tip;
    const char* certif;
    Cell cant;
    const char* expected;
  } cases[] = {
      {"G", "", RealCell(5), "+"},      {"T", "", RealCell(-2), "-"},   {"G", "", RealCell(0), "+"},
      {"T", "", BlankCell(), "+"},      {"G", "", RealCell(-0.0), "+"}, {"GX", "", RealCell(-1), "-"},
      {"TV", "", RealCell(0.001), "+"}, {"g", "", RealCell(5), ""},     {"t", "", RealCell(-5), ""},
      {"S", "", RealCell(5), ""},       {"", "", RealCell(5), ""},      {"A", "", RealCell(-5), ""},
      {"G", "C1234", RealCell(-3), "C1234"}, {"T", "-", RealCell(5), "-"}, {"G", " ", RealCell(-5), " "},
  };
  TempDir tmp;
  const std::string root = tmp / "root", dir = MonthDir(root);
  std::vector<Row> rows;
  for (const auto& c : cases) {
    // An empty string in a case becomes a blank cell, not empty text, so "" stands for a null
    // field.
    Row r = {{"TipLinie", c.tip[0] ? TextCell(c.tip) : BlankCell()},
             {"NrCertif", c.certif[0] ? TextCell(c.certif) : BlankCell()},
             {"Cant", c.cant}};
    rows.push_back(r);
  }
  // The same rows go into all three tables that get the sign repair, and each must repair them
  // alike.
  for (const char* t : {"INTRARI1", "DVI1", "IESIRI1"}) WriteTable(dir, t, rows);
  std::map<std::string, PxTable> before;
  for (const char* t : {"INTRARI1", "DVI1", "IESIRI1"}) before[t] = ReadWithPxlib(dir + "/" + t + ".DB");

  TConversionRun(root).Execute();

  for (const char* t : {"INTRARI1", "DVI1", "IESIRI1"}) {
    SCOPED_TRACE(t);
    PxTable after = ReadWithPxlib(dir + "/" + t + ".DB");
    int f = after.FieldIndex("NrCertif");
    ASSERT_EQ(after.Records.size(), std::size(cases));
    for (size_t r = 0; r < std::size(cases); ++r) {
      SCOPED_TRACE(std::string(cases[r].tip) + "/" + cases[r].certif);
      // Only an empty sign on a line whose type starts with uppercase G or T is filled. It becomes
      // "-" only for a negative Cant, so 0, -0.0 and a blank Cant give "+". Lowercase, other or
      // missing types and any non-empty sign are left alone.
      EXPECT_EQ(after.Records[r][f].Text, cases[r].expected);
    }
    // The fill may change only NrCertif's bytes; Cant and TipLinie stay as written.
    EXPECT_EQ(BytesChangedOutside(before[t], after, {"NrCertif"}), 0);
  }
}

TEST(FixCertificateSign, Intrari1GetsBothRepairs) {
  TempDir tmp;
  const std::string root = tmp / "root", dir = MonthDir(root);
  // The row sets no NrCertif, so its sign starts empty. One record must get both "-" from Cant -4
  // and kRepairedDay in place of TG's day 0.
  WriteTable(dir, "INTRARI1", {{{"TipLinie", TextCell("G")}, {"Cant", RealCell(-4)}, {"TG", DayCell(0)}}});
  TConversionRun(root).Execute();
  PxTable after = ReadWithPxlib(dir + "/INTRARI1.DB");
  EXPECT_EQ(after.Records[0][after.FieldIndex("NrCertif")].Text, "-");
  EXPECT_EQ(after.Records[0][after.FieldIndex("TG")].Int, kRepairedDay);
}

namespace {

// Watches the progress window after each table's repair.
class WatchingRun : public TConversionRun {
 public:
  using TConversionRun::TConversionRun;
  // The progress window's state as it stands right after one table's repair.
  struct Seen {
    std::string Table, Title, Message;
    int Min, Max, Progress, Height;
    bool ButtonVisible;
  };
  std::vector<Seen> Shown;
  std::vector<std::string> NotShown;  // tables without a file
  // Set when a table without a file is met before any table was shown while a window already
  // exists.
  bool WindowBeforeFirstTable = false;

 protected:
  // The base repair runs first, so Look sees the window that repair left behind.
  void FixDateField(const std::string& Table, const std::string& Month, const std::string& Field) override {
    TConversionRun::FixDateField(Table, Month, Field);
    Look(Table, Month);
  }
  void FixCertificateSign(const std::string& Table, const std::string& Month) override {
    TConversionRun::FixCertificateSign(Table, Month);
    Look(Table, Month);
  }

 private:
  // A table without a file shows nothing and is only noted. For one with a file the window must
  // exist; ASSERT_NE leaves only Look, and the test then fails.
  void Look(const std::string& Table, const std::string& Month) {
    if (!FileExists(FirmDir() + "/" + Month + "/" + Table + ".DB")) {
      if (Shown.empty() && MProgres) WindowBeforeFirstTable = true;
      NotShown.push_back(Table);
      return;
    }
    ASSERT_NE(MProgres, nullptr);
    Shown.push_back({Table, MProgres->TitleBar1->Caption(), MProgres->Mesaj->Caption(),
                     MProgres->gauge->MinValue(), MProgres->gauge->MaxValue(), MProgres->gauge->Progress(),
                     MProgres->Height(), MProgres->NiceButton1->Visible()});
  }
};

}  // namespace

TEST(ConversionProgress, ShowsFirmMonthTableAndRecordCount) {
  TempDir tmp;
  const std::string root = tmp / "root", dir = MonthDir(root);
  // INTRARI's three records should set the gauge range to 0..3, and it ends full at 3.
  WriteTable(dir, "INTRARI", DateRows("DataCuplaj", {DayCell(0), BlankCell(), DayCell(5)}));
  // TREZOR has no records and should leave the gauge at 0..0.
  WriteTable(dir, "TREZOR", {});  // empty: a range of 0 to 0
  WatchingRun run(root);
  run.Execute();
  // COMAND and IESIRI do not exist: nothing was shown before INTRARI.
  ASSERT_GE(run.NotShown.size(), 1u);
  // COMAND is the first table the run visits, and its file is missing in this root.
  EXPECT_EQ(run.NotShown.front(), "COMAND");
  EXPECT_FALSE(run.WindowBeforeFirstTable);
  ASSERT_GE(run.Shown.size(), 2u);
  const auto& s = run.Shown[0];
  EXPECT_EQ(s.Table, "INTRARI");
  EXPECT_EQ(s.Title, "Conversie in directorul " + root + "/Firma");
  EXPECT_EQ(s.Message, "%@15 &12 2003_01 - INTRARI ...");
  EXPECT_EQ(s.Min, 0);
  EXPECT_EQ(s.Max, 3);
  EXPECT_EQ(s.Progress, 3);
  EXPECT_EQ(s.Height, 140);
  EXPECT_FALSE(s.ButtonVisible);
  ASSERT_EQ(run.Shown.size(), 2u);
  const auto& e = run.Shown[1];
  EXPECT_EQ(e.Table, "TREZOR");
  EXPECT_EQ(e.Message, "%@15 &12 2003_01 - TREZOR ...");
  EXPECT_EQ(e.Max, 0);
  EXPECT_EQ(e.Progress, 0);
  // The window stays up between tables and closes at the end of the run.
  EXPECT_EQ(MProgres, nullptr);
}

// Five tables precede or follow COMPENS, each with two day-0 values, so both sides of the failure
// can be seen.
TEST(ConversionErrors, MissingFieldEndsTheRunAfterClosingTheTableAndARerunFinishes) {
  TempDir tmp;
  const std::string root = tmp / "root", dir = MonthDir(root);
  for (const char* t : {"COMAND", "INTRARI", "IESIRI", "REGULAR", "TRANSF"})
    WriteTable(dir, t, DateRows("DataCuplaj", {DayCell(0), DayCell(0)}));
  // COMPENS lacks the field; its other values must survive the failure.
  WriteTable(dir, "COMPENS", {{{"Data", DayCell(0)}}, {{"Data", DayCell(0)}}},
             {{"Id", 'I', 0}, {"Data", 'D', 0}});
  auto snapBefore = TakeSnapshot(root);
  try {
    TConversionRun(root).Execute();
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Field 'DataCuplaj' not found");
  }
  // The window is closed even when the run ends with an exception.
  EXPECT_EQ(MProgres, nullptr);
  // The table was closed: it opens for one user again.
  EXPECT_NO_THROW(paradox::Table::Open(dir + "/COMPENS.DB", true));
  auto day = [&](const char* t, int r) {
    PxTable x = ReadWithPxlib(dir + "/" + std::string(t) + ".DB");
    return x.Records[r][x.FieldIndex("DataCuplaj")].Int;
  };
  // The tables repaired before COMPENS keep their repairs, and the ones after it are not reached.
  // This shows the visiting order COMAND, INTRARI, IESIRI, COMPENS, REGULAR, TRANSF.
  for (const char* t : {"COMAND", "INTRARI", "IESIRI"}) EXPECT_EQ(day(t, 1), kRepairedDay) << t;
  for (const char* t : {"REGULAR", "TRANSF"}) EXPECT_EQ(day(t, 1), 0) << t;
  auto changes = Compare(snapBefore, TakeSnapshot(root));
  // COMPENS keeps its day-0 Data values unchanged despite the failure.
  for (const auto& c : changes) EXPECT_NE(c.File, "Firma/2003_01/COMPENS.DB");

  // The cause removed, a second run finishes the rest and leaves the first run's work alone.
  fs::remove(dir + "/COMPENS.DB");
  fs::remove(dir + "/COMPENS.PX");
  WriteTable(dir, "COMPENS", DateRows("DataCuplaj", {DayCell(0)}));
  auto snapMiddle = TakeSnapshot(root);
  TConversionRun(root).Execute();
  for (const char* t : {"COMAND", "INTRARI", "IESIRI", "COMPENS", "REGULAR", "TRANSF"})
    EXPECT_EQ(day(t, 0), kRepairedDay) << t;
  // The second run does not write the tables repaired by the first.
  for (const auto& c : Compare(snapMiddle, TakeSnapshot(root)))
    for (const char* t : {"COMAND", "INTRARI", "IESIRI"}) EXPECT_NE(c.File, "Firma/2003_01/" + std::string(t) + ".DB");
}

// A table whose file cannot be opened for writing is opened for reading only:
// walked like any other while it needs no repair, it stops the run at its
// first repair with the class library's text and the table's file, and the
// tables after it are left as they were.
TEST(ConversionErrors, ATableThatCannotBeWrittenStopsTheRunAtItsFirstRepairNamingIt) {
  TempDir tmp;
  const std::string root = tmp / "root", dir = MonthDir(root);
  // COMAND needs a repair. INTRARI needs none. IESIRI's second record needs one, and COMPENS,
  // visited after IESIRI, needs one as well.
  WriteTable(dir, "COMAND", DateRows("DataCuplaj", {DayCell(0)}));
  WriteTable(dir, "INTRARI", DateRows("DataCuplaj", {DayCell(5)}));
  WriteTable(dir, "IESIRI", DateRows("DataCuplaj", {DayCell(5), DayCell(0)}));
  WriteTable(dir, "COMPENS", DateRows("DataCuplaj", {DayCell(0)}));
  // These objects are declared after tmp, so they are destroyed first and the files are writable
  // again before the directory is removed.
  Unwritable intrari(dir + "/INTRARI.DB"), iesiri(dir + "/IESIRI.DB");
  if (!intrari.Holds() || !iesiri.Holds()) GTEST_SKIP() << "no file here can be made unwritable";
  try {
    TConversionRun(root).Execute();
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    // The error names IESIRI and not INTRARI: being opened read-only fails only at the first
    // write.
    EXPECT_EQ(e.Message, std::string(SDataSetReadOnly) + "\nTable: " + dir + "/IESIRI.DB");
  }
  EXPECT_EQ(MProgres, nullptr);
  auto day = [&](const char* t, int r) {
    PxTable x = ReadWithPxlib(dir + "/" + std::string(t) + ".DB");
    return x.Records[r][x.FieldIndex("DataCuplaj")].Int;
  };
  // COMAND, reached before the failure, is repaired. IESIRI's record and COMPENS, after it, keep
  // day 0.
  EXPECT_EQ(day("COMAND", 0), kRepairedDay);
  EXPECT_EQ(day("INTRARI", 0), 5);
  EXPECT_EQ(day("IESIRI", 1), 0);
  EXPECT_EQ(day("COMPENS", 0), 0);
}

TEST(ConversionProgress, MonthsWithoutTablesShowNothing) {
  TempDir tmp;
  const std::string root = tmp / "root";
  fs::create_directories(root + "/Firma/2003_01");
  fs::create_directories(root + "/Firma/2003_02");
  WatchingRun run(root);
  run.Execute();
  EXPECT_TRUE(run.Shown.empty());
  EXPECT_FALSE(run.WindowBeforeFirstTable);
  // The two empty months yield 26 repair calls, all for tables without a file.
  EXPECT_EQ(run.NotShown.size(), 26u);
  EXPECT_EQ(MProgres, nullptr);
}

// A whole generated data root, checked record by record through pxlib: the
// repaired fields hold what the rules give, every other byte of every file is
// as it was, and a second run changes nothing.
TEST(ConversionRoot, RepairsAGeneratedRootAndNothingElse) {
  TempDir tmp;
  const std::string root = tmp / "root";
  MakeDataRoot(root, {.Firms = 2, .Months = 3, .Records = 120});
  const std::map<std::string, PxTable> before = ReadTablesWithPxlib(root);
  auto snapBefore = TakeSnapshot(root);

  TConversionRun(root).Execute();

  // Only table files may change. Each file's changed bytes are summed to be checked against the
  // repairs counted below.
  auto changes = Compare(snapBefore, TakeSnapshot(root));
  std::map<std::string, uint64_t> changedInFile;
  for (const auto& c : changes) {
    EXPECT_EQ(fs::path(c.File).extension(), ".DB") << c.File << " changed";
    changedInFile[c.File] += c.Length;
  }
  int repairedDates = 0, repairedSigns = 0;
  for (const auto& [rel, b] : before) {
    SCOPED_TRACE(rel);
    const std::string table = fs::path(rel).stem().string();
    const std::string month = fs::path(rel).parent_path().filename().string();
    PxTable a = ReadWithPxlib(root + "/" + rel);
    ASSERT_EQ(a.Records.size(), b.Records.size());
    std::set<std::string> fields;
    // rfind with position 0 tests the prefix. STOC's TG is expected to be repaired only in these
    // two firm and month directories, written here with differing case.
    const bool stocMonth = table == "STOC" && (rel.rfind("Firma01/2003_01", 0) == 0 || rel.rfind("firma02/2003_02", 0) == 0);
    if (table == "COMAND" || table == "INTRARI" || table == "IESIRI" || table == "COMPENS" ||
        table == "REGULAR" || table == "TRANSF" || table == "TREZOR")
      fields.insert("DataCuplaj");
    if (table == "LIVRARE1" || table == "SURSA1" || table == "INTRARI1" || stocMonth) fields.insert("TG");
    const bool signs = table == "INTRARI1" || table == "DVI1" || table == "IESIRI1";
    if (signs) fields.insert("NrCertif");
    uint64_t expectedBytes = 0;
    for (size_t r = 0; r < b.Records.size(); ++r) {
      for (const auto& name : fields) {
        int f = b.FieldIndex(name);
        const auto &vb = b.Records[r][f], &va = a.Records[r][f];
        if (name == "NrCertif") {
          const bool repair = SignNeedsRepair(b.Records[r][b.FieldIndex("TipLinie")], vb);
          const std::string want = repair ? RepairedSign(b.Records[r][b.FieldIndex("Cant")]) : vb.Text;
          EXPECT_EQ(va.Text, want) << "record " << r;
          if (repair) {
            ++repairedSigns;
            // A filled sign changes one byte.
            expectedBytes += 1;
          }
        } else {
          const bool repair = DateNeedsRepair(vb);
          EXPECT_EQ(va.Blank, vb.Blank) << "record " << r;
          EXPECT_EQ(va.Int, repair ? kRepairedDay : vb.Int) << "record " << r;
          if (repair) {
            ++repairedDates;
            // 80 00 00 00 -> 80 0A 95 5A: three bytes differ
            expectedBytes += 3;
          }
        }
      }
    }
    EXPECT_EQ(BytesChangedOutside(b, a, fields), 0);
    // Each file changed by exactly the bytes its repairs account for, no more and no less.
    EXPECT_EQ(changedInFile[rel], expectedBytes);
  }
  // Lower bounds ensure the generated root really exercised both repairs.
  EXPECT_GT(repairedDates, 100);
  EXPECT_GT(repairedSigns, 50);

  auto snapRepaired = TakeSnapshot(root);
  // After a full repair the second run must leave every file byte for byte as it was.
  TConversionRun(root).Execute();
  EXPECT_TRUE(Compare(snapRepaired, TakeSnapshot(root)).empty());
}
