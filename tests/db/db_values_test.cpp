// Values written through the fields read back the same after a fresh open,
// and text is stored in the table's own code page.
#include <cmath>
#include <map>

#include "tests/db/db_fixture.h"

using dbtest::EngineCode;
using dbtest::TempDir;

namespace {

const std::vector<paradox::FieldSpec> kAll = {
    {"Nr", 'I', 0},   {"Text", 'A', 12}, {"Num", 'N', 0}, {"Money", '$', 0}, {"Dec", '#', 3},
    {"Day", 'D', 0},  {"Clock", 'T', 0}, {"When", '@', 0}, {"Flag", 'L', 0}, {"Small", 'S', 0},
    {"Bytes", 'Y', 3},
};

}  // namespace

TEST(DbValues, WrittenValuesReadBackAfterAFreshOpen) {
  TempDir dir;
  dbtest::MakeTable(dir.File("V.DB"), kAll, 1, 0, [](auto&, auto*, int) {});
  struct Case {
    const char* field;
    std::function<void(TField*)> write;
    std::string text;   // AsString afterwards
    double number;      // AsFloat afterwards (NAN: not compared)
  } cases[] = {
      {"Text", [](TField* f) { f->SetAsString("  spaced  "); }, "  spaced  ", NAN},
      {"Num", [](TField* f) { f->SetAsFloat(-0.1); }, FloatToStr(-0.1), -0.1},
      {"Money", [](TField* f) { f->SetAsInteger(-250); }, "-250", -250},
      {"Dec", [](TField* f) { f->SetAsFloat(12.3456); }, FloatToStr(12.346), 12.346},
      {"Day", [](TField* f) { f->SetAsDateTime(EncodeDate(2003, 4, 30) + 0.75); }, "2003-04-30",
       EncodeDate(2003, 4, 30)},
      {"Clock", [](TField* f) { f->SetAsDateTime(EncodeTime(13, 5, 7, 250)); }, "13:05:07.250",
       EncodeTime(13, 5, 7, 250)},
      {"When", [](TField* f) { f->SetAsDateTime(-1.25); }, "1899-12-29 06:00:00", -1.25},
      {"Flag", [](TField* f) { f->SetAsString("f"); }, "False", NAN},
      {"Small", [](TField* f) { f->SetAsFloat(2.5); }, "2", 2},  // halves round to even
      {"Bytes", [](TField* f) { f->SetAsString(std::string("\0\x7f", 2)); }, std::string("\0\x7f\0", 3), NAN},
  };
  {
    TTable t;
    dbtest::PointAt(t, dir.Path(), "V");
    t.Open();
    t.Append();
    t.FieldByName("Nr")->SetAsInteger(1);
    for (const Case& c : cases) c.write(t.FieldByName(c.field));
    t.Post();
  }
  TTable t;
  dbtest::PointAt(t, dir.Path(), "V");
  t.Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    TField* f = t.FieldByName(c.field);
    EXPECT_EQ(f->AsString(), c.text);
    if (!std::isnan(c.number)) {
      EXPECT_DOUBLE_EQ(f->AsFloat(), c.number);
    }
  }
  EXPECT_FALSE(t.FieldByName("Flag")->AsBoolean());

  // Clear makes a value blank again.
  t.Edit();
  t.FieldByName("Num")->Clear();
  t.FieldByName("Text")->SetAsString("");
  t.Post();
  EXPECT_TRUE(t.FieldByName("Num")->IsNull());
  EXPECT_TRUE(t.FieldByName("Text")->IsNull());
}

// Dates and times given as text: each is stored in its own column's width
// (the columns beside it keep their values), a time may come alone, and
// what AsString shows is taken back unchanged.
TEST(DbValues, DatesAndTimesTakeTheirTextAndLeaveTheirNeighboursAlone) {
  TempDir dir;
  dbtest::MakeTable(dir.File("V.DB"), kAll, 1, 0, [](auto&, auto*, int) {});
  struct Case {
    const char* field;
    std::string text, shown;
  } cases[] = {
      {"Day", "2003-04-30", "2003-04-30"},
      {"Day", " 1999-12-31 23:59 ", "1999-12-31"},
      {"Clock", "13:05", "13:05:00"},
      {"Clock", "13:05:07.250", "13:05:07.250"},
      {"Clock", "2003-04-30 08:00:01", "08:00:01"},
      {"When", "2003-04-30 13:05:07", "2003-04-30 13:05:07"},
      {"When", "1899-12-29 06:00:00.500", "1899-12-29 06:00:00.500"},
      {"Clock", "1:02:03", "01:02:03"},  // the hour as the class library writes it
      {"Clock", "2003-04-30 8:00:01", "08:00:01"},
      {"When", "2003-04-30 9:05", "2003-04-30 09:05:00"},
  };
  TTable t;
  dbtest::PointAt(t, dir.Path(), "V");
  t.Open();
  t.Append();
  t.FieldByName("Nr")->SetAsInteger(1);
  t.FieldByName("Day")->SetAsDateTime(EncodeDate(2020, 1, 2));
  t.FieldByName("Clock")->SetAsDateTime(EncodeTime(1, 2, 3, 0));
  t.FieldByName("When")->SetAsDateTime(EncodeDate(2021, 3, 4));
  t.FieldByName("Flag")->SetAsBoolean(true);
  t.Post();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- '" + c.text + "'");
    std::map<std::string, std::string> before;
    for (const char* n : {"Nr", "Day", "Clock", "When", "Flag"}) before[n] = t.FieldByName(n)->AsString();
    t.Edit();
    t.FieldByName(c.field)->SetAsString(c.text);
    t.Post();
    t.Close();
    t.Open();
    EXPECT_EQ(t.FieldByName(c.field)->AsString(), c.shown);
    for (const auto& [n, was] : before) {
      if (n != c.field) {
        EXPECT_EQ(t.FieldByName(n)->AsString(), was) << n;
      }
    }
    t.Edit();
    t.FieldByName(c.field)->SetAsString(c.shown);
    EXPECT_EQ(t.FieldByName(c.field)->AsString(), c.shown) << "shown text taken back";
    t.Cancel();
  }
  for (const char* text : {"13", "25:00", "2003-02-30", "13:05 x", "123:00", ":05", "1:5"}) {
    t.Edit();
    EXPECT_THROW(t.FieldByName("Clock")->SetAsString(text), EDatabaseError) << text;
    EXPECT_THROW(t.FieldByName("Day")->SetAsString(text), EDatabaseError) << text;
    t.Cancel();
  }
}

// Number, Money and BCD hold fractions: as integers they round to nearest,
// halves to even, refuse what does not fit 32 bits, and store an integer as
// that number. The empty text makes any value but bytes and blobs blank.
TEST(DbValues, FractionsReadAsRoundedIntegersAndEmptyTextClears) {
  TempDir dir;
  dbtest::MakeTable(dir.File("V.DB"), kAll, 1, 0, [](auto&, auto*, int) {});
  TTable t;
  dbtest::PointAt(t, dir.Path(), "V");
  t.Open();
  t.Append();
  t.FieldByName("Nr")->SetAsInteger(1);
  for (const char* name : {"Num", "Money", "Dec"}) {
    SCOPED_TRACE(name);
    TField* f = t.FieldByName(name);
    for (auto [value, rounded] : {std::pair{2.5, 2}, std::pair{3.5, 4}, std::pair{-2.5, -2}, std::pair{2.4, 2}}) {
      f->SetAsFloat(value);
      EXPECT_EQ(f->AsInteger(), rounded) << value;
    }
    f->SetAsFloat(3e9);
    EXPECT_THROW(f->AsInteger(), EConvertError);
    f->SetAsInteger(-7);
    EXPECT_EQ(f->AsFloat(), -7.0);
  }
  for (auto [name, text] : {std::pair{"Text", "x"}, {"Num", "1"}, {"Money", "1"}, {"Dec", "1"}, {"Day", "2003-04-30"},
                             {"Clock", "2003-04-30 13:05"}, {"When", "2003-04-30 13:05"}, {"Flag", "True"}, {"Small", "1"}}) {
    SCOPED_TRACE(name);
    TField* f = t.FieldByName(name);
    f->SetAsString(text);
    ASSERT_FALSE(f->IsNull());
    f->SetAsString("");
    EXPECT_TRUE(f->IsNull());
  }
  t.Cancel();
}

// A BCD field rounds what it is given to its decimals, halves away from
// zero, alike whether it comes as text or as a number; text written out in
// full keeps every digit the field holds.
TEST(DbValues, BcdFieldsRoundTextAndNumbersAlike) {
  TempDir dir;
  dbtest::MakeTable(dir.File("B.DB"), {{"Nr", 'I', 0}, {"Dec", '#', 2}, {"One", '#', 1}}, 1, 0,
                    [](auto&, auto*, int) {});
  TTable t;
  dbtest::PointAt(t, dir.Path(), "B");
  t.Open();
  t.Append();
  t.FieldByName("Nr")->SetAsInteger(1);
  struct Case {
    const char* field;
    std::string text;
    double number;
    std::string shown;
  } cases[] = {
      {"Dec", "0.005", 0.005, "0.01"},    {"Dec", "-0.005", -0.005, "-0.01"},
      {"Dec", "0.004", 0.004, "0.00"},    {"Dec", "-0.004", -0.004, "0.00"},
      {"Dec", "1.005", 1.005, "1.01"},    {"Dec", "2.675", 2.675, "2.68"},
      {"Dec", "9.995", 9.995, "10.00"},   {"Dec", "12.3", 12.3, "12.30"},
      {"One", "0.25", 0.25, "0.3"},       {"One", "-99.95", -99.95, "-100.0"},
      {"One", "0.049", 0.049, "0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- " + c.text);
    TField* f = t.FieldByName(c.field);
    f->SetAsString(c.text);
    EXPECT_EQ(f->AsString(), c.shown) << "as text";
    f->Clear();
    f->SetAsFloat(c.number);
    EXPECT_EQ(f->AsString(), c.shown) << "as a number";
  }
  TField* dec = t.FieldByName("Dec");
  dec->SetAsString("123456789012345678901234567890.125");  // 30 whole digits: beyond a double
  EXPECT_EQ(dec->AsString(), "123456789012345678901234567890.13");
  dec->SetAsString("5e-3");  // with an exponent: as its number
  EXPECT_EQ(dec->AsString(), "0.01");
  for (const char* text : {"0.0.1", "abc", "1234567890123456789012345678901.5"}) {
    EXPECT_THROW(dec->SetAsString(text), EDatabaseError) << text;
  }
  t.Cancel();
}

TEST(DbValues, TextIsKeptInTheTablesCodePage) {
  TempDir dir;
  paradox::CreateOptions o;
  o.CodePage = 1250;
  paradox::CreateTable(dir.File("T.DB"), {{"Nume", 'A', 8}}, o);
  TTable t;
  dbtest::PointAt(t, dir.Path(), "T");
  t.Open();
  t.Append();
  t.FieldByName("Nume")->SetAsString("Şoşea");  // 5 characters, 7 bytes of UTF-8
  t.Post();
  EXPECT_EQ(t.FieldByName("Nume")->AsString(), "Şoşea");
  t.Append();
  std::string msg;
  EXPECT_EQ(EngineCode([&] { t.FieldByName("Nume")->SetAsString("日本"); }, &msg),
            paradox::code::kInvalidFieldValue);
  EXPECT_NE(msg.find("1250"), std::string::npos) << msg;
  t.Cancel();
  t.Close();
  const paradox::TableInfo info = paradox::ReadTableInfo(dir.File("T.DB"));
  const auto bytes = dbtest::ReadBytes(dir.File("T.DB"));
  const size_t at = info.HeaderSize + 6;
  EXPECT_EQ(std::string(bytes.begin() + at, bytes.begin() + at + 6), std::string("\xAAo\xBA" "ea\0", 6));
}
