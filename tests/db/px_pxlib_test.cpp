// Cross-checks with pxlib, a second Paradox implementation: tables it writes
// read back right in the engine, and tables the engine writes and changes
// read back right in pxlib.
#include <clocale>
#include <cmath>
#include <cstring>
#include <optional>

#include <gtest/gtest.h>
extern "C" {
#include <paradox.h>
}

#include "platform/db/paradox/pxsecondary.h"
#include "platform/db/paradox/pxtable.h"
#include "tests/db/px_testutil.h"

using namespace paradox;

namespace {

// Its constructor runs pxlib's one-time setup and then switches back to the C locale, so later
// text-to-number steps such as std::stod on BCD strings read '.' as the decimal point.
struct PxlibBoot {
  PxlibBoot() {
    PX_boot();
    std::setlocale(LC_ALL, "C");  // PX_boot takes the user's locale
  }
};

// The function-local static makes the setup run once per process, on the first call. Every pxlib
// helper below calls this before touching pxlib.
void Boot() { static PxlibBoot boot; }

// One row of values, as the tests state them; nullopt = blank.
struct Row {
  // Every row in Rows() has an id, and the keyed sorts dereference it unguarded, so a row passed
  // to a keyed write must set it.
  std::optional<int> id;
  std::optional<std::string> name;  // cp1252 bytes
  std::optional<int> day;           // day number
  std::optional<int> shrt;
  std::optional<double> money, number;
  std::optional<bool> logical;
  std::optional<int> timeMs;
  std::optional<double> stampMs;
  // Decimal text with two places, matching the '#' field's size of 2 in Specs().
  std::optional<std::string> bcd;
  // Raw bytes for the 4-byte 'Y' field. A shorter string is expected back padded with zeros, so
  // "\x01\x02" compares as 01 02 00 00.
  std::optional<std::string> bytes;
};

// Built once and shared by every test. Row 3 is blank in all but its id, and the others cover
// negatives, extremes (32767, -32767, -1e300), trailing spaces and a non-ASCII cp1252 byte. The
// ids (1, 2, 3, 7, -4) are not in key order, so keyed checks sort them first.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {1, "Ion", 736695, 5, 100.0, 1.5, true, 3601000, 63716202001000.0, "1.23", std::string("\x01\x02", 2)},
      {2, std::string("\xE9t\xE9"), 0, -1, -0.17, -1e300, false, 0, 86400000.0, "-1.23", std::string("\xff", 1)},
      {3, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, std::nullopt, std::nullopt},
      {7, "  trailing  ", 693594, 32767, 0.0, 0.0, true, 86399999, 1.0, "0.00", std::string("A", 1)},
      {-4, "x", -1, -32767, 7.489999999999999, 123456.789, false, 1, 0.5, "99999.99", std::string("\x00\x07", 2)},
  };
  return rows;
}

// Field layout shared by both directions: Id I, Name A20, D, S, $, N, L, T, @, #2, Y4.
const std::vector<FieldSpec>& Specs() {
  // The order must match Row's members, because every reader and writer here indexes fields by
  // position, f[0] to f[10].
  static const std::vector<FieldSpec> s = {{"Id", 'I', 0}, {"Name", 'A', 20}, {"Day", 'D', 0},
                                           {"Small", 'S', 0}, {"Money", '$', 0}, {"Num", 'N', 0},
                                           {"Flag", 'L', 0}, {"Clock", 'T', 0}, {"Stamp", '@', 0},
                                           {"Dec", '#', 2}, {"Raw", 'Y', 4}};
  return s;
}

// Compares an engine-decoded record with a Row. A nullopt member stands for a blank field, which
// relies on the getters yielding an empty value for blanks.
void ExpectRowMatches(const Table& t, const uint8_t* rec, const Row& r) {
  const auto& f = t.Info().Fields;
  EXPECT_EQ(GetInt(f[0], rec), r.id);
  if (r.name)
    EXPECT_EQ(std::string(GetAlphaRaw(f[1], rec)), *r.name);
  else
    EXPECT_TRUE(IsBlank(f[1], rec));
  EXPECT_EQ(GetInt(f[2], rec), r.day);
  EXPECT_EQ(GetInt(f[3], rec), r.shrt);
  EXPECT_EQ(GetDouble(f[4], rec), r.money);
  EXPECT_EQ(GetDouble(f[5], rec), r.number);
  EXPECT_EQ(GetLogical(f[6], rec), r.logical);
  EXPECT_EQ(GetInt(f[7], rec), r.timeMs);
  EXPECT_EQ(GetDouble(f[8], rec), r.stampMs);
  EXPECT_EQ(GetBCD(f[9], rec), r.bcd);
  if (r.bytes) {
    std::string want = *r.bytes;
    want.resize(4, '\0');
    // The 'Y' field has no getter here, so its four bytes are compared directly at the field's
    // offset.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + f[10].Offset), 4), want);
  } else {
    EXPECT_TRUE(IsBlank(f[10], rec));
  }
}

// Writes the rows with pxlib (keyed on Id when KEYED; rows then go in key order).
void WriteWithPxlib(const std::string& path, bool keyed, std::vector<Row> rows) {
  Boot();
  // pxlib stores records in the order they are put, so for a keyed table the rows are sorted
  // first: 1, 2, 3, 7, -4 become -4, 1, 2, 3, 7.
  if (keyed) std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return *a.id < *b.id; });
  pxdoc_t* doc = PX_new();
  const auto& specs = Specs();
  // The field array comes from the document's own allocator, as do the duplicated names below.
  auto* pf = static_cast<pxfield_t*>(doc->malloc(doc, specs.size() * sizeof(pxfield_t), "test"));
  for (size_t i = 0; i < specs.size(); ++i) {
    pf[i].px_fname = PX_strdup(doc, specs[i].Name.c_str());
    // The type letter is dereferenced unchecked, so every letter in Specs() must map to a pxlib
    // type.
    pf[i].px_ftype = static_cast<char>(*TypeFromLetter(specs[i].Type));
    const char t = specs[i].Type;
    // pxlib takes the length in the record, and a BCD's decimals apart.
    pf[i].px_flen = t == 'A' || t == 'Y' ? specs[i].Size
                    : t == 'S'           ? 2
                    : t == 'L'           ? 1
                    : t == '#'           ? 17
                    : t == '$' || t == 'N' || t == '@' ? 8 : 4;
    // Letters not named above ('I', 'D', 'T') fall through to 4 bytes. The lengths give offsets
    // such as Name at 4, Money at 30 and Dec at 59.
    pf[i].px_fdc = t == '#' ? specs[i].Size : 0;
  }
  FILE* fp = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(PX_create_fp(doc, pf, static_cast<int>(specs.size()), fp,
                         keyed ? pxfFileTypIndexDB : pxfFileTypNonIndexDB), 0);
  // Only a keyed table declares one primary key field; the index file itself is written after all
  // records.
  if (keyed) PX_set_value(doc, "numprimkeys", 1);
  PX_set_value(doc, "codepage", 1252);
  PX_set_parameter(doc, "tablename", "pxlibtab");
  const int rs = PX_get_recordsize(doc);
  std::vector<char> buf(rs);
  for (const Row& r : rows) {
    // The buffer is zeroed for each row, so an absent value stays all zero bytes, which is how
    // blanks are recognized elsewhere in this file.
    std::fill(buf.begin(), buf.end(), 0);
    // A field's offset is the sum of the lengths before it: at(4) is buf + 4 + 20 + 4 + 2 = buf +
    // 30.
    auto at = [&](int i) {
      int o = 0;
      for (int k = 0; k < i; ++k) o += pf[k].px_flen;
      return buf.data() + o;
    };
    if (r.id) PX_put_data_long(doc, at(0), 4, *r.id);
    // The name's cp1252 bytes are copied unconverted, and the rest of the 20 bytes stays zero.
    if (r.name) std::memcpy(at(1), r.name->data(), r.name->size());  // raw code-page bytes
    if (r.day) PX_put_data_long(doc, at(2), 4, *r.day);
    if (r.shrt) PX_put_data_short(doc, at(3), 2, static_cast<short>(*r.shrt));
    if (r.money) PX_put_data_double(doc, at(4), 8, *r.money);
    if (r.number) PX_put_data_double(doc, at(5), 8, *r.number);
    if (r.logical) PX_put_data_byte(doc, at(6), 1, *r.logical ? 1 : 0);
    if (r.timeMs) PX_put_data_long(doc, at(7), 4, *r.timeMs);
    if (r.stampMs) PX_put_data_double(doc, at(8), 8, *r.stampMs);
    // const_cast is needed because PX_put_data_bcd takes a non-const char*. The 2 is the number of
    // decimals.
    if (r.bcd) PX_put_data_bcd(doc, at(9), 2, const_cast<char*>(r.bcd->c_str()));
    if (r.bytes) std::memcpy(at(10), r.bytes->data(), r.bytes->size());
    ASSERT_GE(PX_put_record(doc, buf.data()), 0);
  }
  if (keyed) {
    // Replaces the last two characters, so "PXLIB.DB" gives "PXLIB.PX". The path must end in "DB".
    const std::string pxPath = path.substr(0, path.size() - 2) + "PX";
    pxdoc_t* idx = PX_new();
    FILE* ip = std::fopen(pxPath.c_str(), "w+b");
    ASSERT_NE(ip, nullptr);
    auto* kf = static_cast<pxfield_t*>(idx->malloc(idx, sizeof(pxfield_t), "test"));
    // The index document gets a copy of the Id field, with its name duplicated into that
    // document's own allocator.
    kf[0] = pf[0];
    kf[0].px_fname = PX_strdup(idx, pf[0].px_fname);
    ASSERT_EQ(PX_create_fp(idx, kf, 1, ip, pxfFileTypPrimIndex), 0);
    ASSERT_EQ(PX_write_primary_index(doc, idx), 0) << "pxlib could not index";
    PX_close(idx);
    PX_delete(idx);
    std::fclose(ip);
  }
  PX_close(doc);
  PX_delete(doc);
  std::fclose(fp);
}

// A table opened by pxlib; with PXPATH, pxlib finds records through that
// primary index.
struct PxlibTable {
  // Null when the file cannot be opened or pxlib refuses it, so each test checks it before use.
  pxdoc_t* doc = nullptr;
  pxdoc_t* index = nullptr;
  FILE* fp = nullptr;
  FILE* ip = nullptr;
  // True only when the file opens and pxlib reads the index and attaches it to doc. The && chain
  // stops at the first failing step, and the flag stays false when no index path is given.
  bool indexed = false;
  explicit PxlibTable(const std::string& path, const std::string& pxPath = "") {
    Boot();
    doc = PX_new();
    fp = std::fopen(path.c_str(), "rb");
    // The document is deleted and nulled here so the destructor skips it. A file that did open is
    // still closed there.
    if (!fp || PX_open_fp(doc, fp) < 0) {
      PX_delete(doc);
      doc = nullptr;
      return;
    }
    if (pxPath.empty()) return;
    index = PX_new();
    ip = std::fopen(pxPath.c_str(), "rb");
    indexed = ip && PX_open_fp(index, ip) == 0 && PX_read_primary_index(index) == 0 &&
              PX_add_primary_index(doc, index) == 0;
  }
  // The documents are closed before the FILE streams they were opened on.
  ~PxlibTable() {
    if (doc) {
      PX_close(doc);
      PX_delete(doc);
    }
    if (index) {
      PX_close(index);
      PX_delete(index);
    }
    if (fp) std::fclose(fp);
    if (ip) std::fclose(ip);
  }
};

// Blank fields are all zero bytes, so blanks are detected by looking at the bytes rather than
// through pxlib's decoders.
bool AllZero(const char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// Reads one record with pxlib's own decoders and compares it with ROW.
void ExpectPxlibRow(pxdoc_t* doc, int recno, const Row& r) {
  const int rs = PX_get_recordsize(doc);
  std::vector<char> buf(rs);
  ASSERT_NE(PX_get_record(doc, recno, buf.data()), nullptr);
  pxfield_t* pf = PX_get_fields(doc);
  // Offsets come from pxlib's own field lengths as read from the file, not from Specs().
  std::vector<char*> at;
  int o = 0;
  for (int i = 0; i < PX_get_num_fields(doc); ++i) {
    at.push_back(buf.data() + o);
    o += pf[i].px_flen;
  }
  auto longOf = [&](int i) -> std::optional<int> {  // pxlib misreads blanks: look at the bytes
    if (AllZero(at[i], 4)) return std::nullopt;
    long v = 0;
    PX_get_data_long(doc, at[i], 4, &v);
    return static_cast<int>(v);
  };
  auto dblOf = [&](int i) -> std::optional<double> {
    if (AllZero(at[i], 8)) return std::nullopt;
    double v = 0;
    PX_get_data_double(doc, at[i], 8, &v);
    return v;
  };
  EXPECT_EQ(longOf(0), r.id);
  if (r.name) {
    char* s = nullptr;
    // pxlib allocates the decoded string, and it is freed through the document's allocator.
    ASSERT_GT(PX_get_data_alpha(doc, at[1], pf[1].px_flen, &s), 0);
    EXPECT_EQ(std::string(s), *r.name);
    doc->free(doc, s);
  } else {
    EXPECT_TRUE(AllZero(at[1], pf[1].px_flen));
  }
  EXPECT_EQ(longOf(2), r.day);
  if (r.shrt) {
    short v = 0;
    ASSERT_GT(PX_get_data_short(doc, at[3], 2, &v), 0);
    EXPECT_EQ(v, *r.shrt);
  } else {
    EXPECT_TRUE(AllZero(at[3], 2));
  }
  EXPECT_EQ(dblOf(4), r.money);
  EXPECT_EQ(dblOf(5), r.number);
  if (r.logical) {
    char v = 0;
    ASSERT_GT(PX_get_data_byte(doc, at[6], 1, &v), 0);
    EXPECT_EQ(v != 0, *r.logical);
  } else {
    // A blank logical is a zero first byte.
    EXPECT_EQ(at[6][0], 0);
  }
  EXPECT_EQ(longOf(7), r.timeMs);
  EXPECT_EQ(dblOf(8), r.stampMs);
  if (r.bcd) {
    char* s = nullptr;
    ASSERT_GT(PX_get_data_bcd(doc, reinterpret_cast<unsigned char*>(at[9]), 2, &s), 0);
    // Compared as numbers rather than text, so differences in how pxlib writes the digits do not
    // matter.
    EXPECT_DOUBLE_EQ(std::stod(s), std::stod(*r.bcd));
    doc->free(doc, s);
  } else {
    EXPECT_EQ(at[9][0], 0);
  }
  // A blank 'Y' field is expected as four zero bytes.
  std::string want = r.bytes.value_or("");
  want.resize(4, '\0');
  EXPECT_EQ(std::string(at[10], 4), want);
}

// The engine-side counterpart of the writer above: it starts from a zeroed record and sets only
// the present values, so absent ones stay blank.
std::vector<uint8_t> EncodeRow(const TableInfo& info, const Row& r) {
  std::vector<uint8_t> rec(info.RecordSize, 0);
  const auto& f = info.Fields;
  if (r.id) SetInt(f[0], rec.data(), *r.id);
  if (r.name) SetAlphaRaw(f[1], rec.data(), *r.name);
  if (r.day) SetInt(f[2], rec.data(), *r.day);
  if (r.shrt) SetInt(f[3], rec.data(), *r.shrt);
  if (r.money) SetDouble(f[4], rec.data(), *r.money);
  if (r.number) SetDouble(f[5], rec.data(), *r.number);
  if (r.logical) SetLogical(f[6], rec.data(), *r.logical);
  if (r.timeMs) SetInt(f[7], rec.data(), *r.timeMs);
  if (r.stampMs) SetDouble(f[8], rec.data(), *r.stampMs);
  if (r.bcd) SetBCD(f[9], rec.data(), *r.bcd);
  if (r.bytes) SetBytes(f[10], rec.data(), *r.bytes);
  return rec;
}

}  // namespace

TEST(PxPxlib, TablesWrittenByPxlibReadBackInTheEngine) {
  for (bool keyed : {false, true}) {
    SCOPED_TRACE(keyed ? "keyed" : "unkeyed");
    pxtest::TempDir dir;
    const std::string path = dir.File("PXLIB.DB");
    WriteWithPxlib(path, keyed, Rows());
    auto t = Table::Open(path);
    EXPECT_EQ(t->Info().Keyed, keyed);
    EXPECT_EQ(t->Info().RecordCount, Rows().size());
    std::vector<Row> want = Rows();
    if (keyed) std::sort(want.begin(), want.end(), [](const Row& a, const Row& b) { return *a.id < *b.id; });
    auto recs = pxtest::AllRecords(*t);
    ASSERT_EQ(recs.size(), want.size());
    for (size_t i = 0; i < recs.size(); ++i) {
      SCOPED_TRACE("record " + std::to_string(i));
      ExpectRowMatches(*t, recs[i].data(), want[i]);
    }
    // The row with id 2 holds cp1252 0xE9 bytes. It is second in file order but third after
    // sorting (-4, 1, 2, ...).
    EXPECT_EQ(t->GetString(recs[keyed ? 2 : 1].data(), 1), "\xC3\xA9t\xC3\xA9");  // cp1252 -> UTF-8
  }
}

TEST(PxPxlib, TablesTheEngineCreatesInsertsAndEditsReadBackInPxlib) {
  for (int version : {0x0B, 0x0C}) {  // 4.x holds none of the newer types: checked apart
    SCOPED_TRACE("version " + std::to_string(version));
    pxtest::TempDir dir;
    const std::string path = dir.File("OURS.DB");
    CreateOptions o;
    o.KeyFields = 1;
    o.VersionId = version;
    o.BlockSize = 1024;  // small blocks: the inserts below split some
    CreateTable(path, Specs(), o);
    std::vector<Row> rows;
    {
      auto t = Table::Open(path);
      // Many rows in a scrambled key order, then the rows of the table above.
      for (int i = 0; i < 120; ++i) {
        Row r;
        // 37 and 120 share no factor, so ids 1000 to 1119 each occur once in scrambled order:
        // 1000, 1037, 1074, 1111, 1028, ...
        r.id = 1000 + (i * 37) % 120;
        r.name = "n" + std::to_string(*r.id);
        r.number = *r.id * 0.25;
        rows.push_back(r);
      }
      // These ids (-4 to 7) cannot collide with the 1000s above.
      for (const Row& r : Rows()) rows.push_back(r);
      for (const Row& r : rows) t->InsertRecord(EncodeRow(t->Info(), r).data());
      // An in-place edit of a non-key field.
      Cursor c(*t);
      // First() lands on the lowest key, -4. That is why rows.front() gets the edited value after
      // the sort.
      ASSERT_TRUE(c.First());
      std::vector<uint8_t> before(c.Data(), c.Data() + t->Info().RecordSize), after = before;
      SetDouble(t->Info().Fields[5], after.data(), 42.5);
      t->UpdateRecord(c.Pos(), before.data(), after.data());
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return *a.id < *b.id; });
    rows.front().number = 42.5;
    // Either way, record i is expected to be the i-th row in key order.
    for (bool viaIndex : {false, true}) {
      SCOPED_TRACE(viaIndex ? "through our primary index" : "through the block chain");
      PxlibTable px(path, viaIndex ? dir.File("OURS.PX") : "");
      ASSERT_NE(px.doc, nullptr);
      EXPECT_EQ(px.indexed, viaIndex);
      ASSERT_EQ(PX_get_num_records(px.doc), static_cast<int>(rows.size()));
      for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        ExpectPxlibRow(px.doc, static_cast<int>(i), rows[i]);
      }
    }
  }
}

TEST(PxPxlib, VersionFourTablesHoldOnlyTheOlderTypes) {
  pxtest::TempDir dir;
  const std::string path = dir.File("V4.DB");
  CreateOptions o;
  o.VersionId = 0x09;
  EXPECT_THROW(CreateTable(path, Specs(), o), EngineError);  // I, L, T, @, #, Y need 5.x
  // A refused create must leave no file behind.
  EXPECT_FALSE(pxtest::Exists(path));
  CreateTable(path, {{"Name", 'A', 10}, {"Day", 'D', 0}, {"Qty", 'N', 0}, {"Small", 'S', 0}}, o);
  {
    TableBuilder b(dir.File("V4B.DB"), {{"Name", 'A', 10}, {"Day", 'D', 0}, {"Qty", 'N', 0}}, o);
    auto rec = b.NewRecord();
    b.SetString(rec.data(), 0, "abc");
    SetInt(b.Info().Fields[1], rec.data(), 0);
    SetDouble(b.Info().Fields[2], rec.data(), -3.25);
    b.Add(rec.data());
    b.Finish();
  }
  PxlibTable px(dir.File("V4B.DB"));
  ASSERT_NE(px.doc, nullptr);
  EXPECT_EQ(px.doc->px_head->px_fileversion, 40);
  ASSERT_EQ(PX_get_num_records(px.doc), 1);
  std::vector<char> buf(PX_get_recordsize(px.doc));
  ASSERT_NE(PX_get_record(px.doc, 0, buf.data()), nullptr);
  double q = 0;
  // Name A10 takes bytes 0-9 and Day 4 bytes, so Qty starts at 10 + 4 = 14.
  PX_get_data_double(px.doc, buf.data() + 14, 8, &q);
  EXPECT_EQ(q, -3.25);
  // A non-blank day 0 is stored as 80 00 00 00, not all zeros, which would read as blank.
  EXPECT_EQ(std::memcmp(buf.data() + 10, "\x80\x00\x00\x00", 4), 0);  // stored day 0
}

// Key edits that move records, and a table with maintained secondary
// indexes: pxlib reads the table through its .PX, and the index files as the
// data files they are.
TEST(PxPxlib, MovedKeysAndSecondaryIndexesReadBackInPxlib) {
  pxtest::TempDir dir;
  const std::string path = dir.File("M.DB");
  CreateOptions o;
  o.KeyFields = 1;
  o.BlockSize = 1024;
  o.CodePage = 1252;
  {
    TableBuilder b(path, {{"Id", 'I', 0}, {"Name", 'A', 30}}, o);
    for (int i = 1; i <= 150; ++i) {
      auto rec = b.NewRecord();
      SetInt(b.Info().Fields[0], rec.data(), i * 10);
      // 151 is prime, so i*37 % 151 gives distinct values 1 to 150 (i=1 gives N37, i=5 gives N34).
      // Distinct names keep the strict order check below meaningful.
      b.SetString(rec.data(), 1, "N" + std::to_string(i * 37 % 151));
      b.Add(rec.data());
    }
    b.Finish();
  }
  CreateSecondaryIndex(path, {{"Name"}, "", true});
  auto t = Table::Open(path);
  const auto& f = t->Info().Fields;
  // Moves within a block, to the front (a split), to the end; then inserts.
  for (auto [from, to] : std::vector<std::pair<int, int>>{{30, 55}, {700, 1}, {20, 99999}, {1200, 345}}) {
    std::vector<uint8_t> key(t->Info().RecordSize, 0);
    SetInt(f[0], key.data(), from);
    // Each source key exists, so the FindKey result is dereferenced unchecked.
    const RecordPos pos = *t->FindKey(key.data());
    Cursor c(*t);
    ASSERT_TRUE(c.GoTo(pos));
    std::vector<uint8_t> before(c.Data(), c.Data() + t->Info().RecordSize), after = before;
    SetInt(f[0], after.data(), to);
    t->UpdateRecord(pos, before.data(), after.data());
  }
  std::vector<uint8_t> rec(t->Info().RecordSize, 0);
  // These ids are neither multiples of 10 nor targets of the moves above, so each insert is a new
  // key.
  for (int id : {2, 4, 6, 8, 12, 14, 16, 18}) {
    SetInt(f[0], rec.data(), id);
    t->SetString(rec.data(), 1, "Z" + std::to_string(id));
    t->InsertRecord(rec.data());
  }
  const auto mine = pxtest::AllRecords(*t);

  PxlibTable px(path, dir.File("M.PX"));
  ASSERT_NE(px.doc, nullptr);
  EXPECT_TRUE(px.indexed) << "pxlib does not take the primary index";
  ASSERT_EQ(PX_get_num_records(px.doc), static_cast<int>(mine.size()));
  std::vector<char> buf(PX_get_recordsize(px.doc));
  for (size_t i = 0; i < mine.size(); ++i) {
    ASSERT_NE(PX_get_record(px.doc, static_cast<int>(i), buf.data()), nullptr);
    // Compares raw bytes, which holds only if both read the same record layout in the same key
    // order.
    EXPECT_EQ(std::memcmp(buf.data(), mine[i].data(), mine[i].size()), 0) << "record " << i;
  }

  // The .X: one record per row, the name, the key and the row's block, in name order.
  PxlibTable x(dir.File("M.X02"));
  ASSERT_NE(x.doc, nullptr) << "pxlib cannot open the .X file";
  ASSERT_EQ(PX_get_num_records(x.doc), static_cast<int>(mine.size()));
  ASSERT_EQ(PX_get_num_fields(x.doc), 3);
  std::vector<char> xb(PX_get_recordsize(x.doc));
  std::string prevName;
  for (int i = 0; i < PX_get_num_records(x.doc); ++i) {
    ASSERT_NE(PX_get_record(x.doc, i, xb.data()), nullptr);
    char* name = nullptr;
    // The .X record is Name (30 bytes), then Id at 30 and the block number at 34.
    PX_get_data_alpha(x.doc, xb.data(), 30, &name);
    long id = 0;
    ASSERT_GT(PX_get_data_long(x.doc, xb.data() + 30, 4, &id), 0);
    short blk = 0;
    ASSERT_GT(PX_get_data_short(x.doc, xb.data() + 34, 2, &blk), 0);
    std::vector<uint8_t> key(t->Info().RecordSize, 0);
    SetInt(f[0], key.data(), static_cast<int32_t>(id));
    const auto pos = t->FindKey(key.data());
    ASSERT_TRUE(pos) << id;
    EXPECT_EQ(blk, pos->Block) << id;
    const std::string n = name ? name : "";
    // Strictly increasing, and prevName starts empty, so the first name must not be empty either.
    EXPECT_LT(prevName, n);
    prevName = n;
    if (name) x.doc->free(x.doc, name);
  }
}

// A table and primary index pxlib wrote take inserts from the engine: the
// .PX keeps the header pxlib gave it (its block size included) and pxlib
// finds every record through it.
TEST(PxPxlib, InsertsIntoATablePxlibWroteReadBackThroughItsIndex) {
  pxtest::TempDir dir;
  const std::string path = dir.File("PXLIB.DB");
  WriteWithPxlib(path, true, Rows());
  const auto px0 = pxtest::ReadBytes(dir.File("PXLIB.PX"));
  std::vector<Row> rows = Rows();
  {
    auto t = Table::Open(path);
    // Adds 130 ids (10, 13, ..., 397), all above the existing ids, making 135 rows.
    for (int id = 10; id < 400; id += 3) {
      Row r;
      r.id = id;
      r.name = "r" + std::to_string(id);
      rows.push_back(r);
      t->InsertRecord(EncodeRow(t->Info(), r).data());
    }
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return *a.id < *b.id; });
  const auto px1 = pxtest::ReadBytes(dir.File("PXLIB.PX"));
  EXPECT_EQ(px1[0x05], px0[0x05]);  // its block size
  // Two more header bytes that must come through the inserts unchanged.
  EXPECT_EQ(px1[0x12], px0[0x12]);
  EXPECT_EQ(px1[0x2C], px0[0x2C]);
  PxlibTable px(path, dir.File("PXLIB.PX"));
  ASSERT_NE(px.doc, nullptr);
  EXPECT_TRUE(px.indexed) << "pxlib does not take the primary index";
  ASSERT_EQ(PX_get_num_records(px.doc), static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    ExpectPxlibRow(px.doc, static_cast<int>(i), rows[i]);
  }
}
