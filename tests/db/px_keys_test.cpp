// Edits that reach beyond a record's bytes: primary-key edits move the
// record to its place in key order; maintained secondary indexes follow
// every edit, insert and move. Each result is checked by a reader of the
// files written apart from the engine (px_indexcheck.h).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "platform/db/paradox/pxheader.h"
#include "platform/db/paradox/pxsecondary.h"
#include "platform/db/paradox/pxtable.h"
#include "tests/common/process.h"
#include "tests/db/px_indexcheck.h"
#include "tests/db/px_pxlibread.h"
#include "tests/db/px_testutil.h"

using namespace paradox;
namespace off = paradox::detail::off;

namespace {

using pxcheck::Errors;

// T.DB: Id I (key), Name A12, Val N, Note M20; ids 10, 20, ... in full 1 KiB
// blocks of 23 records. Names and values run in another order than the ids.
// Indexes: Name (maintained .X02), (Val, Name) named "ByVal" (maintained
// .XG0), Val (not maintained .X03).
std::string Build(const pxtest::TempDir& dir, int n, bool indexes = true) {
  const std::string path = dir.File("T.DB");
  CreateOptions o;
  o.KeyFields = 1;
  o.BlockSize = 1024;
  TableBuilder b(path, {{"Id", 'I', 0}, {"Name", 'A', 12}, {"Val", 'N', 0}, {"Note", 'M', 20}}, o);
  const auto& f = b.Info().Fields;
  for (int i = 1; i <= n; ++i) {
    auto rec = b.NewRecord();
    SetInt(f[0], rec.data(), i * 10);
    b.SetString(rec.data(), 1, "N" + std::to_string((i * 37) % 211));
    SetDouble(f[2], rec.data(), (i * 53) % 17);
    // Short notes stay in the record, long ones go to the blob file.
    b.SetBlob(rec.data(), 3, i % 3 ? "note " + std::to_string(i) : std::string(300 + i, static_cast<char>('a' + i % 26)));
    b.Add(rec.data());
  }
  b.Finish();
  if (indexes) {
    CreateSecondaryIndex(path, {{"Name"}, "", true});
    CreateSecondaryIndex(path, {{"Val", "Name"}, "ByVal", true});
    CreateSecondaryIndex(path, {{"Val"}, "", false});
  }
  return path;
}

struct Row {
  int id;
  std::string name, note;
  double val;
  bool operator<(const Row& o) const { return id < o.id; }
  bool operator==(const Row& o) const { return id == o.id && name == o.name && note == o.note && val == o.val; }
};

std::vector<Row> Rows(Table& t) {
  std::vector<Row> out;
  Cursor c(t);
  const auto& f = t.Info().Fields;
  for (bool ok = c.First(); ok; ok = c.Next())
    out.push_back({*GetInt(f[0], c.Data()), t.GetString(c.Data(), 1), t.ReadBlob(c.Data(), 3), *GetDouble(f[2], c.Data())});
  return out;
}

using pxtest::MoveKey;
using pxtest::PosOf;
using pxtest::RecordOf;

std::map<std::string, std::vector<uint8_t>> Snapshot(const pxtest::TempDir& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const std::string& f : TableFiles(dir.File("T.DB"))) files[f] = pxtest::ReadBytes(f);
  return files;
}


}  // namespace

TEST(PxKeys, TheIndexWriterMakesFilesTheCheckerAccepts) {
  pxtest::TempDir dir;
  const std::string path = Build(dir, 120);
  EXPECT_EQ(Errors(path), "");
  // The checker sees faults: the table's second block count, a leaf count and
  // an index record changed by hand.
  {
    auto bytes = pxtest::ReadBytes(path);
    const auto saved = bytes;
    bytes[0x3A] ^= 0x01;
    pxtest::WriteBytes(path, bytes);
    EXPECT_NE(Errors(path), "");
    pxtest::WriteBytes(path, saved);
  }
  for (const char* file : {"T.PX", "T.X02", "T.YG0"}) {
    SCOPED_TRACE(file);
    auto bytes = pxtest::ReadBytes(dir.File(file));
    const auto saved = bytes;
    const size_t block1 = pxcheck::U16(bytes, 2);
    bytes[block1 + 6 + 1] ^= 0x01;  // the first entry's key (X: its indexed value)
    pxtest::WriteBytes(dir.File(file), bytes);
    EXPECT_NE(Errors(path), "");
    pxtest::WriteBytes(dir.File(file), saved);
  }
  auto descs = ReadIndexDescs(path);
  ASSERT_EQ(descs.size(), 4u);
  std::map<std::string, IndexDesc> byExt;
  for (const auto& d : descs) byExt[d.File.substr(d.File.size() - 3)] = d;
  EXPECT_TRUE(byExt["X02"].Maintained);
  EXPECT_EQ(byExt["X02"].Fields, std::vector<int>{1});
  EXPECT_TRUE(byExt["XG0"].Maintained);
  EXPECT_EQ(byExt["XG0"].Name, "ByVal");
  EXPECT_EQ(byExt["XG0"].Fields, (std::vector<int>{2, 1}));
  EXPECT_FALSE(byExt["X03"].Maintained);
}

TEST(PxKeys, KeyEditsMoveTheRecordToItsPlace) {
  struct Case {
    const char* what;
    int records, from, to;
    int blockChange;  // used blocks after minus before
  } cases[] = {
      {"within its block", 100, 30, 55, 0},
      {"from its block to the front of another", 100, 200, 5, 0},
      {"to the front of the table", 100, 600, 5, 1},  // block 1 is full: it splits
      {"to the end, where the last block has room", 100, 30, 5000, 0},
      {"into a full block in the middle: a split", 100, 30, 505, 1},
      {"out of a block it leaves empty", 93, 930, 15, 0},  // one split, one block freed
      {"from the first block past the end of the last, which is full", 46, 10, 465, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    pxtest::TempDir dir;
    const std::string path = Build(dir, k.records);
    const auto x03 = pxtest::ReadBytes(dir.File("T.X03"));
    auto t = Table::Open(path);
    std::vector<Row> expected = Rows(*t);
    for (Row& r : expected)
      if (r.id == k.from) r.id = k.to;
    std::sort(expected.begin(), expected.end());
    const uint16_t used = t->Info().UsedBlocks;
    const RecordPos now = MoveKey(*t, k.from, k.to);
    t->Refresh();
    EXPECT_EQ(t->Info().UsedBlocks, used + k.blockChange);
    EXPECT_EQ(Rows(*t), expected);  // in key order, every other value (blobs too) unchanged
    EXPECT_TRUE(RecordOf(*t, k.from).empty());
    EXPECT_TRUE(PosOf(*t, k.to) == now);
    EXPECT_EQ(Errors(path), "");
    EXPECT_EQ(pxtest::ReadBytes(dir.File("T.X03")), x03);  // not maintained: left alone
    EXPECT_FALSE(pxtest::Exists(dir.File("T.XRB")));
    // Another open sees the same.
    auto again = Table::Open(path);
    EXPECT_EQ(Rows(*again), expected);
  }
}

TEST(PxKeys, AFreedBlockIsTakenAgainByTheNextInsert) {
  pxtest::TempDir dir;
  const std::string path = Build(dir, 93);
  auto t = Table::Open(path);
  MoveKey(*t, 930, 15);  // block 5 held only 930: it goes to the free list
  t->Refresh();
  ASSERT_NE(t->Info().FirstFreeBlock, 0);
  const uint16_t fileBlocks = t->Info().FileBlocks;
  auto rec = RecordOf(*t, 20);
  for (int id = 2000; id < 2020; ++id) {  // the last block is full: one more block
    SetInt(t->Info().Fields[0], rec.data(), id);
    t->InsertRecord(rec.data());
  }
  t->Refresh();
  EXPECT_EQ(t->Info().FileBlocks, fileBlocks);
  EXPECT_EQ(t->Info().FirstFreeBlock, 0);
  EXPECT_EQ(t->Info().RecordCount, 93u + 20u);
  EXPECT_EQ(Errors(path), "");
}

TEST(PxKeys, AnEmptiedBlockOneTakesTheRowsOfItsSuccessor) {
  // One record a block: blocks 1, 2, 3 hold ids 10, 20, 30.
  pxtest::TempDir dir;
  const std::string path = dir.File("B.DB");
  CreateOptions o;
  o.KeyFields = 1;
  o.BlockSize = 1024;
  {
    TableBuilder b(path, {{"Id", 'I', 0}, {"Pad", 'A', 255}, {"Pad2", 'A', 255}, {"Name", 'A', 100}}, o);
    for (int id : {10, 20, 30}) {
      auto rec = b.NewRecord();
      SetInt(b.Info().Fields[0], rec.data(), id);
      b.SetString(rec.data(), 3, "R" + std::to_string(id));
      b.Add(rec.data());
    }
    b.Finish();
  }
  CreateSecondaryIndex(path, {{"Name"}, "", true});
  auto t = Table::Open(path);
  ASSERT_EQ(t->Info().UsedBlocks, 3);
  for (auto [from, to] : std::vector<std::pair<int, int>>{{10, 35}, {20, 36}}) {
    ASSERT_EQ(PosOf(*t, from).Block, 1);
    MoveKey(*t, from, to);
    t->Refresh();
    EXPECT_EQ(t->Info().FirstBlock, 1);  // block 1 stays first, holding its successor's row
    EXPECT_NE(t->Info().FirstFreeBlock, 1);
    EXPECT_EQ(Errors(path), "");
  }
  std::vector<int> ids;
  for (const auto& r : pxtest::AllRecords(*t)) ids.push_back(*GetInt(t->Info().Fields[0], r.data()));
  EXPECT_EQ(ids, (std::vector<int>{30, 35, 36}));
}

TEST(PxKeys, ADuplicateNewKeyWritesNothing) {
  pxtest::TempDir dir;
  const std::string path = Build(dir, 60);
  const auto files = Snapshot(dir);
  auto t = Table::Open(path);
  for (int to : {40, 600, 10}) {
    SCOPED_TRACE(to);
    try {
      MoveKey(*t, 30, to);
      ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.Code(), code::kKeyViolation) << e.Message;
    }
  }
  EXPECT_EQ(Snapshot(dir), files);
}

// A change that needs a block its free list cannot give (the list names a
// block of the chain) is refused before anything is written: no file
// changes and no marker is left for the next open to act on.
TEST(PxKeys, AChangeRefusedForItsFreeListLeavesEveryFileAsItWas) {
  struct Case {
    const char* what;
    const char* file;  // whose free list names a block of its chain
    std::function<void(Table&)> change;
  } cases[] = {
      {"an insert into a full block", "T.DB",
       [](Table& t) {
         auto rec = RecordOf(t, 20);
         SetInt(t.Info().Fields[0], rec.data(), 25);
         t.InsertRecord(rec.data());
       }},
      {"a key move into a full block", "T.DB", [](Table& t) { MoveKey(t, 600, 25); }},
      // The table's part of the move is made (a split of its block 1) before
      // the index meets its free list: still nothing is written, and this
      // open goes on from the table as the file has it.
      {"a key move whose index record goes into a full block", "T.X02",
       [](Table& t) {
         // The row last in the index (in its second block) moves to the first.
         int last = 0;
         std::string lastName;
         for (const Row& r : Rows(t))
           if (r.name > lastName) lastName = r.name, last = r.id;
         auto before = RecordOf(t, last), after = before;
         SetInt(t.Info().Fields[0], after.data(), 25);
         t.SetString(after.data(), 1, "AAA");
         t.UpdateRecord(PosOf(t, last), before.data(), after.data());
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    pxtest::TempDir dir;
    const std::string path = Build(dir, 60);  // full blocks of 23; the .X02 a full block of 56 and one of 4
    auto b = pxtest::ReadBytes(dir.File(k.file));
    b[off::kFirstFree] = 1;  // the first block of its chain
    b[off::kFirstFree + 1] = 0;
    pxtest::WriteBytes(dir.File(k.file), b);
    const auto files = Snapshot(dir);
    auto t = Table::Open(path);
    const FieldDef* id = &t->Info().Fields[0];  // into the open's view, held across the refusal
    try {
      k.change(*t);
      ADD_FAILURE() << "the change took the block";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.Code(), code::kFileCorrupt) << e.Message;
      EXPECT_NE(e.Message.find("free list"), std::string::npos) << e.Message;
    }
    EXPECT_EQ(Snapshot(dir), files);
    EXPECT_FALSE(pxtest::Exists(dir.File("T.XRB")));
    // The open's view of the table is the file's: the next change is sound.
    b[off::kFirstFree] = 0;
    pxtest::WriteBytes(dir.File(k.file), b);
    if (std::string(k.file) == "T.DB") {  // the header changed under the open: it reads it again
      t->Refresh();
      id = &t->Info().Fields[0];
    }
    auto rec = RecordOf(*t, 20);
    SetInt(*id, rec.data(), 7777);
    t->InsertRecord(rec.data());
    EXPECT_EQ(*GetInt(*id, rec.data()), 7777);
    t->Refresh();
    EXPECT_EQ(t->Info().RecordCount, 61u);
    t.reset();
    EXPECT_EQ(Errors(path), "");
  }
}

TEST(PxKeys, IndexedEditsAndInsertsKeepTheIndexesValid) {
  pxtest::TempDir dir;
  const std::string path = Build(dir, 70);
  const auto x03 = pxtest::ReadBytes(dir.File("T.X03"));
  const auto y03 = pxtest::ReadBytes(dir.File("T.Y03"));
  auto t = Table::Open(path);
  const auto& f = t->Info().Fields;
  // Indexed fields in place: the record stays, its index records move.
  for (int id : {10, 350, 700}) {
    auto before = RecordOf(*t, id), after = before;
    t->SetString(after.data(), 1, "A" + std::to_string(id));
    SetDouble(f[2], after.data(), -id);
    const RecordPos pos = PosOf(*t, id);
    EXPECT_TRUE(t->UpdateRecord(pos, before.data(), after.data()) == pos);
    EXPECT_EQ(Errors(path), "") << id;
  }
  // Inserts: between records, at both ends, and enough to split blocks.
  auto rec = RecordOf(*t, 20);
  for (int id : {5, 15, 25, 1000, 351, 352, 353, 354, 355, 356, 357, 358, 359, 361, 362, 363, 364, 365, 366, 367, 368,
                 369, 371, 372, 373, 374, 375, 376, 377, 378, 379}) {
    SetInt(f[0], rec.data(), id);
    t->SetString(rec.data(), 1, "I" + std::to_string(id % 7));
    t->InsertRecord(rec.data());
  }
  EXPECT_EQ(Errors(path), "");
  // Non-maintained indexes stay as they were.
  EXPECT_EQ(pxtest::ReadBytes(dir.File("T.X03")), x03);
  EXPECT_EQ(pxtest::ReadBytes(dir.File("T.Y03")), y03);
  auto descs = ReadIndexDescs(path);
  EXPECT_EQ(descs.size(), 4u);
}

TEST(PxKeys, TheIndexesKeepTheBytesTheyDoNotExplain) {
  pxtest::TempDir dir;
  const std::string path = Build(dir, 50);
  // Unknown header bytes and the cross-file check bytes, set by hand.
  const std::vector<std::pair<const char*, std::vector<int>>> kept = {
      {"T.X02", {0x12, 0x2D, 0x2E, 0x49, 0x70, 0x74}}, {"T.Y02", {0x12, 0x2C, 0x49}},
      {"T.XG0", {0x12, 0x2D, 0x2E, 0x55}}, {"T.YG0", {0x12, 0x2C}}};
  for (const auto& [file, offsets] : kept) {
    auto b = pxtest::ReadBytes(dir.File(file));
    for (int o : offsets) b[o] = static_cast<uint8_t>(0xA0 + o % 16);
    pxtest::WriteBytes(dir.File(file), b);
  }
  auto t = Table::Open(path);
  MoveKey(*t, 30, 335);
  for (const auto& [file, offsets] : kept) {
    const auto b = pxtest::ReadBytes(dir.File(file));
    for (int o : offsets) EXPECT_EQ(b[o], 0xA0 + o % 16) << file << " byte " << o;
  }
}

// An index behind its table (here: put back as it was before ten inserts,
// as a program that does not keep it would leave it) lacks rows. A change
// that meets a row the index lacks writes the index anew from the table
// instead of failing after the record was written; a later change in the
// same open finds every index whole.
TEST(PxKeys, AChangeMeetingARowItsIndexLacksWritesTheIndexAnew) {
  struct Case {
    const char* name;
    std::function<void(Table&)> change;
  };
  auto rename = [](Table& t, int id, const std::string& name) {
    auto before = RecordOf(t, id), after = before;
    t.SetString(after.data(), 1, name);
    t.UpdateRecord(PosOf(t, id), before.data(), after.data());
  };
  const std::vector<Case> cases = {
      {"indexed edit of a row the index lacks", [&](Table& t) { rename(t, 45, "moved"); }},
      {"key move of a row the index lacks", [](Table& t) { MoveKey(t, 45, 47); }},
      {"inserts that split blocks holding rows the index lacks",
       [](Table& t) {
         std::vector<uint8_t> rec(t.Info().RecordSize, 0);
         for (int id = 11; id < 300; id += 10) {
           SetInt(t.Info().Fields[0], rec.data(), id);
           t.SetString(rec.data(), 1, "I" + std::to_string(id));
           t.InsertRecord(rec.data());
         }
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    pxtest::TempDir dir;
    const std::string path = Build(dir, 60);
    const auto built = Snapshot(dir);
    {
      auto t = Table::Open(path);
      std::vector<uint8_t> rec(t->Info().RecordSize, 0);
      for (int id = 5; id < 100; id += 10) {
        SetInt(t->Info().Fields[0], rec.data(), id);
        t->SetString(rec.data(), 1, "L" + std::to_string(id));
        t->InsertRecord(rec.data());
      }
    }
    for (const auto& [file, bytes] : built)  // the secondary indexes as they were
      if (file.find("/T.X") != std::string::npos || file.find("/T.Y") != std::string::npos)
        pxtest::WriteBytes(file, bytes);
    ASSERT_NE(Errors(path), "");
    auto t = Table::Open(path);
    const size_t rows = Rows(*t).size();
    EXPECT_NO_THROW(k.change(*t));
    EXPECT_EQ(Errors(path), "");
    EXPECT_FALSE(pxtest::Exists(dir.File("T.XRB")));
    EXPECT_NO_THROW(rename(*t, 20, "later"));  // a row every index has
    EXPECT_EQ(Errors(path), "");
    t.reset();
    t = Table::Open(path);
    EXPECT_GE(Rows(*t).size(), rows);
    EXPECT_EQ(Errors(path), "");
  }
}

// A change that failed in this open part-way through its writes (here: the
// disk refused its third write) leaves its marker with the writes it decided:
// the next change in the same open writes them again first, so the failed
// change ends whole and the next one finds every index in step.
TEST(PxKeys, AChangeThatFailedPartWayIsFinishedByTheNextChange) {
  for (bool nextInserts : {false, true}) {
    SCOPED_TRACE(nextInserts ? "the next change inserts" : "the next change edits");
    pxtest::TempDir dir;
    const std::string path = Build(dir, 60);
    auto t = Table::Open(path);
    auto rename = [&](int id, const std::string& name) {
      auto before = RecordOf(*t, id), after = before;
      t->SetString(after.data(), 1, name);
      t->UpdateRecord(PosOf(*t, id), before.data(), after.data());
    };
    static int writes;
    writes = 0;
    SetWriteHook([] {
      if (++writes == 3) throw EngineError(code::kWriteError, "the disk refused a write");
    });
    EXPECT_THROW(rename(30, "cut"), EngineError);
    SetWriteHook(nullptr);
    ASSERT_TRUE(pxtest::Exists(dir.File("T.XRB")));
    EXPECT_NE(Errors(path), "");  // written part-way
    if (nextInserts) {
      std::vector<uint8_t> rec(t->Info().RecordSize, 0);
      SetInt(t->Info().Fields[0], rec.data(), 45);
      t->SetString(rec.data(), 1, "new");
      t->InsertRecord(rec.data());
    } else {
      rename(40, "next");
    }
    EXPECT_FALSE(pxtest::Exists(dir.File("T.XRB")));
    EXPECT_EQ(Errors(path), "");
    EXPECT_EQ(t->GetString(RecordOf(*t, 30).data(), 1), "cut");
  }
}

namespace {

// The bytes of a Number or Money value stored as -0 and as 0.
const std::vector<uint8_t> kMinusZero = {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const std::vector<uint8_t> kZero = {0x80, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

// A Number or Money -0 is the value 0, stored next to it in byte order: one
// key with 0 for inserts, key moves, look-ups, comparisons and the builder.
TEST(PxKeys, MinusZeroAndZeroAreOneKey) {
  for (char type : {'N', '$'})
    for (bool minusFirst : {false, true}) {
      SCOPED_TRACE(std::string(1, type) + (minusFirst ? " -0 stored" : " 0 stored"));
      pxtest::TempDir dir;
      const std::string path = dir.File("Z.DB");
      CreateOptions o;
      o.KeyFields = 1;
      CreateTable(path, {{"K", type, 0}, {"Name", 'A', 10}}, o);
      auto t = Table::Open(path);
      const FieldDef& k = t->Info().Fields[0];
      auto row = [&](const std::vector<uint8_t>& key, const char* name) {
        std::vector<uint8_t> r(t->Info().RecordSize, 0);
        std::copy(key.begin(), key.end(), r.begin());
        t->SetString(r.data(), 1, name);
        return r;
      };
      auto value = [&](double v, const char* name) {
        std::vector<uint8_t> r = row(kZero, name);
        SetDouble(k, r.data(), v);
        return r;
      };
      const auto stored = row(minusFirst ? kMinusZero : kZero, "zero");
      const auto other = row(minusFirst ? kZero : kMinusZero, "other");
      ASSERT_EQ(value(-0.0, "").front(), 0x7F);  // the encoder's -0 is the form above
      for (const auto& r : {value(-1, "minus"), stored, value(1, "one")}) t->InsertRecord(r.data());
      const auto files = Snapshot(dir);
      // The comparison every key path uses.
      EXPECT_EQ(t->CompareKeys(stored.data(), other.data()), 0);
      EXPECT_LT(t->CompareKeys(value(-1, "").data(), other.data()), 0);
      EXPECT_LT(t->CompareKeys(other.data(), value(1e-300, "").data()), 0);
      // An insert of the other form meets the key.
      try {
        t->InsertRecord(other.data());
        ADD_FAILURE() << "accepted";
      } catch (const EngineError& e) {
        EXPECT_EQ(e.Code(), code::kKeyViolation) << e.Message;
      }
      // A look-up by either form finds the one record.
      const auto at = t->FindKey(other.data());
      ASSERT_TRUE(at.has_value());
      Cursor c(*t);
      ASSERT_TRUE(c.GoTo(*at));
      EXPECT_EQ(std::vector<uint8_t>(c.Data(), c.Data() + t->Info().RecordSize), stored);
      // A key moved to the other form meets it too.
      const auto one = value(1, "one");
      auto moved = one;
      std::copy(other.begin(), other.begin() + 8, moved.begin());
      try {
        t->UpdateRecord(*t->FindKey(one.data()), one.data(), moved.data());
        ADD_FAILURE() << "accepted";
      } catch (const EngineError& e) {
        EXPECT_EQ(e.Code(), code::kKeyViolation) << e.Message;
      }
      EXPECT_EQ(Snapshot(dir), files);
      // The record's own key written in the other form is still that key.
      auto same = stored;
      std::copy(other.begin(), other.begin() + 8, same.begin());
      t->UpdateRecord(*at, stored.data(), same.data());
      t->Refresh();
      EXPECT_EQ(t->Info().RecordCount, 3u);
      EXPECT_TRUE(t->FindKey(stored.data()).has_value());
      EXPECT_EQ(Errors(path), "");
      // The builder of whole tables takes them as one key as well.
      TableBuilder b(dir.File("B.DB"), {{"K", type, 0}}, o);
      b.Add(stored.data());
      try {
        b.Add(other.data());
        ADD_FAILURE() << "accepted";
      } catch (const EngineError& e) {
        EXPECT_EQ(e.Code(), code::kKeyViolation) << e.Message;
      }
    }
}

// In a secondary index -0 and 0 are one value too: their index records go
// in the order of the rows' keys.
TEST(PxKeys, ASecondaryIndexOrdersMinusZeroAsZero) {
  pxtest::TempDir dir;
  const std::string path = dir.File("T.DB");
  CreateOptions o;
  o.KeyFields = 1;
  {
    TableBuilder b(path, {{"Id", 'I', 0}, {"Val", 'N', 0}}, o);
    for (int id = 1; id <= 6; ++id) {
      auto rec = b.NewRecord();
      SetInt(b.Info().Fields[0], rec.data(), id);
      const auto& v = id % 2 ? kZero : kMinusZero;
      std::copy(v.begin(), v.end(), rec.begin() + b.Info().Fields[1].Offset);
      b.Add(rec.data());
    }
    b.Finish();
  }
  CreateSecondaryIndex(path, {{"Val"}, "", true});
  EXPECT_EQ(Errors(path), "");
  auto t = Table::Open(path);
  auto before = RecordOf(*t, 3), after = before;
  std::copy(kMinusZero.begin(), kMinusZero.end(), after.begin() + t->Info().Fields[1].Offset);
  t->UpdateRecord(PosOf(*t, 3), before.data(), after.data());
  EXPECT_EQ(Errors(path), "");
}

namespace {

// A 3.0 keyed table laid out as the genuine STATES.DB (State A2, the key;
// Name A14), its header built byte by byte, with sort order id SORTID at 0x29
// (3.x headers name no sort order) and the given rows in key order.
void Version30States(const std::string& path, uint8_t sortId,
                     const std::vector<std::pair<std::string, std::string>>& rows) {
  namespace off = detail::off;
  const std::vector<std::pair<std::string, int>> fields = {{"State", 2}, {"Name", 14}};
  const int rs = 16;
  std::vector<uint8_t> h(detail::kFixedHeader, 0);
  h[off::kRecordSize] = rs;
  h[off::kFileType] = 0;  // keyed
  h[off::kBlockKiB] = 1;
  h[off::kNumRecords] = static_cast<uint8_t>(rows.size());
  h[off::kUsedBlocks] = h[off::kFileBlocks] = h[off::kFirstBlock] = h[off::kLastBlock] = 1;
  h[0x3A] = 1;
  h[off::kNumFields] = 2;
  h[off::kKeyFields] = 1;
  h[off::kSortOrder] = sortId;
  h[off::kVersion] = 3;
  for (const auto& f : fields) {
    h.push_back(0x01);
    h.push_back(static_cast<uint8_t>(f.second));
  }
  h.resize(h.size() + 4 + 4 * fields.size(), 0);
  std::string tname = "STATES.DB";
  tname.resize(79, '\0');
  h.insert(h.end(), tname.begin(), tname.end());
  for (const auto& f : fields) {
    h.insert(h.end(), f.first.begin(), f.first.end());
    h.push_back(0);
  }
  const size_t hs = h.size();
  h[off::kHeaderSize] = static_cast<uint8_t>(hs);
  h[off::kHeaderSize + 1] = static_cast<uint8_t>(hs >> 8);
  std::vector<uint8_t> block(1024, 0);
  block[4] = static_cast<uint8_t>((rows.size() - 1) * rs);
  for (size_t i = 0; i < rows.size(); ++i) {
    std::copy(rows[i].first.begin(), rows[i].first.end(), block.begin() + 6 + i * rs);
    std::copy(rows[i].second.begin(), rows[i].second.end(), block.begin() + 6 + i * rs + 2);
  }
  h.insert(h.end(), block.begin(), block.end());
  pxtest::WriteBytes(path, h);
}

}  // namespace

// A 3.x table states its sort order by its id byte alone: "intl" (0xB7, the
// byte sum of its name) collates alpha keys by its own rules, so a key whose
// place is not certain under them is refused as on later tables; "ascii" (0)
// orders them as bytes.
TEST(PxKeys, AVersion3TableSortsByItsSortOrderId) {
  for (uint8_t sortId : {uint8_t{0xB7}, uint8_t{0x00}}) {
    SCOPED_TRACE(static_cast<int>(sortId));
    pxtest::TempDir dir;
    const std::string path = dir.File("STATES.DB");
    Version30States(path, sortId, {{"AK", "Alaska"}, {"AL", "Alabama"}, {"WY", "Wyoming"}});
    const auto db0 = pxtest::ReadBytes(path);
    auto t = Table::Open(path);
    ASSERT_EQ(t->Info().Version, "3.0");
    std::vector<uint8_t> rec(t->Info().RecordSize, 0);
    t->SetString(rec.data(), 0, "ak");
    t->SetString(rec.data(), 1, "lower case");
    if (sortId != 0) {
      try {
        t->InsertRecord(rec.data());
        ADD_FAILURE() << "placed";
      } catch (const EngineError& e) {
        EXPECT_EQ(e.Code(), code::kNotSupported) << e.Message;
        EXPECT_NE(e.Message.find("State"), std::string::npos) << e.Message;
      }
      EXPECT_EQ(pxtest::ReadBytes(path), db0);
      EXPECT_FALSE(pxtest::Exists(dir.File("STATES.PX")));
      // A key whose place is the same under any case rule goes in.
      t->SetString(rec.data(), 0, "MN");
      t->InsertRecord(rec.data());
    } else {
      t->InsertRecord(rec.data());
      const auto recs = pxtest::AllRecords(*t);
      ASSERT_EQ(recs.size(), 4u);
      EXPECT_EQ(t->GetString(recs.back().data(), 0), "ak");  // after "WY" by bytes
    }
    EXPECT_EQ(Errors(path), "");
  }
}

TEST(PxKeys, UncertainAlphaOrderIsRefusedBeforeWriting) {
  // Code A8 key; neighbours "ABC", "ABD", "B1".
  struct Case {
    const char* key;
    bool certain;  // under a sort order other than ascii
  } cases[] = {
      {"ABCA", true}, {"Zed", true}, {"0", true},
      {"abc", false},               // before "ABD" by case, after it by bytes
      {"AB_", false},               // '_' lies between the upper and the lower letters
      {"ABd", false},
      {"\xC9x", false},             // outside ASCII
  };
  for (const char* sortOrder : {"ascii", "DBWINUS0"}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(sortOrder) + " " + k.key);
      pxtest::TempDir dir;
      const std::string path = dir.File("S.DB");
      CreateOptions o;
      o.KeyFields = 1;
      o.SortOrderName = sortOrder;
      CreateTable(path, {{"Code", 'A', 8}, {"Nr", 'S', 0}}, o);
      auto t = Table::Open(path);
      std::vector<uint8_t> rec(t->Info().RecordSize, 0);
      for (const char* c : {"ABC", "ABD", "B1"}) {
        t->SetString(rec.data(), 0, c);
        t->InsertRecord(rec.data());
      }
      const auto db0 = pxtest::ReadBytes(path);
      const auto px0 = pxtest::ReadBytes(dir.File("S.PX"));
      const bool refuse = std::string(sortOrder) != "ascii" && !k.certain;
      // As an insert.
      SetAlphaRaw(t->Info().Fields[0], rec.data(), k.key);
      try {
        t->InsertRecord(rec.data());
        EXPECT_FALSE(refuse);
      } catch (const EngineError& e) {
        EXPECT_TRUE(refuse) << e.Message;
        EXPECT_EQ(e.Code(), code::kNotSupported);
        EXPECT_NE(e.Message.find(path), std::string::npos) << e.Message;
        EXPECT_NE(e.Message.find("Code"), std::string::npos) << e.Message;
        EXPECT_NE(e.Message.find("S.PX"), std::string::npos) << e.Message;
        EXPECT_EQ(pxtest::ReadBytes(path), db0);
        EXPECT_EQ(pxtest::ReadBytes(dir.File("S.PX")), px0);
      }
      if (!refuse) continue;
      // As a key edit of "B1".
      std::vector<uint8_t> b1(t->Info().RecordSize, 0);
      t->SetString(b1.data(), 0, "B1");
      const RecordPos pos = *t->FindKey(b1.data());
      auto after = b1;
      SetAlphaRaw(t->Info().Fields[0], after.data(), k.key);
      try {
        t->UpdateRecord(pos, b1.data(), after.data());
        ADD_FAILURE() << "no error";
      } catch (const EngineError& e) {
        EXPECT_EQ(e.Code(), code::kNotSupported) << e.Message;
      }
      EXPECT_EQ(pxtest::ReadBytes(path), db0);
    }
  }
}

namespace {

// T.DB keyed on Id, with Names "ABC", "ABD" and "XY" (Ids 1 to 3), in sort
// order SORTORDER (empty: the engine's default, "ascii").
std::string ThreeNames(const pxtest::TempDir& dir, const std::string& sortOrder) {
  const std::string path = dir.File("T.DB");
  CreateOptions o;
  o.KeyFields = 1;
  o.SortOrderName = sortOrder;
  CreateTable(path, {{"Id", 'I', 0}, {"Name", 'A', 12}}, o);
  auto t = Table::Open(path);
  std::vector<uint8_t> rec(t->Info().RecordSize, 0);
  int id = 1;
  for (const char* n : {"ABC", "ABD", "XY"}) {
    SetInt(t->Info().Fields[0], rec.data(), id++);
    t->SetString(rec.data(), 1, n);
    t->InsertRecord(rec.data());
  }
  return path;
}

}  // namespace

TEST(PxKeys, UncertainOrderInASecondaryIndexIsRefusedBeforeWriting) {
  pxtest::TempDir dir;
  const std::string path = ThreeNames(dir, "DBWINUS0");
  CreateSecondaryIndex(path, {{"Name"}, "", true});
  EXPECT_EQ(Errors(path), "");
  const auto files = Snapshot(dir);
  auto t = Table::Open(path);
  auto before = RecordOf(*t, 3), after = before;
  t->SetString(after.data(), 1, "abc");
  try {
    t->UpdateRecord(PosOf(*t, 3), before.data(), after.data());
    ADD_FAILURE() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Code(), code::kNotSupported);
    EXPECT_NE(e.Message.find(path), std::string::npos) << e.Message;
    EXPECT_NE(e.Message.find("T.X02"), std::string::npos) << e.Message;
    EXPECT_NE(e.Message.find("Name"), std::string::npos) << e.Message;
  }
  EXPECT_EQ(Snapshot(dir), files);
  // A value whose order is plain is written, and the index follows.
  t->SetString(after.data(), 1, "ABCD");
  t->UpdateRecord(PosOf(*t, 3), before.data(), after.data());
  EXPECT_EQ(Errors(path), "");
}

// An index that ignores case has bit 0 of byte 0x55 of its .X set (the
// genuine named indexes carry 1 there; single-field ones, which are
// case-sensitive, 0). Its order is not the bytes' order even on an "ascii"
// table: the engine keeps it where the two agree for certain and refuses the
// rest before writing anything; without the mark, byte order is its order.
TEST(PxKeys, ACaseInsensitiveIndexIsKeptOnlyWhereItsOrderIsCertain) {
  for (bool ignoresCase : {true, false}) {
    SCOPED_TRACE(ignoresCase ? "ignores case" : "case-sensitive");
    pxtest::TempDir dir;
    const std::string path = ThreeNames(dir, "");  // sort order "ascii"
    const std::string xg = CreateSecondaryIndex(path, {{"Name"}, "ByName", true});
    auto bytes = pxtest::ReadBytes(xg);
    EXPECT_EQ(bytes[0x55], 0);  // the engine's own indexes keep byte order
    if (ignoresCase) {
      bytes[0x55] = 0x01;
      pxtest::WriteBytes(xg, bytes);
    }
    const std::vector<IndexDesc> descs = ReadIndexDescs(path);
    ASSERT_EQ(descs.size(), 2u);
    EXPECT_EQ(descs[1].CaseInsensitive, ignoresCase);
    EXPECT_FALSE(descs[1].Descending);
    const auto files = Snapshot(dir);
    auto t = Table::Open(path);
    // An edit and an insert that "ABD" orders otherwise by case than by bytes.
    auto before = RecordOf(*t, 3), after = before;
    t->SetString(after.data(), 1, "abc");
    auto inserted = before;
    SetInt(t->Info().Fields[0], inserted.data(), 4);
    t->SetString(inserted.data(), 1, "ABc");
    for (bool insert : {false, true}) {
      try {
        if (insert)
          t->InsertRecord(inserted.data());
        else
          t->UpdateRecord(PosOf(*t, 3), before.data(), after.data());
        EXPECT_FALSE(ignoresCase) << (insert ? "insert" : "edit") << " accepted";
      } catch (const EngineError& e) {
        EXPECT_TRUE(ignoresCase) << e.Message;
        EXPECT_EQ(e.Code(), code::kNotSupported);
        EXPECT_NE(e.Message.find("T.XG0"), std::string::npos) << e.Message;
        EXPECT_NE(e.Message.find("Name"), std::string::npos) << e.Message;
        EXPECT_EQ(Snapshot(dir), files);
      }
    }
    if (ignoresCase) {
      // A value whose place is the same either way is written, and the index follows.
      t->SetString(after.data(), 1, "ABCD");
      t->UpdateRecord(PosOf(*t, 3), before.data(), after.data());
    }
    EXPECT_EQ(Errors(path), "");
  }
}

TEST(PxKeys, TwoProgramsEditingIndexedFieldsAndKeysLeaveValidIndexes) {
  pxtest::TempDir dir;
  const std::string path = Build(dir, 200);
  // This program renames the records whose id ends in 10, another one those
  // ending in 20, and moves every other key ending in 30 by 5.
  // The other program's moves shift rows inside their blocks: like the
  // database layer, an edit whose record moved finds it again by its key.
  auto retried = [](const std::function<void()>& f) {
    for (int attempt = 0;; ++attempt) try {
        f();
        return;
      } catch (const EngineError& e) {
        if (e.Code() != code::kRecordNotFound || attempt == 50) throw;
      }
  };
  auto edits = [&](Table& t, int first, bool moves) {
    for (int id = first; id <= 2000; id += 100) {
      retried([&] {
        auto before = RecordOf(t, id), after = before;
        t.SetString(after.data(), 1, "P" + std::to_string(id));
        t.UpdateRecord(PosOf(t, id), before.data(), after.data());
      });
      if (moves && (id - first) % 200 == 0) retried([&] { MoveKey(t, id + 10, id + 15); });
    }
  };
  dctest::SecondUser other([&](dctest::SecondUser& me) {
    me.Holding();  // from here both programs edit at once
    try {
      auto t = Table::Open(path);
      edits(*t, 20, true);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      throw;
    }
  });
  ASSERT_TRUE(other.Ready());
  {
    auto t = Table::Open(path);
    edits(*t, 10, false);
  }
  EXPECT_EQ(other.Wait(), 0);
  EXPECT_EQ(Errors(path), "");
  auto t = Table::Open(path);
  for (int id = 10; id <= 2000; id += 100) {
    EXPECT_EQ(t->GetString(RecordOf(*t, id).data(), 1), "P" + std::to_string(id));
    EXPECT_EQ(t->GetString(RecordOf(*t, id + 10).data(), 1), "P" + std::to_string(id + 10));
  }
  for (int id = 30; id <= 2000; id += 200) {
    EXPECT_FALSE(RecordOf(*t, id + 5).empty()) << id;
    EXPECT_TRUE(RecordOf(*t, id).empty()) << id;
  }
}

// Many inserts, key moves and indexed edits in a random order on a table
// whose long keys give its .PX three levels: after each batch the table,
// the .PX (every level), and the secondary index with its .Y agree with one
// another and with what was done; a range of keys moved away empties blocks
// and whole index blocks, and the files stay sound.
TEST(PxKeys, RandomInsertsMovesAndIndexedEditsKeepEveryFileSound) {
  pxtest::TempDir dir;
  const std::string path = dir.File("R.DB");
  CreateOptions o;
  o.KeyFields = 1;
  o.BlockSize = 1024;
  auto keyOf = [](int n) {
    char b[16];
    std::snprintf(b, sizeof b, "K%07d", n);
    return std::string(b) + std::string(40, 'k');
  };
  std::map<int, std::string> model;  // key number -> name
  {
    TableBuilder b(path, {{"Code", 'A', 60}, {"Name", 'A', 12}, {"Val", 'N', 0}}, o);
    for (int i = 0; i < 1500; ++i) {
      auto rec = b.NewRecord();
      b.SetString(rec.data(), 0, keyOf(i * 20));
      b.SetString(rec.data(), 1, "N" + std::to_string(i % 97));
      b.Add(rec.data());
      model[i * 20] = "N" + std::to_string(i % 97);
    }
    b.Finish();
  }
  CreateSecondaryIndex(path, {{"Name"}, "", true});
  auto t = Table::Open(path);
  auto find = [&](int n) {
    std::vector<uint8_t> key(t->Info().RecordSize, 0);
    t->SetString(key.data(), 0, keyOf(n));
    return t->FindKey(key.data());
  };
  auto recordOf = [&](int n) {
    Cursor c(*t);
    const auto pos = find(n);
    EXPECT_TRUE(pos && c.GoTo(*pos)) << n;
    return std::vector<uint8_t>(c.Data(), c.Data() + t->Info().RecordSize);
  };
  auto check = [&](const std::string& when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(Errors(path), "");
    std::map<int, std::string> seen;
    for (const auto& r : pxtest::AllRecords(*t))
      seen[std::stoi(t->GetString(r.data(), 0).substr(1, 7))] = t->GetString(r.data(), 1);
    ASSERT_EQ(seen, model);
  };
  std::mt19937 rng(11);
  auto pick = [&] {
    auto it = model.begin();
    std::advance(it, static_cast<long>(rng() % model.size()));
    return it->first;
  };
  auto freeKey = [&] {
    for (;;) {
      const int n = static_cast<int>(rng() % 60000);
      if (!model.count(n)) return n;
    }
  };
  for (int batch = 0; batch < 8; ++batch) {
    for (int op = 0; op < 50; ++op) {
      const unsigned kind = rng() % 3;
      if (kind == 0) {
        const int n = freeKey();
        std::vector<uint8_t> rec(t->Info().RecordSize, 0);
        t->SetString(rec.data(), 0, keyOf(n));
        t->SetString(rec.data(), 1, "I" + std::to_string(n % 50));
        t->InsertRecord(rec.data());
        model[n] = "I" + std::to_string(n % 50);
      } else if (kind == 1) {
        const int from = pick(), to = freeKey();
        auto before = recordOf(from), after = before;
        t->SetString(after.data(), 0, keyOf(to));
        t->UpdateRecord(*find(from), before.data(), after.data());
        model[to] = model[from];
        model.erase(from);
      } else {
        const int n = pick();
        auto before = recordOf(n), after = before;
        const std::string name = "E" + std::to_string(rng() % 500);
        t->SetString(after.data(), 1, name);
        t->UpdateRecord(*find(n), before.data(), after.data());
        model[n] = name;
      }
    }
    check("batch " + std::to_string(batch));
    if (HasFatalFailure()) return;
  }
  // Every key of the first tenth moves past the end: blocks empty one after
  // another, and the index blocks over them with them.
  std::vector<int> first;
  for (const auto& [n, name] : model)
    if (n < 6000) first.push_back(n);
  int to = 70000;
  for (int n : first) {
    auto before = recordOf(n), after = before;
    t->SetString(after.data(), 0, keyOf(to));
    t->UpdateRecord(*find(n), before.data(), after.data());
    model[to++] = model[n];
    model.erase(n);
  }
  check("after the range moved");
  t.reset();
  auto again = Table::Open(path);
  EXPECT_EQ(again->Info().RecordCount, model.size());
}

namespace {

// The files of the table in DIR by name, the marker's included.
std::map<std::string, std::vector<uint8_t>> FilesByName(const pxtest::TempDir& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& [path, bytes] : Snapshot(dir)) files[path.substr(path.find_last_of('/') + 1)] = bytes;
  for (const char* f : {"T.XRB", "T.XRB.new"})
    if (pxtest::Exists(dir.File(f))) files[f] = pxtest::ReadBytes(dir.File(f));
  return files;
}

void CopyFiles(const std::map<std::string, std::vector<uint8_t>>& files, const pxtest::TempDir& dir) {
  for (const auto& [name, bytes] : files) pxtest::WriteBytes(dir.File(name), bytes);
}

// Runs CHANGE on the table PATH in a child process that dies before its
// write number KILLAT; true when the change ended first.
bool ChangeKilledAt(const std::string& path, const std::function<void(Table&)>& change, int killAt) {
  const pxtest::Killed k = pxtest::RunKilledAtWrite(killAt, [&] { change(*Table::Open(path)); });
  EXPECT_NE(k, pxtest::Killed::Failed) << "the change failed in the child";
  return k == pxtest::Killed::No;
}

}  // namespace

// Changes killed before each of their writes, then the next open: every file
// of the table is byte for byte as before the change (killed before its
// marker was whole) or as the change leaves it uninterrupted (the open
// writes what the marker holds again). A moved record is never under two
// keys, the header counts what the chain holds, and pxlib reads every record
// once.
TEST(PxKeys, AChangeKilledAtAnyWriteEndsWholeOrNotAtAllAtTheNextOpen) {
  auto rename = [](Table& t, int id, const char* name) {
    auto before = RecordOf(t, id), after = before;
    t.SetString(after.data(), 1, name);
    t.UpdateRecord(PosOf(t, id), before.data(), after.data());
  };
  auto insert = [](Table& t, int id) {
    std::vector<uint8_t> rec(t.Info().RecordSize, 0);
    SetInt(t.Info().Fields[0], rec.data(), id);
    t.SetString(rec.data(), 1, "I" + std::to_string(id));
    t.InsertRecord(rec.data());
  };
  struct Case {
    const char* what;
    int records;
    std::function<void(Table&)> change;
  } cases[] = {
      {"an indexed edit", 100, [&](Table& t) { rename(t, 310, "AAA"); }},
      {"a key move into a full block (a split)", 100, [](Table& t) { MoveKey(t, 30, 505); }},
      {"a key move that empties a block", 93, [](Table& t) { MoveKey(t, 930, 15); }},
      {"a key move within a block", 100, [](Table& t) { MoveKey(t, 30, 55); }},
      {"a key move to a new last block", 92, [](Table& t) { MoveKey(t, 300, 5000); }},
      {"an insert that splits a block", 100, [&](Table& t) { insert(t, 305); }},
  };
  int kills = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    pxtest::TempDir pristineDir, referenceDir;
    Build(pristineDir, k.records);
    const auto pristine = FilesByName(pristineDir);
    CopyFiles(pristine, referenceDir);
    {
      auto t = Table::Open(referenceDir.File("T.DB"));
      k.change(*t);
    }
    const auto reference = FilesByName(referenceDir);
    ASSERT_NE(reference, pristine);
    bool finished = false;
    for (int at = 1; at < 200 && !finished; ++at) {
      SCOPED_TRACE("killed before write " + std::to_string(at));
      pxtest::TempDir dir;
      CopyFiles(pristine, dir);
      const std::string path = dir.File("T.DB");
      finished = ChangeKilledAt(path, k.change, at);
      if (!finished) ++kills;
      Table::Open(path).reset();  // finishes what the kill left
      const auto files = FilesByName(dir);
      EXPECT_TRUE(files == pristine || files == reference)
          << (files.count("T.XRB") ? "the marker stayed" : "the files are neither as before nor as after");
      EXPECT_EQ(Errors(path), "");
      const pxtest::PxlibView px = pxtest::ReadWithPxlib(path);
      ASSERT_TRUE(px.opened);
      EXPECT_EQ(px.missing, 0);
      EXPECT_EQ(std::set<int>(px.ids.begin(), px.ids.end()).size(), px.ids.size()) << "a record twice";
      EXPECT_EQ(px.ids.size(), Rows(*Table::Open(path)).size());
    }
    EXPECT_TRUE(finished) << k.what << " never ended";
  }
  std::printf("changes killed at %d writes\n", kills);
}
