// Locks between processes: a lock held by another program makes ours fail
// with a category 0x28 error that names that program after "User:"; killing
// the holder releases its locks.
#include <unistd.h>

#include <functional>
#include <iostream>

#include <gtest/gtest.h>

#include "platform/db/paradox/pxtable.h"
#include "tests/common/process.h"
#include "tests/db/px_testutil.h"

using namespace paradox;

namespace {

// Expects F to fail with a lock conflict naming process PID; returns the code.
int ExpectConflict(const std::function<void()>& f, pid_t pid) {
  try {
    f();
    ADD_FAILURE() << "no lock conflict";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Category(), 0x28) << e.Message;
    const size_t user = e.Message.find("User:");
    EXPECT_NE(user, std::string::npos) << e.Message;
    if (user != std::string::npos) {
      EXPECT_NE(e.Message.find("pid " + std::to_string(pid), user), std::string::npos) << e.Message;
    }
    if (::testing::Test::HasFailure()) std::cerr << e.Message << "\n";
    return e.Code();
  }
  return 0;
}

std::string MakeTable(const pxtest::TempDir& dir, bool keyed = true) {
  const std::string path = dir.File(keyed ? "LOCKS.DB" : "UNKEYED.DB");
  CreateOptions o;
  o.KeyFields = keyed ? 1 : 0;
  TableBuilder b(path, {{"Id", 'I', 0}, {"Qty", 'N', 0}}, o);
  for (int i = 1; i <= 50; ++i) {
    auto rec = b.NewRecord();
    SetInt(b.Info().Fields[0], rec.data(), i);
    b.Add(rec.data());
  }
  b.Finish();
  return path;
}

RecordPos PosOf(Table& t, uint32_t seq) {
  Cursor c(t);
  c.GoToSeqNo(seq);
  return c.Pos();
}

// Each test's table, LOCKS.DB, and the other program that holds it.
class PxLock : public ::testing::Test {
 protected:
  // Starts a program that opens the table (exclusively when asked), does
  // HOLD with it and keeps it open until KillHolder(); its pid (-1 when it
  // could not).
  pid_t HoldOpen(const std::function<void(Table&)>& hold, bool exclusive = false) {
    holder_ = std::make_unique<dctest::SecondUser>([&](dctest::SecondUser& me) {
      auto held = Table::Open(path, exclusive);
      if (hold) hold(*held);
      me.Holding();
      me.AwaitRelease();
    });
    return holder_->Ready() ? holder_->Pid() : -1;
  }
  // Kills the holder and waits for its end, which frees what it held.
  void KillHolder() { holder_->Kill(); }

  pxtest::TempDir dir;
  std::string path = MakeTable(dir);

 private:
  std::unique_ptr<dctest::SecondUser> holder_;
};

}  // namespace

TEST_F(PxLock, TableWriteLockOfAnotherProcessBlocksLocksAndEditsUntilItDies) {
  const pid_t pid = HoldOpen([](Table& held) { held.LockTable(LockKind::Write); });
  ASSERT_GT(pid, 0);
  auto t = Table::Open(path);
  EXPECT_EQ(pxtest::AllRecords(*t).size(), 50u);  // reading goes on
  EXPECT_EQ(ExpectConflict([&] { t->LockTable(LockKind::Write); }, pid), code::kTableLocked);
  EXPECT_NE(ExpectConflict([&] { t->LockTable(LockKind::Read); }, pid), 0);
  EXPECT_NE(ExpectConflict([&] { t->LockRecord(PosOf(*t, 3)); }, pid), 0);
  std::vector<uint8_t> rec(t->Info().RecordSize, 0);
  SetInt(t->Info().Fields[0], rec.data(), 99);
  EXPECT_NE(ExpectConflict([&] { t->InsertRecord(rec.data()); }, pid), 0);
  KillHolder();
  t->LockTable(LockKind::Write);
  t->InsertRecord(rec.data());
  t->UnlockTable(LockKind::Write);
  EXPECT_EQ(pxtest::AllRecords(*t).size(), 51u);
}

// Records 10 and 11 share a block: a keyed table names their locks by their
// keys, an unkeyed one by their places.
TEST_F(PxLock, RecordLocksConflictOnTheSameRecordOnly) {
  for (const bool keyed : {true, false}) {
    SCOPED_TRACE(keyed ? "keyed" : "unkeyed");
    if (!keyed) path = MakeTable(dir, false);
    const pid_t pid = HoldOpen([](Table& held) { held.LockRecord(PosOf(held, 10)); });
    ASSERT_GT(pid, 0);
    auto t = Table::Open(path);
    const RecordPos p10 = PosOf(*t, 10), p11 = PosOf(*t, 11);
    ASSERT_EQ(p10.Block, p11.Block);
    EXPECT_EQ(ExpectConflict([&] { t->LockRecord(p10); }, pid), code::kRecordLocked);
    t->LockRecord(p11);  // another record is free
    t->UnlockRecord(p11);
    // A write to the held record without taking its lock first is refused too.
    Cursor c(*t);
    ASSERT_TRUE(c.GoTo(p10));
    std::vector<uint8_t> before(c.Data(), c.Data() + t->Info().RecordSize), after = before;
    SetDouble(t->Info().Fields[1], after.data(), 5.0);
    EXPECT_EQ(ExpectConflict([&] { t->UpdateRecord(p10, before.data(), after.data()); }, pid),
              code::kRecordLocked);
    // Someone editing keeps the whole table from being write-locked.
    EXPECT_NE(ExpectConflict([&] { t->LockTable(LockKind::Write); }, pid), 0);
    KillHolder();
    t->LockRecord(p10);
    t->UpdateRecord(p10, before.data(), after.data());
    t->UnlockRecord(p10);
    c.Reload();
    EXPECT_EQ(GetDouble(t->Info().Fields[1], c.Data()), 5.0);
  }
}

TEST_F(PxLock, ExclusiveOpenKeepsOthersOut) {
  struct Case {
    bool childExclusive, parentExclusive;
  } cases[] = {{true, false}, {false, true}, {true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.childExclusive ? "exclusive" : "shared") + " holder");
    const pid_t pid = HoldOpen({}, k.childExclusive);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ExpectConflict([&] { Table::Open(path, k.parentExclusive); }, pid), code::kTableBusy);
    KillHolder();
    EXPECT_NO_THROW(Table::Open(path, k.parentExclusive));
  }
  // Within one process, two opens conflict the same way.
  auto a = Table::Open(path, true);
  EXPECT_THROW(Table::Open(path), EngineError);
}

TEST_F(PxLock, RecordLocksTakenUnderATableWriteLockOutliveIt) {
  const pid_t pid = HoldOpen([](Table& held) {
    held.LockTable(LockKind::Write);
    held.LockRecord(PosOf(held, 10));  // kept in the holder's books while it has the table
    held.UnlockTable(LockKind::Write);  // and a real lock from here on
  });
  ASSERT_GT(pid, 0);
  auto t = Table::Open(path);
  EXPECT_EQ(ExpectConflict([&] { t->LockRecord(PosOf(*t, 10)); }, pid), code::kRecordLocked);
  t->LockRecord(PosOf(*t, 11));
  t->UnlockRecord(PosOf(*t, 11));
  KillHolder();
  t->LockRecord(PosOf(*t, 10));
}
