// Stored value encodings of every field type, checked against known bytes,
// code page conversions, and a 3.0 table with its compact header.
#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/db/paradox/pxheader.h"
#include "platform/db/paradox/pxtable.h"
#include "tests/db/px_testutil.h"

using namespace paradox;
namespace off = paradox::detail::off;

namespace {

using Bytes = std::vector<uint8_t>;

// Size and Length are set separately because BCD fields carry their count of decimals in Size and
// their 17-byte width in Length; every other field type here passes its byte width for both.
FieldDef Def(FieldType t, int size, int length) {
  FieldDef f;
  f.Name = "F";
  f.Type = t;
  f.Size = size;
  f.Length = length;
  return f;
}

}  // namespace

// Blank is all zero bytes. A value is stored big-endian with its top bit inverted, so 256 becomes
// 0x0100 XOR 0x8000, giving 0x81 0x00. Negative numbers fall below 0x80, so -1 is stored as 0x7F
// 0xFF.
TEST(PxCodec, IntegersDatesAndTimesUseBigEndianWithTheTopBitFlipped) {
  struct Case {
    FieldType type;
    int length;
    std::optional<int32_t> value;
    Bytes stored;
  } cases[] = {
      {FieldType::Short, 2, std::nullopt, {0x00, 0x00}},
      {FieldType::Short, 2, 0, {0x80, 0x00}},
      {FieldType::Short, 2, 1, {0x80, 0x01}},
      {FieldType::Short, 2, 256, {0x81, 0x00}},
      {FieldType::Short, 2, -1, {0x7F, 0xFF}},
      {FieldType::Long, 4, -1, {0x7F, 0xFF, 0xFF, 0xFF}},
      {FieldType::Long, 4, 256, {0x80, 0x00, 0x01, 0x00}},
      {FieldType::Date, 4, 0, {0x80, 0x00, 0x00, 0x00}},         // stored day 0 is not blank
      {FieldType::Date, 4, std::nullopt, {0, 0, 0, 0}},
      {FieldType::Date, 4, 736695, {0x80, 0x0B, 0x3D, 0xB7}},    // 2018-01-01
      {FieldType::Date, 4, 693594, {0x80, 0x0A, 0x95, 0x5A}},    // 30 December 1899
      {FieldType::Time, 4, 3601000, {0x80, 0x36, 0xF2, 0x68}},   // 01:00:01
      {FieldType::AutoInc, 4, 3, {0x80, 0x00, 0x00, 0x03}},
  };
  for (const Case& c : cases) {
    const FieldDef f = Def(c.type, c.length, c.length);
    SCOPED_TRACE(std::string(1, TypeLetter(c.type)) + " " + (c.value ? std::to_string(*c.value) : "blank"));
    EXPECT_EQ(GetInt(f, c.stored.data()), c.value);
    EXPECT_EQ(IsBlank(f, c.stored.data()), !c.value.has_value());
    // The buffer is pre-filled with 0xEE so that any byte the setter leaves unwritten shows up as
    // a mismatch against the expected bytes.
    Bytes rec(c.length, 0xEE);
    if (c.value)
      SetInt(f, rec.data(), *c.value);
    else
      SetBlank(f, rec.data());
    EXPECT_EQ(rec, c.stored);
  }
}

// Non-negative doubles invert only the IEEE sign bit, so 1.0 (0x3FF0…) is stored as 0xBF 0xF0….
// Negative doubles invert every bit, so -1.0 (0xBFF0…) is stored as 0x40 0x0F 0xFF…. Zero is
// stored as 0x80 0…, which keeps it distinct from the all-zero blank.
TEST(PxCodec, DoublesFlipTheSignBitOrEveryBit) {
  struct Case {
    std::optional<double> value;
    Bytes stored;
  } cases[] = {
      {std::nullopt, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0.0, {0x80, 0, 0, 0, 0, 0, 0, 0}},
      {1.0, {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {-1.0, {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {100.0, {0xC0, 0x59, 0, 0, 0, 0, 0, 0}},
      {63716202001000.0, {0xC2, 0xCC, 0xF9, 0x8A, 0xCB, 0x19, 0x34, 0x00}},  // 2020-02-01 01:00:01
  };
  // Number, Money and Timestamp fields are all expected to share one eight-byte encoding.
  for (FieldType t : {FieldType::Number, FieldType::Money, FieldType::Timestamp})
    for (const Case& c : cases) {
      const FieldDef f = Def(t, 8, 8);
      EXPECT_EQ(GetDouble(f, c.stored.data()), c.value);
      // The blank case is only read back; this loop never writes a blank double.
      if (!c.value) continue;
      Bytes rec(8, 0);
      SetDouble(f, rec.data(), *c.value);
      EXPECT_EQ(rec, c.stored);
    }
  // Order of the stored bytes is the order of the numbers: keys compare as bytes.
  const FieldDef f = Def(FieldType::Number, 8, 8);
  // The listed values rise strictly, so each encoding must compare below the next one under
  // memcmp. pb always holds the previous value's bytes.
  double prev = -1e300;
  Bytes pb(8), cb(8);
  SetDouble(f, pb.data(), prev);
  for (double v : {-5.5, -1.0, -1e-300, 0.0, 1e-300, 2.0, 1e300}) {
    SetDouble(f, cb.data(), v);
    EXPECT_LT(std::memcmp(pb.data(), cb.data(), 8), 0) << prev << " vs " << v;
    pb = cb;
    prev = v;
  }
}

TEST(PxCodec, LogicalAndBcd) {
  // A Logical field reads as blank for 0, false for 0x80 and true for 0x81.
  const FieldDef l = Def(FieldType::Logical, 1, 1);
  uint8_t b = 0;
  EXPECT_EQ(GetLogical(l, &b), std::nullopt);
  b = 0x80;
  EXPECT_EQ(GetLogical(l, &b), false);
  b = 0x81;
  EXPECT_EQ(GetLogical(l, &b), true);

  // Builds a 17-byte BCD value. The filler is 0x00 for positive values and 0xFF for negative
  // values, whose digit nibbles are stored complemented: 0x23 becomes 0xDC and 0x01 becomes 0xFE
  // for -1.23. The head byte holds the decimal count with its top bit set for positive values
  // (0xC2) and clear for negative values (0x42).
  auto bcd = [](uint8_t head, std::vector<std::pair<int, uint8_t>> tail, bool neg) {
    Bytes r(17, neg ? 0xFF : 0x00);
    r[0] = head;
    for (auto [i, v] : tail) r[i] = v;
    return r;
  };
  struct Case {
    int decimals;
    Bytes stored;
    std::optional<std::string> text;
  } cases[] = {
      {2, bcd(0xC2, {{16, 0x23}, {15, 0x01}}, false), "1.23"},
      {2, bcd(0x42, {{16, 0xDC}, {15, 0xFE}}, true), "-1.23"},
      {0, bcd(0xC0, {{16, 0x01}}, false), "1"},
      {2, bcd(0xC2, {}, false), "0.00"},
      {2, Bytes(17, 0), std::nullopt},
  };
  for (const Case& c : cases) {
    // Size carries the case's number of decimals; Length is always 17.
    const FieldDef f = Def(FieldType::BCD, c.decimals, 17);
    EXPECT_EQ(GetBCD(f, c.stored.data()), c.text);
    if (!c.text) continue;
    Bytes rec(17, 0);
    ASSERT_TRUE(SetBCD(f, rec.data(), *c.text));
    EXPECT_EQ(rec, c.stored) << *c.text;
  }
  // Digits after a noise nibble (0xA-0xF) are not read as digits.
  const FieldDef f = Def(FieldType::BCD, 18, 17);
  Bytes noisy(17, 0);
  noisy[0] = 0xC0 | 18;
  noisy[8] = 0x01;  // nibbles 14 and 15: the first two decimals, "01"
  noisy[9] = 0x2B;  // "2", then noise
  noisy[10] = 0x99;
  // Reading stops at the 0xB noise nibble in byte 9. Of the 18 decimals, only "012" is kept, and
  // the 0x99 in byte 10 is never read.
  EXPECT_EQ(GetBCD(f, noisy.data()), "0.012");
  Bytes rec(17, 0);
  EXPECT_FALSE(SetBCD(Def(FieldType::BCD, 2, 17), rec.data(), "1.234"));  // more decimals than the field
  EXPECT_FALSE(SetBCD(Def(FieldType::BCD, 2, 17), rec.data(), "12a"));
  EXPECT_FALSE(SetBCD(Def(FieldType::BCD, 30, 17), rec.data(), "123"));   // 2 integer digits only
}

// Day numbers count from 1 January of year 1 as day 1. For example, 30 December 1899 is day
// 693594. Each case is checked in both directions.
TEST(PxCodec, CivilDatesAndDayNumbers) {
  struct Case {
    int y, m, d;
    int32_t day;
  } cases[] = {{1, 1, 1, 1}, {100, 1, 1, 36160}, {1899, 12, 30, 693594}, {1996, 5, 4, 728783},
               {2018, 1, 1, 736695}, {2000, 2, 29, 730179}, {9999, 12, 31, 3652059}};
  for (const Case& c : cases) {
    EXPECT_EQ(CivilToDay(c.y, c.m, c.d), c.day);
    int y, m, d;
    ASSERT_TRUE(DayToCivil(c.day, &y, &m, &d));
    EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({c.y, c.m, c.d}));
  }
  int y, m, d;
  EXPECT_FALSE(DayToCivil(0, &y, &m, &d));  // a stored day 0 has no civil date
  // 1900 is not a leap year, so its 29 February is refused, while 2000-02-29 above is accepted.
  EXPECT_FALSE(CivilToDay(1900, 2, 29).has_value());
  EXPECT_FALSE(CivilToDay(0, 1, 1).has_value());
}

// FromUtf8 returns false both for characters the page lacks and for input that is not UTF-8.
// Constructing a CodePage from an unknown page number throws EngineError.
TEST(PxCodec, CodePagesConvertBothWaysAndRefuseWhatTheyLack) {
  CodePage cp1252(1252), cp852(852), cp437(437);
  EXPECT_EQ(cp1252.ToUtf8("\xE9t\xE9"), "\xC3\xA9t\xC3\xA9");
  std::string raw;
  ASSERT_TRUE(cp1252.FromUtf8("\xC3\xA9t\xC3\xA9", &raw));
  EXPECT_EQ(raw, "\xE9t\xE9");
  EXPECT_FALSE(cp1252.FromUtf8("\xC4\x83", &raw));  // ă is not in 1252
  ASSERT_TRUE(cp852.FromUtf8("\xC4\x83\xC5\x9F", &raw));  // ăş in 852
  EXPECT_EQ(cp852.ToUtf8(raw), "\xC4\x83\xC5\x9F");
  EXPECT_EQ(cp437.ToUtf8("\x9A"), "\xC3\x9C");  // Ü
  EXPECT_FALSE(cp437.FromUtf8("\xFF", &raw));    // not UTF-8 at all
  EXPECT_THROW(CodePage(12345), EngineError);
}

TEST(PxCodec, EachPageKeepsItsOwnTextWhenPagesAlternateAcrossThreads) {
  // Converters are shared by every table of a page: the same byte must still
  // read as each page's own character, including when several threads take
  // pages for the first time at once and share a double-byte converter.
  struct Case {
    int page;
    std::string raw, utf8;
  } cases[] = {
      {1250, "a\xE3", "a\xC4\x83"},       // ă
      {1252, "a\xE3", "a\xC3\xA3"},       // ã
      {1251, "a\xE3", "a\xD0\xB3"},       // г
      {866, "a\xE3", "a\xD1\x83"},        // у
      {936, "a\xC4\xE3", "a\xE4\xBD\xA0"},  // 你
  };
  std::atomic<int> wrong{0};
  // Each thread starts at a different offset into the cases, so at any moment the threads ask for
  // different pages; 300 rounds cycle each thread through all five pages many times.
  auto work = [&](int start) {
    for (int i = 0; i < 300; ++i) {
      const Case& c = cases[(start + i) % std::size(cases)];
      CodePage cp(c.page);
      std::string back;
      // A failure in either direction of the round trip counts. The counter is atomic because all
      // six threads update it.
      if (cp.ToUtf8(c.raw) != c.utf8 || !cp.FromUtf8(c.utf8, &back) || back != c.raw) ++wrong;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) threads.emplace_back(work, t);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The field list pairs each field's stored type byte with its size: 8 + 2 + 4 + 8 gives a 22-byte
// record.
TEST(PxCodec, Version30TableWithACompactHeaderReads) {
  // Built byte by byte: 3.0 headers end right after the field names and
  // record no code page (text in the machine's DOS code page, 437 here).
  pxtest::TempDir dir;
  const std::vector<std::pair<std::string, std::pair<uint8_t, uint8_t>>> fields = {
      {"Name", {0x01, 8}}, {"Qty", {0x03, 2}}, {"Day", {0x02, 4}}, {"Amount", {0x06, 8}}};
  Bytes h(detail::kFixedHeader, 0);
  const int rs = 8 + 2 + 4 + 8;
  h[off::kRecordSize] = rs;
  h[off::kFileType] = 2;  // unkeyed
  h[off::kBlockKiB] = 1;  // 1 KiB blocks
  h[off::kNumRecords] = 2;
  h[off::kUsedBlocks] = 1;
  h[off::kFileBlocks] = 1;
  h[off::kFirstBlock] = 1;
  h[off::kLastBlock] = 1;
  h[off::kNumFields] = static_cast<uint8_t>(fields.size());
  h[off::kVersion] = 3;
  for (auto& [n, d] : fields) {
    h.push_back(d.first);
    h.push_back(d.second);
  }
  // Zero bytes fill the space between the field descriptors and the table name: 4 bytes plus 4 per
  // field.
  h.resize(h.size() + 4 + 4 * fields.size(), 0);
  std::string tname = "OLD.DB";
  // The table name is padded with NULs to 79 bytes.
  tname.resize(79, '\0');
  h.insert(h.end(), tname.begin(), tname.end());
  for (auto& [n, d] : fields) {
    h.insert(h.end(), n.begin(), n.end());
    h.push_back(0);
  }
  const size_t hs = h.size();
  // The header size is stored little-endian in bytes 2 and 3. The single data block follows the
  // header directly, since the header is not padded out to a block boundary.
  h[2] = static_cast<uint8_t>(hs);
  h[3] = static_cast<uint8_t>(hs >> 8);
  Bytes block(1024, 0);
  block[4] = rs;  // two records: addDataSize = recordSize
  // The Qty bytes 0x80 0x05 read as 5, the Day bytes 0x800B3DB7 as 736695, and the Amount bytes
  // 0xBFF0… as 1.0, using the encodings checked in the tests above.
  Bytes r1 = {'M', 0x81, 'n', 'c', 'h', 'e', 'n', 0, 0x80, 0x05, 0x80, 0x0B, 0x3D, 0xB7, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0};
  // An all-zero record makes every one of its fields blank.
  Bytes r2(rs, 0);
  // Records start at byte 6 of the block, after its six-byte block header.
  std::copy(r1.begin(), r1.end(), block.begin() + 6);
  std::copy(r2.begin(), r2.end(), block.begin() + 6 + rs);
  h.insert(h.end(), block.begin(), block.end());
  pxtest::WriteBytes(dir.File("OLD.DB"), h);

  auto t = Table::Open(dir.File("OLD.DB"));
  EXPECT_EQ(t->Info().Version, "3.0");
  EXPECT_EQ(t->Info().HeaderSize, static_cast<int>(hs));
  // The header records no code page, so 0 is reported even though text is read as 437.
  EXPECT_EQ(t->Info().CodePage, 0);
  auto recs = pxtest::AllRecords(*t);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(t->GetString(recs[0].data(), 0), "M\xC3\xBCnchen");  // 0x81 is ü in 437
  EXPECT_EQ(GetInt(t->Info().Fields[1], recs[0].data()), 5);
  EXPECT_EQ(GetInt(t->Info().Fields[2], recs[0].data()), 736695);
  EXPECT_EQ(GetDouble(t->Info().Fields[3], recs[0].data()), 1.0);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(IsBlank(t->Info().Fields[i], recs[1].data()));
}

// A table whose header states code page 0 reads its text in the code page
// its sort order names.
TEST(PxCodec, CodePageZeroIsTakenFromTheSortOrder) {
  struct Case {
    const char* sortOrder;
    std::string raw, utf8;
  } cases[] = {
      {"BLROM800", "\xEB\xF8\xBE\xF4", "Š½ƒ¶"},  // HP Roman-8
      {"DBWINUS0", "\xE9t\xE9", "été"},          // Windows 1252
      {"ascii", "\x82t\x82", "été"},             // the default, 437
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sortOrder);
    pxtest::TempDir dir;
    const std::string path = dir.File("R.DB");
    CreateOptions o;
    o.CodePage = 0;
    o.SortOrderName = k.sortOrder;
    {
      TableBuilder b(path, {{"Text", 'A', 10}}, o);
      auto rec = b.NewRecord();
      // SetAlphaRaw stores the page's bytes unconverted, so the read must convert them through the
      // page the sort order implies.
      ASSERT_TRUE(SetAlphaRaw(b.Info().Fields[0], rec.data(), k.raw));
      b.Add(rec.data());
      b.Finish();
    }
    // This confirms the header really stores 0, so the correct text in the next step can only come
    // from the sort order.
    ASSERT_EQ(ReadTableInfo(path).CodePage, 0);
    auto t = Table::Open(path);
    Cursor c(*t);
    ASSERT_TRUE(c.First());
    EXPECT_EQ(t->GetString(c.Data(), 0), k.utf8);
  }
}
