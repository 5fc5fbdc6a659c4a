// What a change cut off leaves beside a table (its marker, its writes half
// made) and how the table is used next: an open that cannot finish it still
// opens the table, a change by another user finishes it before its own
// write, and a reader counts what the chain holds.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/db/paradox/pxheader.h"
#include "platform/db/paradox/pxsecondary.h"
#include "platform/db/paradox/pxtable.h"
#include "tests/common/process.h"
#include "tests/db/px_indexcheck.h"
#include "tests/db/px_pxlibread.h"
#include "tests/db/px_testutil.h"

using namespace paradox;
using pxcheck::Errors;

namespace {

std::string Build(const pxtest::TempDir& dir, int records, bool caseless = true) {
  return pxtest::MakeCaselessTable(dir, "T", records, caseless);
}

std::map<std::string, std::vector<uint8_t>> Files(const pxtest::TempDir& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const std::string& f : TableFiles(dir.File("T.DB"))) files[f] = pxtest::ReadBytes(f);
  if (pxtest::Exists(dir.File("T.XRB"))) files["T.XRB"] = pxtest::ReadBytes(dir.File("T.XRB"));
  return files;
}

using pxtest::MoveKey;
using pxtest::PosOf;
using pxtest::RecordOf;
using pxtest::SetField;

// Runs CHANGE on PATH (opened first) in a child process that dies before its
// write number KILLAT.
void KilledAt(const std::string& path, const std::function<void(Table&)>& change, int killAt) {
  EXPECT_EQ(pxtest::RunKilledAtWrite(killAt, [&] { change(*Table::Open(path)); }), pxtest::Killed::Yes)
      << "the change was not cut off";
}

}  // namespace

// A marker an earlier version of this program left (one byte: every index
// may be behind) beside an index that cannot be written anew here: the open
// writes anew what it can, keeps the marker naming the rest, and the table is
// read and changed wherever that index is not needed. A change that needs it
// is refused, naming it and why, with nothing written.
TEST(PxLeft, AMarkerNamingAnIndexThatCannotBeWrittenAnewLeavesTheTableOpen) {
  pxtest::TempDir dir;
  const std::string path = Build(dir, 40);
  pxtest::WriteBytes(dir.File("T.XRB"), {'1'});
  std::unique_ptr<Table> t;
  ASSERT_NO_THROW(t = Table::Open(path));
  EXPECT_TRUE(pxtest::Exists(dir.File("T.XRB")));
  EXPECT_EQ(pxtest::AllRecords(*t).size(), 40u);
  for (int id = 10; id <= 400; id += 10) EXPECT_FALSE(RecordOf(*t, id).empty()) << id;
  SetField(*t, 40, 3, "padding");  // a field no index covers
  SetField(*t, 50, 2, "C9");       // a field only the byte-ordered index covers
  EXPECT_EQ(t->GetString(RecordOf(*t, 40).data(), 3), "padding");
  EXPECT_EQ(t->GetString(RecordOf(*t, 50).data(), 2), "C9");
  const std::vector<std::pair<const char*, std::function<void()>>> needing = {
      {"an insert",
       [&] {
         auto rec = RecordOf(*t, 20);
         SetInt(t->Info().Fields[0], rec.data(), 25);
         t->InsertRecord(rec.data());
       }},
      {"a key move", [&] { MoveKey(*t, 60, 65); }},
      {"an edit of the index's field", [&] { SetField(*t, 60, 1, "n5"); }},
  };
  for (const auto& [what, change] : needing) {
    SCOPED_TRACE(what);
    const auto files = Files(dir);
    try {
      change();
      ADD_FAILURE() << "the change was taken";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.Code(), code::kNotSupported);
      EXPECT_NE(e.Message.find("T.XG0"), std::string::npos) << e.Message;
      EXPECT_NE(e.Message.find("Name"), std::string::npos) << e.Message;
    }
    EXPECT_EQ(Files(dir), files);
  }
  t.reset();
  EXPECT_TRUE(pxtest::Exists(dir.File("T.XRB")));
  EXPECT_NO_THROW(Table::Open(path));
  EXPECT_EQ(Errors(path), "");
}

// Another user's change cut off part-way (its marker whole, some of its
// writes made) while this program has the table open: this program's next
// edit, even one of a field no index covers, its next write lock and its
// next walk alone finish that change first; writing the change's bytes again
// later would overwrite theirs. Both end in the file.
TEST(PxLeft, AnEditOrAWalkAfterAnotherUsersChangeWasCutOffFinishesItFirst) {
  enum Way { Edit, EditUnderWriteLock, Walk };
  for (Way way : {Edit, EditUnderWriteLock, Walk}) {
    const bool walk = way == Walk;
    SCOPED_TRACE(way == Edit ? "an edit" : way == Walk ? "a walk alone" : "an edit under a write lock");
    pxtest::TempDir dir;
    const std::string path = Build(dir, 40, false);
    auto t = Table::Open(path);
    // A key move within block 1 (ids 10 to 80): cut off with the block written.
    KilledAt(path, [](Table& other) { MoveKey(other, 30, 35); }, 3);
    ASSERT_TRUE(pxtest::Exists(dir.File("T.XRB")));
    if (walk) {
      Cursor c(*t);
      ASSERT_TRUE(t->BeginSoleWalk(c));
      ASSERT_TRUE(c.First());
      while (*GetInt(t->Info().Fields[0], c.Data()) != 50) ASSERT_TRUE(c.Next());
      std::vector<uint8_t> after(c.Data(), c.Data() + t->Info().RecordSize);
      t->SetString(after.data(), 3, "walked");
      ASSERT_TRUE(c.PostInWindow(c.Pos(), c.Data(), after.data()));
      t->EndSoleWalk();
    } else {
      if (way == EditUnderWriteLock) t->LockTable(LockKind::Write);
      SetField(*t, 50, 3, "walked");
      if (way == EditUnderWriteLock) t->UnlockTable(LockKind::Write);
    }
    t.reset();
    auto again = Table::Open(path);
    EXPECT_FALSE(pxtest::Exists(dir.File("T.XRB")));
    EXPECT_TRUE(RecordOf(*again, 30).empty());
    EXPECT_FALSE(RecordOf(*again, 35).empty());
    EXPECT_EQ(again->GetString(RecordOf(*again, 50).data(), 3), "walked");
    EXPECT_EQ(pxtest::AllRecords(*again).size(), 40u);
    again.reset();
    EXPECT_EQ(Errors(path), "");
  }
}

// A change cut off in a program that keeps no marker (the header's change
// byte set, its count one ahead of the chain, as an insert killed after its
// first write leaves it): an open only reads and counts what the chain holds,
// writing nothing, also where it may write; the next change through the
// table puts the header right.
TEST(PxLeft, AHeaderLeftAheadOfItsChainIsCountedByReadersAndMendedByTheNextChange) {
  pxtest::TempDir dir;
  const std::string path = Build(dir, 40, false);
  auto b = pxtest::ReadBytes(path);
  b[detail::off::kNumRecords] = 41;
  b[detail::kChangeMarker] = 1;
  pxtest::WriteBytes(path, b);
  auto t = Table::Open(path);
  EXPECT_EQ(t->Info().RecordCount, 40u);
  EXPECT_EQ(pxtest::AllRecords(*t).size(), 40u);
  EXPECT_EQ(pxtest::ReadBytes(path), b);  // an open writes nothing for it
  auto rec = RecordOf(*t, 20);
  SetInt(t->Info().Fields[0], rec.data(), 25);
  t->InsertRecord(rec.data());
  const auto mended = pxtest::ReadBytes(path);
  EXPECT_EQ(mended[detail::kChangeMarker], 0);
  EXPECT_EQ(mended[detail::off::kNumRecords], 41);
  EXPECT_EQ(pxtest::ReadWithPxlib(path).ids.size(), 41u);
  t.reset();
  EXPECT_EQ(Errors(path), "");
}
