// The walk over a data root: which firms and month directories are visited,
// in which order, which repairs each month gets, and where the month-name
// conversions end a run.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/dataconv.h"
#include "kit/progres.h"
#include "platform/rtl/sysutils.h"
#include "tests/convert/conv_fixture.h"
#include "tools/mkdataroot/dataroot.h"

namespace fs = std::filesystem;
using convtest::TempDir;

namespace {

// Records the repairs the walk asks for instead of making them.
class RecordingRun : public TConversionRun {
 public:
  using TConversionRun::TConversionRun;
  std::vector<std::string> Calls;

 protected:
  void FixDateField(const std::string& Table, const std::string& Month, const std::string& Field) override {
    Calls.push_back(ExtractFileName(FirmDir()) + " " + Month + " " + Table + "." + Field);
  }
  void FixCertificateSign(const std::string& Table, const std::string& Month) override {
    Calls.push_back(ExtractFileName(FirmDir()) + " " + Month + " " + Table + " sign");
  }
};

// The thirteen repairs every month directory gets, in order, without STOC.
std::vector<std::string> MonthCalls(const std::string& firm, const std::string& month) {
  std::vector<std::string> v;
  for (const char* t : {"COMAND", "INTRARI", "IESIRI", "COMPENS", "REGULAR", "TRANSF", "TREZOR"})
    v.push_back(firm + " " + month + " " + t + ".DataCuplaj");
  for (const char* t : {"INTRARI1", "DVI1", "IESIRI1"}) v.push_back(firm + " " + month + " " + t + " sign");
  for (const char* t : {"LIVRARE1", "SURSA1", "INTRARI1"}) v.push_back(firm + " " + month + " " + t + ".TG");
  return v;
}

std::string Stoc(const std::string& firm, const std::string& month) {
  return firm + " " + month + " STOC.TG";
}

void Dirs(const std::string& parent, std::initializer_list<const char*> names) {
  for (const char* n : names) fs::create_directories(fs::path(parent) / n);
}

// Months of FIRM that got their STOC repaired.
std::vector<std::string> StocMonths(const std::vector<std::string>& calls) {
  std::vector<std::string> months;
  for (const auto& c : calls)
    if (c.size() > 8 && c.compare(c.size() - 8, 8, " STOC.TG") == 0) months.push_back(c.substr(c.find(' ') + 1, c.rfind(' ') - c.find(' ') - 1));
  return months;
}

}  // namespace

TEST(ConversionWalk, VisitsFirmsAndMonthsInCaseInsensitiveOrderWithTheRepairsInTheirOrder) {
  TempDir tmp;
  const std::string root = tmp / "root";
  // By byte value GAMA would come before beta.
  Dirs(root, {"beta", "Alfa", "GAMA", "delta"});
  std::ofstream(root + "/NOTE.TXT") << "x";  // files are not firms
  Dirs(root + "/Alfa", {"2003_2", "2003_10", "2003_1", "BACKUP", "2003-04", "2003_04a", "_04", "2003_", "x_1"});
  std::ofstream(root + "/Alfa/2003_05") << "a file";
  Dirs(root + "/beta", {"2004_01"});
  Dirs(root + "/GAMA", {"2004_03"});
  // delta has no month directories at all.
  dataroot::WriteLunaIni(root + "/beta", 2004, 2);

  RecordingRun run(root);
  run.Execute();

  std::vector<std::string> expected;
  for (const char* m : {"2003_1", "2003_10", "2003_2"})
    for (auto& c : MonthCalls("Alfa", m)) expected.push_back(c);
  for (auto& c : MonthCalls("beta", "2004_01")) expected.push_back(c);
  expected.push_back(Stoc("beta", "2004_01"));
  for (auto& c : MonthCalls("GAMA", "2004_03")) expected.push_back(c);
  EXPECT_EQ(run.Calls, expected);
  EXPECT_EQ(MProgres, nullptr);
}

TEST(ConversionWalk, StockTableMonthIsTheMonthBeforeLunaIni) {
  struct Case {
    const char* name;
    bool lunaIni;
    int year, month;
    std::vector<std::string> expected;  // month directories that get STOC
  } cases[] = {
      {"January steps back into December of the year before", true, 2004, 1, {"2003_12"}},
      {"a middle month", true, 2003, 5, {"2003_04", "2003_4"}},  // both names read as April 2003
      {"month 0 becomes -1 and matches nothing", true, 2003, 0, {}},
      {"month 13 becomes 12 of the same year", true, 2003, 13, {"2003_12"}},
      {"no LunaIni: only a directory read as year 0, month 0", false, 0, 0, {"0000_00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string root = tmp / "root";
    Dirs(root + "/F", {"2003_12", "2004_01", "2003_04", "2003_4", "2003_11", "0000_00", "2002_12"});
    if (c.lunaIni) dataroot::WriteLunaIni(root + "/F", c.year, c.month);
    RecordingRun run(root);
    run.Execute();
    EXPECT_EQ(StocMonths(run.Calls), c.expected);
    EXPECT_EQ(run.Calls.size(), 7 * 13 + c.expected.size());
  }
}

TEST(ConversionWalk, LunaIniIsReadByPositionFromItsFirstRecord) {
  TempDir tmp;
  const std::string root = tmp / "root";
  Dirs(root + "/F", {"1999_06", "2003_04"});
  // Other field names, two records: the first record's first two fields count.
  dataroot::WriteTable(root + "/F", "LunaIni",
                       {{{"Y", dataroot::IntCell(2003)}, {"M", dataroot::IntCell(5)}},
                        {{"Y", dataroot::IntCell(1999)}, {"M", dataroot::IntCell(7)}}},
                       {{"Y", 'I', 0}, {"M", 'S', 0}, {"Note", 'A', 10}});
  RecordingRun run(root);
  run.Execute();
  EXPECT_EQ(StocMonths(run.Calls), std::vector<std::string>{"2003_04"});
}

TEST(ConversionWalk, MonthNamesThatDoNotConvertEndTheRun) {
  struct Case {
    const char* name;
    const char* badMonth;
    std::string message;
    int callsBeforeError;  // calls of the bad firm's months before the error
  } cases[] = {
      // Found while listing: nothing of the firm is repaired.
      {"a digit part beyond 32 bits", "12345678901_1", "'12345678901' is not a valid integer value", 0},
      // Kept by the filter, read by position after the thirteen other repairs.
      {"not year-first", "03_04", "'03_0' is not a valid integer value", 13},
      {"a five-digit year", "20031_04", "'_0' is not a valid integer value", 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string root = tmp / "root";
    Dirs(root + "/A", {"2003_01"});
    Dirs(root + "/B", {c.badMonth});
    Dirs(root + "/C", {"2003_01"});
    RecordingRun run(root);
    try {
      run.Execute();
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message, c.message);
    }
    // Firm A was done, firm C never reached.
    ASSERT_EQ(run.Calls.size(), 13u + c.callsBeforeError);
    EXPECT_EQ(run.Calls.front(), "A 2003_01 COMAND.DataCuplaj");
    if (c.callsBeforeError) {
      EXPECT_EQ(run.Calls.back(), "B " + std::string(c.badMonth) + " INTRARI1.TG");
    }
    EXPECT_EQ(MProgres, nullptr);
  }
}

TEST(ConversionWalk, EmptyOrMissingDataRootShowsNothing) {
  TempDir tmp;
  for (const std::string& root : {tmp.Path(), tmp / "does-not-exist"}) {
    RecordingRun run(root);
    run.Execute();
    EXPECT_TRUE(run.Calls.empty());
    EXPECT_EQ(MProgres, nullptr);
  }
}

// Names are case-sensitive here: "Firma" and "FIRMA" are two firms, and both
// are converted, in a fixed order.
TEST(ConversionWalk, FirmsWhoseNamesDifferOnlyInCaseAreAllVisited) {
  TempDir tmp;
  const std::string root = tmp / "root";
  Dirs(root, {"firma", "Firma", "FIRMA", "Alfa"});
  for (const char* f : {"firma", "Firma", "FIRMA", "Alfa"}) Dirs(root + "/" + f, {"2003_01"});
  dataroot::WriteLunaIni(root + "/Firma", 2003, 2);

  RecordingRun run(root);
  run.Execute();

  std::vector<std::string> expected;
  for (const char* f : {"Alfa", "FIRMA", "Firma", "firma"}) {
    for (auto& c : MonthCalls(f, "2003_01")) expected.push_back(c);
    if (std::string(f) == "Firma") expected.push_back(Stoc(f, "2003_01"));
  }
  EXPECT_EQ(run.Calls, expected);
}

// Two files of one table whose names differ only in case stop the run before
// anything of their directory is repaired, naming both.
TEST(ConversionWalk, TableFilesWhoseNamesDifferOnlyInCaseStopTheRun) {
  struct Case {
    const char* name;
    const char* dir;  // below the firm directory B ("" for B itself)
    std::vector<const char*> files;
    const char* first;
    const char* second;
    int callsOfB;  // repairs made in firm B before the stop
  } cases[] = {
      {"a month's table", "2003_02", {"COMAND.DB", "comand.db"}, "COMAND.DB", "comand.db", 13},
      {"a table repaired last", "2003_02", {"INTRARI.DB", "Stoc.DB", "STOC.db"}, "STOC.db", "Stoc.DB", 13},
      {"a table's index", "2003_01", {"IESIRI1.DB", "IESIRI1.PX", "iesiri1.px"}, "IESIRI1.PX", "iesiri1.px", 0},
      {"the firm's start month", "", {"LunaIni.DB", "LUNAINI.DB"}, "LUNAINI.DB", "LunaIni.DB", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string root = tmp / "root";
    Dirs(root + "/A", {"2003_01"});
    Dirs(root + "/B", {"2003_01", "2003_02"});
    Dirs(root + "/C", {"2003_01"});
    const std::string dir = std::string(c.dir).empty() ? root + "/B" : root + "/B/" + c.dir;
    if (std::string(c.dir).empty()) {  // two readable start-month tables
      dataroot::WriteLunaIni(dir, 2003, 2);
      fs::copy_file(dir + "/LunaIni.DB", dir + "/LUNAINI.DB");
    } else {
      for (const char* f : c.files) std::ofstream(dir + "/" + f) << f;
    }
    RecordingRun run(root);
    try {
      run.Execute();
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, CaseClashText(dir, c.first, c.second));
      EXPECT_NE(e.Message.find(c.first), std::string::npos);
      EXPECT_NE(e.Message.find(c.second), std::string::npos);
    }
    // Firm A was done; of B only the months before the clash; C never reached.
    EXPECT_EQ(run.Calls.size(), 13u + c.callsOfB);
    EXPECT_EQ(MProgres, nullptr);
  }
  // Names that differ in more than case are different tables, and are left alone.
  TempDir tmp;
  const std::string root = tmp / "root";
  Dirs(root + "/A", {"2003_01"});
  for (const char* f : {"INTRARI.DB", "intrari1.db", "COMAND.DB", "COMAND.PX", "comand.txt", "NOTE.db", "note.DB"})
    std::ofstream(root + "/A/2003_01/" + f) << f;
  RecordingRun run(root);
  EXPECT_NO_THROW(run.Execute());
  EXPECT_EQ(run.Calls.size(), 13u);
}
