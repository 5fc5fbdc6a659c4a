// Writes of the storage engine: in-place edits change exactly the edited
// fields' bytes; inserts keep key order and a primary index that matches the
// data blocks; refused changes leave every file as it was.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "platform/db/paradox/pxheader.h"
#include "platform/db/paradox/pxindex.h"
#include "platform/db/paradox/pxtable.h"
#include "tests/db/px_indexcheck.h"
#include "tests/db/px_testutil.h"

using namespace paradox;
namespace off = paradox::detail::off;

namespace {

uint16_t LE16(const std::vector<uint8_t>& b, size_t o) { return static_cast<uint16_t>(b[o] | (b[o + 1] << 8)); }
int S16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(((p[0] << 8) | p[1]) ^ 0x8000)); }

// Checks a primary index against its table from the raw bytes of both files:
// every leaf entry names a data block in chain order with that block's first
// key and record count, and every upper entry sums and heads its child.
void ExpectIndexMatchesTable(const std::string& dbPath, const std::string& pxPath, int keyLen) {
  const auto db = pxtest::ReadBytes(dbPath);
  const auto px = pxtest::ReadBytes(pxPath);
  ASSERT_GE(db.size(), static_cast<size_t>(off::kExtensionEnd));
  ASSERT_GE(px.size(), detail::kFixedHeader);
  const int rs = LE16(db, off::kRecordSize), dbHs = LE16(db, off::kHeaderSize), dbBs = db[off::kBlockKiB] * 1024;
  // Data blocks in chain order: (block, first key, count).
  struct Blk { int block; std::vector<uint8_t> key; int count; };
  std::vector<Blk> chain;
  for (int b = LE16(db, off::kFirstBlock), guard = 0; b != 0 && guard < 70000; ++guard) {
    const size_t at = dbHs + static_cast<size_t>(b - 1) * dbBs;
    const int add = static_cast<int16_t>(LE16(db, at + 4));
    const int n = add < 0 ? 0 : add / rs + 1;
    if (n > 0) chain.push_back({b, std::vector<uint8_t>(&db[at + 6], &db[at + 6] + keyLen), n});
    b = LE16(db, at);
  }
  const int pxHs = LE16(px, off::kHeaderSize), pxBs = px[off::kBlockKiB] * 1024, es = LE16(px, off::kRecordSize);
  ASSERT_EQ(es, keyLen + 6);
  const int root = LE16(px, off::kIndexRoot), levels = px[off::kIndexLevels];
  if (chain.empty()) {
    EXPECT_EQ(levels, 0);
    return;
  }
  ASSERT_GE(levels, 1);
  size_t leafAt = 0;
  uint32_t entries = 0;
  // Returns the record count below PX block B at level LV; checks its first key.
  std::function<int(int, int, const uint8_t*)> walk = [&](int b, int lv, const uint8_t* firstKey) -> int {
    const size_t at = pxHs + static_cast<size_t>(b - 1) * pxBs;
    EXPECT_LE(at + pxBs, px.size() + pxBs);  // the block lies in the file
    const int add = static_cast<int16_t>(LE16(px, at + 4));
    const int n = add / es + 1;
    entries += n;
    int sum = 0;
    for (int i = 0; i < n; ++i) {
      const uint8_t* e = &px[at + 6 + static_cast<size_t>(i) * es];
      if (i == 0 && firstKey) {
        EXPECT_EQ(std::memcmp(e, firstKey, keyLen), 0);
      }
      const int target = S16(e + keyLen), count = S16(e + keyLen + 2);
      EXPECT_EQ(S16(e + keyLen + 4), 0);
      if (lv == 1) {
        EXPECT_LT(leafAt, chain.size());
        if (leafAt >= chain.size()) return sum;
        EXPECT_EQ(target, chain[leafAt].block);
        EXPECT_EQ(count, chain[leafAt].count);
        EXPECT_EQ(std::vector<uint8_t>(e, e + keyLen), chain[leafAt].key);
        ++leafAt;
        sum += count;
      } else {
        const int below = walk(target, lv - 1, e);
        EXPECT_EQ(static_cast<uint16_t>(count), static_cast<uint16_t>(below));
        sum += below;
      }
    }
    return sum;
  };
  int total = walk(root, levels, nullptr);
  EXPECT_EQ(leafAt, chain.size());
  int records = 0;
  for (const auto& c : chain) records += c.count;
  EXPECT_EQ(total, records);
  EXPECT_EQ(entries, static_cast<uint32_t>(px[6] | px[7] << 8 | px[8] << 16 | px[9] << 24));
}

const std::vector<FieldSpec> kShape = {{"Id", 'I', 0},      {"TipLinie", 'A', 3}, {"NrCertif", 'A', 1},
                                       {"Cant", 'N', 0},    {"TG", 'D', 0},       {"Nota", 'M', 15}};

std::vector<uint8_t> MakeRow(TableBuilder& b, int id) {
  auto rec = b.NewRecord();
  const auto& f = b.Info().Fields;
  SetInt(f[0], rec.data(), id);
  b.SetString(rec.data(), 1, id % 3 ? "G1" : "X");
  SetDouble(f[3], rec.data(), id % 2 ? -id : id);
  if (id % 5) SetInt(f[4], rec.data(), id % 4 ? 0 : 730000 + id);
  std::string memo(static_cast<size_t>(id % 40), static_cast<char>('a' + id % 26));
  b.SetBlob(rec.data(), 5, memo);
  return rec;
}

void Build(const std::string& path, int n, int blockSize = 2048) {
  CreateOptions o;
  o.KeyFields = 1;
  o.BlockSize = blockSize;
  TableBuilder b(path, kShape, o);
  for (int i = 1; i <= n; ++i) {
    auto rec = MakeRow(b, i * 10);
    b.Add(rec.data());
  }
  b.Finish();
}

// An empty table at PATH with 1 KiB blocks, so that a few records fill
// several; unkeyed unless KEYS is given.
void CreateSmallBlocks(const std::string& path, const std::vector<FieldSpec>& fields, int keys = 0) {
  CreateOptions o;
  o.KeyFields = keys;
  o.BlockSize = 1024;
  CreateTable(path, fields, o);
}

}  // namespace

TEST(PxWrite, EditsOfNonKeyFieldsChangeExactlyThoseBytes) {
  pxtest::TempDir dir;
  const std::string path = dir.File("INTRARI1.DB");
  Build(path, 600);
  const auto db0 = pxtest::ReadBytes(path), px0 = pxtest::ReadBytes(dir.File("INTRARI1.PX")),
             mb0 = pxtest::ReadBytes(dir.File("INTRARI1.MB"));
  ASSERT_GT(mb0.size(), 4096u);
  std::vector<bool> allowed(db0.size(), false);
  int edits = 0;
  {
    auto t = Table::Open(path);
    const TableInfo& info = t->Info();
    const auto& f = info.Fields;
    Cursor c(*t);
    for (bool ok = c.First(); ok; ok = c.Next()) {
      const uint8_t* rec = c.Data();
      std::vector<uint8_t> before(rec, rec + info.RecordSize), after = before;
      bool tg = GetInt(f[4], rec) == 0;  // a stored day 0 becomes 30 December 1899
      bool sign = (GetAlphaRaw(f[1], rec).substr(0, 1) == "G") && GetAlphaRaw(f[2], rec).empty();
      if (!tg && !sign) continue;
      if (tg) SetInt(f[4], after.data(), kDateTimeDelta);
      if (sign) t->SetString(after.data(), 2, *GetDouble(f[3], rec) >= 0 ? "+" : "-");
      const RecordPos p = c.Pos();
      t->LockRecord(p);
      t->UpdateRecord(p, before.data(), after.data());
      t->UnlockRecord(p);
      const size_t at = info.HeaderSize + static_cast<size_t>(p.Block - 1) * info.BlockSize + 6 +
                        static_cast<size_t>(p.Slot) * info.RecordSize;
      for (int k : {2, 4}) {
        if ((k == 4 && tg) || (k == 2 && sign)) {
          for (int i = 0; i < f[k].Length; ++i) allowed[at + f[k].Offset + i] = true;
        }
      }
      ++edits;
    }
  }
  ASSERT_GT(edits, 100);
  const auto db1 = pxtest::ReadBytes(path);
  ASSERT_EQ(db1.size(), db0.size());
  size_t changed = 0;
  for (size_t i = 0; i < db0.size(); ++i)
    if (db0[i] != db1[i]) {
      ++changed;
      EXPECT_TRUE(allowed[i]) << "byte " << i << " changed outside the edited fields";
    }
  EXPECT_GT(changed, 0u);
  EXPECT_EQ(pxtest::ReadBytes(dir.File("INTRARI1.PX")), px0);
  EXPECT_EQ(pxtest::ReadBytes(dir.File("INTRARI1.MB")), mb0);
  // Read back: every day 0 is gone, every G line has its sign, memos intact.
  auto t = Table::Open(path);
  Cursor c(*t);
  for (bool ok = c.First(); ok; ok = c.Next()) {
    const auto& f = t->Info().Fields;
    EXPECT_NE(GetInt(f[4], c.Data()), 0);
    const int id = *GetInt(f[0], c.Data());
    EXPECT_EQ(t->MemoText(c.Data(), 5), std::string(static_cast<size_t>(id % 40), static_cast<char>('a' + id % 26)));
    if (id % 3) {
      EXPECT_EQ(t->GetString(c.Data(), 2), id % 2 ? "-" : "+");
    }
  }
}

TEST(PxWrite, RefusedEditsWriteNothing) {
  pxtest::TempDir dir;
  const std::string path = dir.File("T.DB");
  Build(path, 50);
  const auto db0 = pxtest::ReadBytes(path);
  auto t = Table::Open(path);
  Cursor c(*t);
  ASSERT_TRUE(c.GoToSeqNo(8));
  const auto& f = t->Info().Fields;
  const int32_t otherKey = *GetInt(f[0], c.Data());
  ASSERT_TRUE(c.GoToSeqNo(7));
  std::vector<uint8_t> before(c.Data(), c.Data() + t->Info().RecordSize);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&, std::vector<uint8_t>&)> change;
    uint16_t code;
  } cases[] = {
      {"key field to a key that exists", [&](auto&, auto& a) { SetInt(f[0], a.data(), otherKey); },
       code::kKeyViolation},
      {"blob field", [&](auto&, auto& a) { SetBlank(f[5], a.data()); }, code::kNotSupported},
      {"record changed meanwhile",
       [&](auto& b, auto& a) {
         SetDouble(f[3], b.data(), 12345.0);  // not what the file holds
         SetDouble(f[3], a.data(), 1.0);
       },
       code::kRecordNotFound},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> b = before, a = before;
    k.change(b, a);
    try {
      t->UpdateRecord(c.Pos(), b.data(), a.data());
      ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.Code(), k.code) << e.Message;
      EXPECT_NE(e.Message.find(path), std::string::npos) << e.Message;
    }
  }
  EXPECT_EQ(pxtest::ReadBytes(path), db0);
}

TEST(PxWrite, KeyedInsertsKeepKeyOrderAndAValidPrimaryIndex) {
  pxtest::TempDir dir;
  const std::string path = dir.File("K.DB");
  CreateSmallBlocks(path, {{"Grp", 'A', 4}, {"Nr", 'S', 0}, {"Val", 'N', 0}, {"Txt", 'A', 60}}, 2);  // key (Grp, Nr)
  std::vector<std::pair<std::string, int>> keys;
  for (const char* g : {"B", "A", "C", "AA"})
    for (int n = -40; n < 60; ++n) keys.emplace_back(g, n * 7 % 101);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::mt19937 rng(7);
  std::shuffle(keys.begin(), keys.end(), rng);
  {
    auto t = Table::Open(path);
    std::vector<uint8_t> rec(t->Info().RecordSize);
    const auto& f = t->Info().Fields;
    for (size_t i = 0; i < keys.size(); ++i) {
      std::fill(rec.begin(), rec.end(), 0);
      t->SetString(rec.data(), 0, keys[i].first);
      SetInt(f[1], rec.data(), keys[i].second);
      SetDouble(f[2], rec.data(), static_cast<double>(i));
      t->SetString(rec.data(), 3, "row " + std::to_string(i));
      const RecordPos p = t->InsertRecord(rec.data());
      Cursor c(*t);
      ASSERT_TRUE(c.GoTo(p));
      ASSERT_EQ(std::memcmp(c.Data(), rec.data(), rec.size()), 0) << "insert " << i << " is not where it says";
      if (i % 97 == 0) ExpectIndexMatchesTable(path, dir.File("K.PX"), 6);
    }
  }
  ExpectIndexMatchesTable(path, dir.File("K.PX"), 6);
  auto t = Table::Open(path);  // a fresh open sees every row once, in key order
  EXPECT_EQ(t->Info().RecordCount, keys.size());
  EXPECT_GT(t->Info().UsedBlocks, 20);
  auto recs = pxtest::AllRecords(*t);
  ASSERT_EQ(recs.size(), keys.size());
  std::sort(keys.begin(), keys.end(), [](auto& a, auto& b) {
    // raw byte order of the stored key: text, then the short's sign-flipped bytes
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  for (size_t i = 0; i < recs.size(); ++i) {
    EXPECT_EQ(t->GetString(recs[i].data(), 0), keys[i].first);
    EXPECT_EQ(GetInt(t->Info().Fields[1], recs[i].data()), keys[i].second);
    if (i) {
      EXPECT_LT(t->CompareKeys(recs[i - 1].data(), recs[i].data()), 0);
    }
  }
  // Find by key lands on the row.
  std::vector<uint8_t> key(t->Info().RecordSize, 0);
  const auto& wanted = keys[keys.size() / 2];
  t->SetString(key.data(), 0, wanted.first);
  SetInt(t->Info().Fields[1], key.data(), wanted.second);
  auto at = t->FindKey(key.data());
  ASSERT_TRUE(at.has_value());
  Cursor c(*t);
  ASSERT_TRUE(c.GoTo(*at));
  EXPECT_EQ(t->CompareKeys(c.Data(), key.data()), 0);
  ASSERT_TRUE(c.GoToSeqNo(at->SeqNo));
  EXPECT_EQ(t->CompareKeys(c.Data(), key.data()), 0);
  SetInt(t->Info().Fields[1], key.data(), 1000);
  EXPECT_FALSE(t->FindKey(key.data()).has_value());
}

// A cursor's record numbers are right or not known (0), never wrong: from
// the place an insert returns (a split before it, one in it, the end of an
// unkeyed table) and from a place given without its number, forwards and
// backwards across blocks.
TEST(PxWrite, RecordNumbersFromAPlaceAreRightOrNotKnown) {
  struct Case {
    const char* name;
    bool keyed;
    int insertId;  // the record inserted after ids 10, 20, ... 400
    bool dropNumber;  // the cursor goes to the insert's place without its number
  };
  const Case cases[] = {
      {"insert into the first block", true, 15, false},
      {"insert into a middle block", true, 205, false},
      {"insert at the end", true, 405, false},
      {"unkeyed insert", false, 405, false},
      {"a place without its number", true, 205, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    pxtest::TempDir dir;
    const std::string path = dir.File("S.DB");
    CreateOptions o;
    o.KeyFields = k.keyed ? 1 : 0;
    o.BlockSize = 1024;
    CreateTable(path, {{"Id", 'I', 0}, {"Txt", 'A', 96}}, o);
    auto t = Table::Open(path);
    std::vector<uint8_t> rec(t->Info().RecordSize, 0);
    for (int i = 1; i <= 40; ++i) {
      SetInt(t->Info().Fields[0], rec.data(), i * 10);
      t->InsertRecord(rec.data());
    }
    SetInt(t->Info().Fields[0], rec.data(), k.insertId);
    RecordPos at = t->InsertRecord(rec.data());
    std::vector<int> order;  // ids by record number
    for (const auto& r : pxtest::AllRecords(*t)) order.push_back(*GetInt(t->Info().Fields[0], r.data()));
    const auto place = std::find(order.begin(), order.end(), k.insertId) - order.begin();
    if (k.dropNumber)
      at.SeqNo = 0;
    else
      EXPECT_EQ(at.SeqNo, static_cast<uint32_t>(place + 1));
    for (bool forwards : {true, false}) {
      Cursor c(*t);
      ASSERT_TRUE(c.GoTo(at));
      for (int step = 0; step < 15; ++step) {
        const int id = *GetInt(t->Info().Fields[0], c.Data());
        const uint32_t n = c.Pos().SeqNo;
        if (n != 0 || !k.dropNumber) {
          EXPECT_EQ(n, static_cast<uint32_t>(std::find(order.begin(), order.end(), id) - order.begin() + 1))
              << "Id " << id << (forwards ? " forwards" : " backwards");
        }
        if (!(forwards ? c.Next() : c.Prior())) break;
      }
    }
  }
}

// The first insert into an empty table gives the file its first block: the
// header counts it at 0x0C and again at 0x3A, as every genuine table does,
// and so on as the file grows.
TEST(PxWrite, TheFirstInsertIntoAnEmptyTableCountsItsBlockTwice) {
  for (int version : {0x09, 0x0B, 0x0C})
    for (int keys : {1, 0}) {
      SCOPED_TRACE("version " + std::to_string(version) + (keys ? " keyed" : " unkeyed"));
      pxtest::TempDir dir;
      const std::string path = dir.File("E.DB");
      CreateOptions o;
      o.KeyFields = keys;
      o.VersionId = version;
      o.BlockSize = 1024;
      CreateTable(path, {{"Nr", 'S', 0}, {"Txt", 'A', 96}}, o);
      auto t = Table::Open(path);
      std::vector<uint8_t> rec(t->Info().RecordSize, 0);
      for (int i = 1; i <= 30; ++i) {  // 10 records a block
        SetInt(t->Info().Fields[0], rec.data(), i);
        t->InsertRecord(rec.data());
        const auto h = pxtest::ReadBytes(path);
        ASSERT_EQ(LE16(h, off::kFileBlocks), (i + 9) / 10) << i;
        ASSERT_EQ(LE16(h, off::kMaxBlocks), LE16(h, off::kFileBlocks)) << i;
      }
      EXPECT_EQ(pxcheck::CheckTable(path), std::vector<std::string>{});
    }
}

TEST(PxWrite, DuplicateKeyIsRefusedAndChangesNothing) {
  pxtest::TempDir dir;
  const std::string path = dir.File("D.DB");
  Build(path, 300, 1024);
  const auto db0 = pxtest::ReadBytes(path), px0 = pxtest::ReadBytes(dir.File("D.PX"));
  auto t = Table::Open(path);
  for (int id : {10, 1500, 3000}) {  // first, middle, last key
    std::vector<uint8_t> rec(t->Info().RecordSize, 0);
    SetInt(t->Info().Fields[0], rec.data(), id);
    try {
      t->InsertRecord(rec.data());
      ADD_FAILURE() << "duplicate " << id << " accepted";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.Code(), 0x2601);
    }
  }
  EXPECT_EQ(pxtest::ReadBytes(path), db0);
  EXPECT_EQ(pxtest::ReadBytes(dir.File("D.PX")), px0);
}

TEST(PxWrite, UnkeyedInsertsGoToTheEndAndAutoincrementCounts) {
  pxtest::TempDir dir;
  const std::string path = dir.File("U.DB");
  CreateSmallBlocks(path, {{"Nr", '+', 0}, {"Txt", 'A', 100}});
  {
    auto t = Table::Open(path);
    std::vector<uint8_t> rec(t->Info().RecordSize);
    for (int i = 0; i < 40; ++i) {
      std::fill(rec.begin(), rec.end(), 0);
      t->SetString(rec.data(), 1, "line " + std::to_string(i));
      t->InsertRecord(rec.data());
    }
  }
  EXPECT_FALSE(pxtest::Exists(dir.File("U.PX")));
  auto t = Table::Open(path);
  EXPECT_EQ(t->Info().AutoInc, 40u);
  auto recs = pxtest::AllRecords(*t);
  ASSERT_EQ(recs.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(GetInt(t->Info().Fields[0], recs[i].data()), i + 1);
    EXPECT_EQ(t->GetString(recs[i].data(), 1), "line " + std::to_string(i));
  }
  Cursor c(*t);  // backwards as well
  int n = 40;
  for (bool ok = c.Last(); ok; ok = c.Prior()) {
    EXPECT_EQ(GetInt(t->Info().Fields[0], c.Data()), n);
    EXPECT_EQ(c.Pos().SeqNo, static_cast<uint32_t>(n));
    --n;
  }
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(c.Bof());
}

// A copy of a genuine 7.x table's primary index (CUSTOMER.PX: 0x12 = 4,
// run-time pointers at 0x30-0x37, a small value at 0x49, blocks of a size
// of its own, here 4 KiB beside the table's 2 KiB): inserts and key moves
// write its blocks anew and change in its header only the facts of those
// blocks; the table's header keeps what it does not count likewise.
TEST(PxWrite, RewritesKeepTheHeaderBytesTheyDoNotSet) {
  pxtest::TempDir dir;
  const std::string path = dir.File("C.DB");
  Build(path, 300);
  const std::string px = dir.File("C.PX");
  {
    TableInfo info = ReadTableInfo(path);
    const int db = open(path.c_str(), O_RDONLY | O_CLOEXEC), pfd = open(px.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(db, 0);
    ASSERT_GE(pfd, 0);
    const auto leaves = detail::ChainLeaves(db, path, info);
    info.BlockSize = 4096;
    detail::WritePrimaryIndex(pfd, px, info, 2, leaves);
    close(db);
    close(pfd);
  }
  auto pxBytes = pxtest::ReadBytes(px);
  pxBytes[0x12] = 4;
  const uint8_t pointers[8] = {0x10, 0x2A, 0x5F, 0x00, 0x78, 0x2A, 0x5F, 0x00};
  std::copy(pointers, pointers + 8, pxBytes.begin() + 0x30);
  pxBytes[0x49] = 7;
  pxtest::WriteBytes(px, pxBytes);
  auto dbBytes = pxtest::ReadBytes(path);
  dbBytes[0x12] = 9;
  std::copy(pointers, pointers + 8, dbBytes.begin() + 0x30);
  pxtest::WriteBytes(path, dbBytes);
  const auto px0 = pxtest::ReadBytes(px), db0 = pxtest::ReadBytes(path);

  {
    auto t = Table::Open(path);
    std::vector<uint8_t> rec(t->Info().RecordSize, 0);
    for (int id = 5; id < 3000; id += 20) {  // new blocks, and splits
      SetInt(t->Info().Fields[0], rec.data(), id);
      t->InsertRecord(rec.data());
    }
    std::vector<uint8_t> key(t->Info().RecordSize, 0);
    SetInt(t->Info().Fields[0], key.data(), 10);
    const RecordPos pos = *t->FindKey(key.data());
    Cursor c(*t);
    ASSERT_TRUE(c.GoTo(pos));
    std::vector<uint8_t> before(c.Data(), c.Data() + t->Info().RecordSize), after = before;
    SetInt(t->Info().Fields[0], after.data(), 2001);
    t->UpdateRecord(pos, before.data(), after.data());
  }
  // Bytes a rewrite sets: counts, first and last block, root and height,
  // the block count again, the free list (none in a .PX).
  std::set<size_t> pxFacts, dbFacts;
  for (size_t o = 0x06; o < 0x12; ++o) pxFacts.insert(o);
  for (size_t o : {0x1E, 0x1F, 0x20, 0x3A, 0x3B, 0x4D, 0x4E}) pxFacts.insert(o);
  for (size_t o = 0x06; o < 0x12; ++o) dbFacts.insert(o);
  for (size_t o : {0x3A, 0x3B, 0x4D, 0x4E}) dbFacts.insert(o);
  const auto px1 = pxtest::ReadBytes(px), db1 = pxtest::ReadBytes(path);
  ASSERT_EQ(LE16(px1, off::kHeaderSize), LE16(px0, off::kHeaderSize));
  for (size_t o = 0; o < LE16(px0, off::kHeaderSize); ++o)
    if (!pxFacts.count(o)) {
      EXPECT_EQ(px1[o], px0[o]) << ".PX header byte " << o;
    }
  for (size_t o = 0; o < LE16(db0, off::kHeaderSize); ++o)
    if (!dbFacts.count(o)) {
      EXPECT_EQ(db1[o], db0[o]) << ".DB header byte " << o;
    }
  EXPECT_GT(LE16(px1, off::kFileBlocks), 0);
  EXPECT_GT(LE16(db1, off::kFileBlocks), LE16(db0, off::kFileBlocks));
  ExpectIndexMatchesTable(path, px, 4);
  EXPECT_EQ(pxcheck::CheckTable(path), std::vector<std::string>{});
}

// A new table sorts as "ascii" (sort order id 0) unless told otherwise,
// whatever the code page of its text.
TEST(PxWrite, NewTablesSortAsAsciiUnlessTold) {
  pxtest::TempDir dir;
  for (int codePage : {1252, 437, 850, 1250}) {
    SCOPED_TRACE(codePage);
    CreateOptions o;
    o.CodePage = codePage;
    o.Overwrite = true;
    CreateTable(dir.File("A.DB"), {{"Txt", 'A', 10}}, o);
    const TableInfo info = ReadTableInfo(dir.File("A.DB"));
    EXPECT_EQ(info.SortOrderName, "ascii");
    EXPECT_EQ(info.SortOrder, 0);
    o.SortOrderName = "DBWINUS0";
    CreateTable(dir.File("A.DB"), {{"Txt", 'A', 10}}, o);
    EXPECT_EQ(ReadTableInfo(dir.File("A.DB")).SortOrder, 0x4C);
  }
}

TEST(PxWrite, CreateAndDeleteTableWithItsCompanions) {
  pxtest::TempDir dir;
  const std::string path = dir.File("Tmp1.DB");
  Build(path, 20);
  auto open = Table::Open(path);
  for (const char* extra : {"Tmp1.X02", "Tmp1.Y02", "tmp1.val", "Tmp1.TV", "Tmp1.XG0", "Tmp1.YG0", "Tmp1.FAM"})
    pxtest::WriteBytes(dir.File(extra), {1, 2, 3});
  pxtest::WriteBytes(dir.File("Tmp10.DB"), {1});  // another table whose name starts alike
  pxtest::WriteBytes(dir.File("Tmp1.TXT"), {1});  // not a table file
  EXPECT_EQ(TableFiles(path).size(), 10u);
  try {
    CreateTable(path, kShape, CreateOptions{});
    ADD_FAILURE() << "overwrote an existing table";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Code(), code::kTableExists);
  }
  try {
    DeleteTable(path);
    ADD_FAILURE() << "deleted an open table";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Category(), 0x28);
  }
  open.reset();
  DeleteTable(path);  // its damaged index files go with it
  EXPECT_TRUE(TableFiles(path).empty());
  EXPECT_TRUE(pxtest::Exists(dir.File("Tmp10.DB")));
  EXPECT_TRUE(pxtest::Exists(dir.File("Tmp1.TXT")));
  try {
    DeleteTable(path);
    ADD_FAILURE() << "deleted a missing table";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Code(), code::kNoSuchTable);
  }
}

TEST(PxWrite, TwoLevelPrimaryIndexStaysValidAcrossInserts) {
  pxtest::TempDir dir;
  const std::string path = dir.File("BIG.DB");
  Build(path, 20000, 1024);  // keys 10, 20, ... : room between them
  ExpectIndexMatchesTable(path, dir.File("BIG.PX"), 4);
  EXPECT_GE(pxtest::ReadBytes(dir.File("BIG.PX"))[off::kIndexLevels], 2);  // more than one level
  auto t = Table::Open(path);
  std::vector<uint8_t> rec(t->Info().RecordSize, 0);
  for (int id : {5, 100005, 55555, 55556, 55557, 199999, 200001}) {
    SetInt(t->Info().Fields[0], rec.data(), id);
    t->InsertRecord(rec.data());
  }
  ExpectIndexMatchesTable(path, dir.File("BIG.PX"), 4);
  EXPECT_EQ(t->Info().RecordCount, 20007u);
  EXPECT_EQ(pxtest::AllRecords(*t).size(), 20007u);
}

TEST(PxWrite, TablesAreFoundWhateverTheCaseOfTheirFileNames) {
  pxtest::TempDir dir;
  Build(dir.File("Intrari.db"), 5);  // as copied from DOS; its index follows: Intrari.px
  auto t = Table::Open(dir.File("INTRARI.DB"));
  EXPECT_EQ(t->Path(), dir.File("Intrari.db"));
  EXPECT_EQ(pxtest::AllRecords(*t).size(), 5u);
  ASSERT_EQ(t->Indexes().size(), 1u);
  EXPECT_EQ(t->Indexes()[0].File, dir.File("Intrari.px"));
  t.reset();
  EXPECT_EQ(ReadIndexDescs(dir.File("intrari.DB")).size(), 1u);
  try {
    CreateTable(dir.File("INTRARI.DB"), kShape, CreateOptions{});
    ADD_FAILURE() << "a second table of the same name in another case";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Code(), code::kTableExists);
  }
  DeleteTable(dir.File("INTRARI.DB"));
  EXPECT_TRUE(TableFiles(dir.File("Intrari.db")).empty());
}

TEST(PxWrite, AWalkMeetingAnotherProgramsInsertsEndsWithoutAnError) {
  pxtest::TempDir dir;
  const std::string path = dir.File("W.DB");
  CreateSmallBlocks(path, {{"Nr", 'I', 0}, {"Txt", 'A', 200}});
  auto writer = Table::Open(path);  // a second open: as another program would
  std::vector<uint8_t> rec(writer->Info().RecordSize, 0);
  for (int i = 0; i < 20; ++i) {
    SetInt(writer->Info().Fields[0], rec.data(), i);
    writer->InsertRecord(rec.data());
  }
  auto reader = Table::Open(path);
  Cursor c(*reader);
  int seen = 0;
  for (bool ok = c.First(); ok; ok = c.Next()) {
    if (++seen == 3) {
      SetInt(writer->Info().Fields[0], rec.data(), 100);
      writer->InsertRecord(rec.data());  // lands after the blocks being read
    }
  }
  EXPECT_GE(seen, 20);
  EXPECT_EQ(pxtest::AllRecords(*reader).size(), 21u);
}
