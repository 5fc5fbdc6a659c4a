// Inserts cut off at each of their writes (the process killed before it),
// then read by this engine and by pxlib: every committed record is there,
// and the next insert puts the table right. Blocks named by a damaged free
// list are refused before anything is written.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <functional>
#include <set>

#include <gtest/gtest.h>
#include "platform/db/paradox/pxheader.h"
#include "platform/db/paradox/pxtable.h"
#include "tests/db/px_pxlibread.h"
#include "tests/db/px_testutil.h"

using namespace paradox;
namespace off = paradox::detail::off;

namespace {

constexpr size_t kHeader = 0x800, kBlock = 1024;

void Put16(std::vector<uint8_t>& b, size_t o, uint16_t v) {
  b[o] = static_cast<uint8_t>(v);
  b[o + 1] = static_cast<uint8_t>(v >> 8);
}
uint16_t Get16(const std::vector<uint8_t>& b, size_t o) { return static_cast<uint16_t>(b[o] | (b[o + 1] << 8)); }

// Id (key when KEYED) and padding: 1 KiB blocks of 9 records of 104 bytes.
void Make(const std::string& path, const std::vector<int>& ids, bool keyed) {
  CreateOptions o;
  o.KeyFields = keyed ? 1 : 0;
  o.BlockSize = 1024;
  TableBuilder b(path, {{"Id", 'I', 0}, {"Pad", 'A', 100}}, o);
  for (int id : ids) {
    auto rec = b.NewRecord();
    SetInt(b.Info().Fields[0], rec.data(), id);
    b.SetString(rec.data(), 1, "row " + std::to_string(id));
    b.Add(rec.data());
  }
  b.Finish();
}

// Adds an empty block at the end of the file and puts it on the free list.
void AddFreeBlock(const std::string& path) {
  std::vector<uint8_t> b = pxtest::ReadBytes(path);
  const uint16_t blocks = Get16(b, off::kFileBlocks);
  std::vector<uint8_t> blk(kBlock, 0);
  Put16(blk, 0, 0);
  Put16(blk, 2, 1);  // a stale back link, as freed blocks keep
  Put16(blk, 4, static_cast<uint16_t>(-104));
  b.resize(kHeader + blocks * kBlock);
  b.insert(b.end(), blk.begin(), blk.end());
  Put16(b, off::kFileBlocks, blocks + 1);
  Put16(b, off::kMaxBlocks, blocks + 1);
  Put16(b, off::kFirstFree, blocks + 1);
  pxtest::WriteBytes(path, b);
}

std::vector<int> Forward(Table& t) {
  std::vector<int> v;
  Cursor c(t);
  for (bool ok = c.First(); ok; ok = c.Next()) v.push_back(*GetInt(t.Info().Fields[0], c.Data()));
  return v;
}

std::vector<int> Backward(Table& t) {
  std::vector<int> v;
  Cursor c(t);
  for (bool ok = c.Last(); ok; ok = c.Prior()) v.push_back(*GetInt(t.Info().Fields[0], c.Data()));
  std::reverse(v.begin(), v.end());
  return v;
}

// Runs an insert of ID into PATH in a child that dies before its write
// number KILLAT (1-based); true when the insert ended first.
bool InsertKilledAt(const std::string& path, int id, int killAt) {
  const pxtest::Killed k = pxtest::RunKilledAtWrite(killAt, [&] {
    auto t = Table::Open(path);
    std::vector<uint8_t> rec(t->Info().RecordSize, 0);
    SetInt(t->Info().Fields[0], rec.data(), id);
    t->SetString(rec.data(), 1, "row " + std::to_string(id));
    t->InsertRecord(rec.data());
  });
  EXPECT_NE(k, pxtest::Killed::Failed) << "the insert failed in the child";
  return k == pxtest::Killed::No;
}

void CopyTable(const pxtest::TempDir& from, const pxtest::TempDir& to) {
  for (const char* f : {"T.DB", "T.PX"})
    if (pxtest::Exists(from.File(f))) pxtest::WriteBytes(to.File(f), pxtest::ReadBytes(from.File(f)));
}

}  // namespace

TEST(PxCrash, AnInsertKilledAtAnyWriteLosesNoCommittedRecord) {
  struct Case {
    const char* what;
    std::vector<int> ids;
    bool keyed;
    bool freeBlock;
    int insert;
  } cases[] = {
      {"room in the block", {10, 20, 30, 40, 50, 60, 70, 80}, true, false, 45},
      {"split of a middle block", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, true, false, 45},
      {"split of the last block", {10, 20, 30, 40, 50, 60, 70, 80, 90}, true, false, 45},
      {"new last block", {10, 20, 30, 40, 50, 60, 70, 80, 90}, true, false, 95},
      {"split into a free block", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, true, true, 45},
      {"first record", {}, true, false, 45},
      {"unkeyed, new last block", {10, 20, 30, 40, 50, 60, 70, 80, 90}, false, false, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pxtest::TempDir pristine;
    Make(pristine.File("T.DB"), c.ids, c.keyed);
    if (c.freeBlock) AddFreeBlock(pristine.File("T.DB"));
    std::vector<int> committed = c.ids;
    std::vector<int> complete = c.ids;
    complete.push_back(c.insert);
    if (c.keyed) std::sort(complete.begin(), complete.end());
    bool finished = false;
    for (int k = 1; k < 40 && !finished; ++k) {
      SCOPED_TRACE("killed before write " + std::to_string(k));
      pxtest::TempDir dir;
      CopyTable(pristine, dir);
      const std::string path = dir.File("T.DB");
      finished = InsertKilledAt(path, c.insert, k);
      {
        auto t = Table::Open(path);
        const std::vector<int> fwd = Forward(*t);
        EXPECT_TRUE(fwd == committed || fwd == complete) << "forward walk of " << fwd.size();
        EXPECT_EQ(Backward(*t), fwd);
        if (c.keyed)
          for (int id : committed) {
            std::vector<uint8_t> key(t->Info().RecordSize, 0);
            SetInt(t->Info().Fields[0], key.data(), id);
            EXPECT_TRUE(t->FindKey(key.data())) << id;
          }
      }
      const pxtest::PxlibView px = pxtest::ReadWithPxlib(path);
      ASSERT_TRUE(px.opened);
      for (int id : committed)
        EXPECT_NE(std::find(px.ids.begin(), px.ids.end(), id), px.ids.end()) << "pxlib misses " << id;
      EXPECT_EQ(std::set<int>(px.ids.begin(), px.ids.end()).size(), px.ids.size()) << "pxlib reads a record twice";
      EXPECT_LE(px.missing, 1);
      // The next insert finds the table as the chain is and puts it right.
      {
        auto t = Table::Open(path);
        std::vector<uint8_t> rec(t->Info().RecordSize, 0);
        SetInt(t->Info().Fields[0], rec.data(), 7000);
        EXPECT_NO_THROW(t->InsertRecord(rec.data()));
        const std::vector<int> fwd = Forward(*t);
        EXPECT_EQ(t->Info().RecordCount, fwd.size());
        EXPECT_EQ(Backward(*t), fwd);
      }
      const std::vector<uint8_t> bytes = pxtest::ReadBytes(path);
      EXPECT_EQ(bytes[detail::kChangeMarker], 0) << "the change marker stayed set";
      const pxtest::PxlibView after = pxtest::ReadWithPxlib(path);
      EXPECT_EQ(after.missing, 0);
      EXPECT_EQ(after.ids.size(), static_cast<size_t>(Get16(bytes, 6) | (Get16(bytes, 8) << 16)));
    }
    EXPECT_TRUE(finished) << "the insert never ended";
  }
}

TEST(PxCrash, ADamagedFreeListIsRefusedBeforeAnyWrite) {
  struct Case {
    const char* what;
    uint16_t firstFree;  // 0: the block the case adds
    bool recordsInFree;
  } cases[] = {
      {"names a block of the chain", 2, false},
      {"names the first block", 1, false},
      {"names a block that holds records", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pxtest::TempDir dir;
    const std::string path = dir.File("T.DB");
    Make(path, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110}, true);  // blocks of 9 and 2
    AddFreeBlock(path);
    std::vector<uint8_t> b = pxtest::ReadBytes(path);
    if (c.firstFree) Put16(b, off::kFirstFree, c.firstFree);
    if (c.recordsInFree) Put16(b, kHeader + 2 * kBlock + 4, 0);  // one record
    pxtest::WriteBytes(path, b);
    const std::vector<uint8_t> px = pxtest::ReadBytes(dir.File("T.PX"));
    {
      auto t = Table::Open(path);
      std::vector<uint8_t> rec(t->Info().RecordSize, 0);
      SetInt(t->Info().Fields[0], rec.data(), 45);  // block 1 is full: a new block is needed
      try {
        t->InsertRecord(rec.data());
        ADD_FAILURE() << "the insert took the block";
      } catch (const EngineError& e) {
        EXPECT_EQ(e.Code(), code::kFileCorrupt);
        EXPECT_NE(e.Message.find("free list"), std::string::npos) << e.Message;
      }
    }
    EXPECT_EQ(pxtest::ReadBytes(path), b);
    EXPECT_EQ(pxtest::ReadBytes(dir.File("T.PX")), px);
  }
  // A sound free block is taken.
  pxtest::TempDir dir;
  const std::string path = dir.File("T.DB");
  Make(path, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110}, true);
  AddFreeBlock(path);
  auto t = Table::Open(path);
  std::vector<uint8_t> rec(t->Info().RecordSize, 0);
  SetInt(t->Info().Fields[0], rec.data(), 45);
  const RecordPos at = t->InsertRecord(rec.data());
  t->Refresh();
  EXPECT_EQ(t->Info().FileBlocks, 3);
  EXPECT_EQ(t->Info().FirstFreeBlock, 0);
  EXPECT_TRUE(at.Block == 3 || at.Block == 1);
  EXPECT_EQ(Forward(*t).size(), 12u);
}

// Our cursor read a free block ahead before another user's split took it
// into the chain: when the walk reaches it through the new link it reads it
// again instead of ending there.
TEST(PxCrash, AWalkReachingAFreeBlockAnotherUserTookReadsItAgain) {
  pxtest::TempDir dir;
  const std::string path = dir.File("T.DB");
  Make(path, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110}, true);  // blocks of 9 and 2
  AddFreeBlock(path);
  auto t = Table::Open(path);
  Cursor c(*t);
  ASSERT_TRUE(c.First());  // blocks 1 to 3 read, 3 free
  const pid_t pid = fork();
  if (pid == 0) {
    auto o = Table::Open(path);
    std::vector<uint8_t> rec(o->Info().RecordSize, 0);
    SetInt(o->Info().Fields[0], rec.data(), 45);
    o->InsertRecord(rec.data());  // splits block 1 into the free block
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  c.Reload();  // as an edit of the current record does
  std::vector<int> ids{*GetInt(t->Info().Fields[0], c.Data())};
  while (c.Next()) ids.push_back(*GetInt(t->Info().Fields[0], c.Data()));
  EXPECT_EQ(ids, (std::vector<int>{10, 20, 30, 40, 45, 50, 60, 70, 80, 90, 100, 110}));
}
