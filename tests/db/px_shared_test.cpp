// Tables other users share, each user a real process: their committed
// changes reach our cursors and key searches, record locks stay with their
// records while others insert, the writer mutex wait is bounded, and table
// locks count.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "platform/db/paradox/pxlock.h"
#include "platform/db/paradox/pxtable.h"
#include "tests/common/process.h"
#include "tests/db/px_testutil.h"

using namespace paradox;

namespace {

// Runs F in a child process and waits for it; true when it ended normally
// without an engine error.
bool InChild(const std::function<void()>& f) {
  const pid_t pid = fork();
  if (pid == 0) {
    int rc = 0;
    try {
      f();
    } catch (const EngineError& e) {
      fprintf(stderr, "child: %s\n", e.Message.c_str());
      rc = 3;
    }
    _exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}


// Keyed on Id; Qty counts. 1 KiB blocks hold 9 records of 104 bytes.
std::string MakeKeyed(const pxtest::TempDir& dir, const std::vector<int>& ids, const std::string& name = "SHARED.DB") {
  const std::string path = dir.File(name);
  CreateOptions o;
  o.KeyFields = 1;
  o.BlockSize = 1024;
  TableBuilder b(path, {{"Id", 'I', 0}, {"Qty", 'I', 0}, {"Pad", 'A', 96}}, o);
  for (int id : ids) {
    auto rec = b.NewRecord();
    SetInt(b.Info().Fields[0], rec.data(), id);
    SetInt(b.Info().Fields[1], rec.data(), 0);
    b.Add(rec.data());
  }
  b.Finish();
  return path;
}

std::vector<uint8_t> Record(Table& t, int id, int qty = 0) {
  std::vector<uint8_t> rec(t.Info().RecordSize, 0);
  SetInt(t.Info().Fields[0], rec.data(), id);
  SetInt(t.Info().Fields[1], rec.data(), qty);
  return rec;
}

void Insert(const std::string& path, const std::vector<int>& ids) {
  auto t = Table::Open(path);
  for (int id : ids) t->InsertRecord(Record(*t, id).data());
}

std::vector<int> Ids(Table& t) {
  std::vector<int> out;
  Cursor c(t);
  for (bool ok = c.First(); ok; ok = c.Next()) out.push_back(*GetInt(t.Info().Fields[0], c.Data()));
  return out;
}

std::vector<int> Range(int from, int to, int step = 1) {
  std::vector<int> v;
  for (int i = from; i <= to; i += step) v.push_back(i);
  return v;
}

}  // namespace

// Another user appends while our table is open: the key search, a new walk
// and the last record find what they committed, whether the table was empty
// at our open or our cursor held blocks read before.
TEST(PxShared, OtherUsersInsertsReachOurKeySearchesAndWalks) {
  for (const bool emptyAtOpen : {true, false}) {
    SCOPED_TRACE(emptyAtOpen ? "empty at open" : "rows at open");
    pxtest::TempDir dir;
    const std::string path = MakeKeyed(dir, emptyAtOpen ? std::vector<int>{} : Range(2, 40, 2));
    auto t = Table::Open(path);
    Cursor c(*t);
    c.First();  // our view before theirs
    ASSERT_TRUE(InChild([&] { Insert(path, Range(1, 400, emptyAtOpen ? 1 : 2)); }));

    for (int id : {1, 199, 399}) {
      auto key = Record(*t, id);
      EXPECT_TRUE(t->FindKey(key.data())) << id;
    }
    std::vector<int> want = Range(1, 400, emptyAtOpen ? 1 : 2);
    if (!emptyAtOpen) {
      for (int id : Range(2, 40, 2)) want.push_back(id);
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(Ids(*t), want);
    ASSERT_TRUE(c.Last());
    EXPECT_EQ(*GetInt(t->Info().Fields[0], c.Data()), want.back());
    // And our own change of a record they added.
    auto before = Record(*t, 399), after = Record(*t, 399, 5);
    const auto pos = t->FindKey(before.data());
    ASSERT_TRUE(pos);
    t->UpdateRecord(*pos, before.data(), after.data());
  }
}

// A walk that began before another user split the blocks ahead of it ends
// without an error, shows every record that was there when it began, and
// none twice.
TEST(PxShared, AWalkAcrossBlocksOthersSplitMeanwhileMissesNothing) {
  pxtest::TempDir dir;
  const std::string path = MakeKeyed(dir, Range(10, 1000, 10));  // 100 rows in full blocks
  auto t = Table::Open(path);
  Cursor c(*t);
  ASSERT_TRUE(c.First());
  std::vector<int> seen{*GetInt(t->Info().Fields[0], c.Data())};
  for (int i = 0; i < 30 && c.Next(); ++i) seen.push_back(*GetInt(t->Info().Fields[0], c.Data()));
  // Splits behind, at and ahead of the cursor.
  ASSERT_TRUE(InChild([&] { Insert(path, {105, 305, 306, 307, 308, 505, 995, 1005}); }));
  while (c.Next()) seen.push_back(*GetInt(t->Info().Fields[0], c.Data()));
  const std::set<int> unique(seen.begin(), seen.end());
  EXPECT_EQ(unique.size(), seen.size()) << "a record was shown twice";
  for (int id : Range(10, 1000, 10)) EXPECT_TRUE(unique.count(id)) << id;
}

// A lock we hold names our record by its key: another user's inserts move
// the record to another slot and block, and still our post finds it, while
// the other user meets our lock on it wherever it is.
TEST(PxShared, AHeldRecordLockSurvivesOtherUsersInsertsAndSplits) {
  pxtest::TempDir dir;
  const std::string path = MakeKeyed(dir, Range(100, 190, 10));  // 10 rows: blocks of 9 and 1
  auto t = Table::Open(path);
  auto before = Record(*t, 150);
  const auto pos = t->FindKey(before.data());
  ASSERT_TRUE(pos);
  t->LockRecord(*pos, before.data());
  const pid_t self = getpid();
  ASSERT_TRUE(InChild([&] {
    Insert(path, {101, 102, 103, 104, 105, 106, 107});  // shifts 150 and splits its block
    auto o = Table::Open(path);
    auto rec = Record(*o, 150);
    const auto moved = o->FindKey(rec.data());
    if (!moved || *moved == *pos) _exit(4);  // the insert did not move it
    try {
      o->LockRecord(*moved);
      _exit(5);
    } catch (const EngineError& e) {
      if (e.Code() != code::kRecordLocked || e.Message.find("pid " + std::to_string(self)) == std::string::npos)
        _exit(6);
    }
  }));
  auto after = Record(*t, 150, 7);
  const RecordPos now = t->UpdateRecord(*pos, before.data(), after.data());
  EXPECT_FALSE(now == *pos);
  t->UnlockRecord(now, after.data());
  auto found = t->FindKey(before.data());
  ASSERT_TRUE(found);
  Cursor c(*t);
  ASSERT_TRUE(c.GoTo(*found));
  EXPECT_EQ(*GetInt(t->Info().Fields[1], c.Data()), 7);
  EXPECT_EQ(Ids(*t).size(), 17u);
}

// A writer that stops in the middle of a change holds the writer mutex, also
// when it holds a table write lock: the others' waits, to read or to write,
// end in a lock conflict that names it, after the limit.
TEST(PxShared, AWriterThatHangsTurnsIntoALockConflictNamingIt) {
  const std::vector<std::pair<const char*, std::function<void(Table&)>>> writers = {
      {"an insert", [](Table& o) { o.InsertRecord(Record(o, 50).data()); }},
      {"an edit under a table write lock",
       [](Table& o) {
         o.LockTable(LockKind::Write);
         auto before = Record(o, 7), after = Record(o, 7, 3);
         o.UpdateRecord(*o.FindKey(before.data()), before.data(), after.data());
       }},
      {"a key move under a table write lock",
       [](Table& o) {
         o.LockTable(LockKind::Write);
         auto before = Record(o, 7), after = Record(o, 70);
         o.UpdateRecord(*o.FindKey(before.data()), before.data(), after.data());
       }},
  };
  for (const auto& [writerName, write] : writers) {
    SCOPED_TRACE(writerName);
    pxtest::TempDir dir;
    const std::string path = MakeKeyed(dir, Range(1, 20));
    auto t = Table::Open(path);  // open before the writer stops
    auto before = Record(*t, 5), after = Record(*t, 5, 1);
    const RecordPos pos = *t->FindKey(before.data());
    dctest::SecondUser holder([&](dctest::SecondUser& me) {
      static dctest::SecondUser* self = nullptr;
      self = &me;
      auto o = Table::Open(path);
      SetWriteHook([] {
        self->Holding();
        for (;;) pause();  // frozen in the middle of its change
      });
      write(*o);
    });
    ASSERT_TRUE(holder.Ready());
    SetMutexWaitLimit(300);
    const std::vector<std::pair<const char*, std::function<void()>>> waits = {
        {"an open", [&] { Table::Open(path); }},
        {"the record count", [&] { t->Refresh(); }},
        {"a walk", [&] { Cursor(*t).First(); }},
        {"a key search", [&] { t->FindKey(before.data()); }},
        {"an update", [&] { t->UpdateRecord(pos, before.data(), after.data()); }},
        {"an insert", [&] { t->InsertRecord(Record(*t, 60).data()); }},
    };
    for (const auto& [name, wait] : waits) {
      SCOPED_TRACE(name);
      auto waiter = std::async(std::launch::async, [&]() -> std::string {
        try {
          wait();
        } catch (const EngineError& e) {
          return e.Message;
        }
        return "no error";
      });
      const bool ended = waiter.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
      if (!ended) holder.Kill();  // lets a waiter that hangs go on
      const std::string message = waiter.get();
      EXPECT_TRUE(ended) << "the wait did not end";
      EXPECT_NE(message.find("Table is locked"), std::string::npos) << message;
      EXPECT_NE(message.find("pid " + std::to_string(holder.Pid())), std::string::npos) << message;
    }
    SetMutexWaitLimit(5000);
  }
}

// LockTable twice needs UnlockTable twice: the table stays locked for the
// others until the last, and one more raises "not locked".
TEST(PxShared, TableLocksCountTheirLocksAndUnlocks) {
  pxtest::TempDir dir;
  const std::string path = MakeKeyed(dir, Range(1, 20));
  auto t = Table::Open(path);
  auto othersCanLock = [&] {
    return InChild([&] {
      auto o = Table::Open(path);
      o->LockRecord(RecordPos{1, 0, 1});
    });
  };
  t->LockTable(LockKind::Write);
  t->LockTable(LockKind::Write);
  t->UnlockTable(LockKind::Write);
  EXPECT_TRUE(t->TableLocked(LockKind::Write));
  EXPECT_FALSE(othersCanLock());
  t->UnlockTable(LockKind::Write);
  EXPECT_FALSE(t->TableLocked(LockKind::Write));
  EXPECT_TRUE(othersCanLock());
  try {
    t->UnlockTable(LockKind::Write);
    ADD_FAILURE() << "a third unlock was accepted";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Code(), code::kNotLocked);
  }
}

// Two opens of one table in one program meet as two users do: a conflict
// naming this program, never a wait.
TEST(PxShared, TwoOpensOfOneProgramMeetAsUsers) {
  pxtest::TempDir dir;
  const std::string path = MakeKeyed(dir, Range(1, 20));
  auto a = Table::Open(path), b = Table::Open(path);
  a->LockTable(LockKind::Write);
  auto rec = Record(*b, 3), after = Record(*b, 3, 9);
  for (const auto& f : std::vector<std::function<void()>>{
           [&] { b->LockTable(LockKind::Read); },
           [&] { b->LockRecord(*b->FindKey(rec.data()), rec.data()); },
           [&] { b->UpdateRecord(*b->FindKey(rec.data()), rec.data(), after.data()); },
           [&] { b->InsertRecord(Record(*b, 99).data()); }}) {
    try {
      f();
      ADD_FAILURE() << "no conflict";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.Category(), 0x28) << e.Message;
      EXPECT_NE(e.Message.find("pid " + std::to_string(getpid())), std::string::npos) << e.Message;
    }
  }
  a->UnlockTable(LockKind::Write);
  b->UpdateRecord(*b->FindKey(rec.data()), rec.data(), after.data());
}

// An exclusive open of another user is seen by the check made before an open.
TEST(PxShared, AnotherUsersExclusiveHoldIsSeenBeforeOpening) {
  pxtest::TempDir dir;
  const std::string path = MakeKeyed(dir, Range(1, 5));
  EXPECT_NO_THROW(CheckNotHeldExclusively(path));
  auto shared = Table::Open(path);
  EXPECT_NO_THROW(CheckNotHeldExclusively(path));  // shared opens are no obstacle
  shared.reset();
  dctest::SecondUser exclusive([&](dctest::SecondUser& me) {
    auto held = Table::Open(path, true);
    me.Holding();
    me.AwaitRelease();
  });
  ASSERT_TRUE(exclusive.Ready());
  try {
    CheckNotHeldExclusively(path);
    ADD_FAILURE() << "the exclusive hold was not seen";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Code(), code::kTableBusy);
    EXPECT_NE(e.Message.find("pid " + std::to_string(exclusive.Pid())), std::string::npos) << e.Message;
  }
  exclusive.Kill();
  EXPECT_NO_THROW(CheckNotHeldExclusively(path));
}

// A walk alone keeps its posts in the cursor's window; another process that
// opens the table meanwhile waits until the walker, at its next window or
// step, has written them back, and then reads every one. Later posts go
// straight to the file, and the bytes at the end are those of posts made one
// by one.
TEST(PxShared, AnotherProcessOpeningDuringAWalkAloneReadsEveryPostedChange) {
  pxtest::TempDir dir;
  const std::vector<int> ids = Range(1, 3000);  // 9 records a block: many windows
  const std::string path = MakeKeyed(dir, ids);
  const std::string expectPath = MakeKeyed(dir, ids, "EXPECT.DB");
  {
    auto e = Table::Open(expectPath);
    for (int id : ids) {
      auto before = Record(*e, id), after = Record(*e, id, id * 2);
      e->UpdateRecord(*e->FindKey(before.data()), before.data(), after.data());
    }
  }
  auto t = Table::Open(path);
  auto cursor = std::make_unique<Cursor>(*t);  // ends before the table
  Cursor& c = *cursor;
  ASSERT_TRUE(t->BeginSoleWalk(c));
  auto post = [&] {
    std::vector<uint8_t> after(c.Data(), c.Data() + t->Info().RecordSize);
    SetInt(t->Info().Fields[1], after.data(), *GetInt(t->Info().Fields[0], c.Data()) * 2);
    ASSERT_TRUE(c.PostInWindow(c.Pos(), c.Data(), after.data()));
  };
  ASSERT_TRUE(c.First());
  int posted = 0;
  for (; posted < 100; ++posted, c.Next()) post();
  {
    // Kept in the window so far: the file still holds the old values.
    const std::vector<uint8_t> bytes = pxtest::ReadBytes(path);
    const size_t firstRecord = 0x800 + 6;
    EXPECT_EQ(bytes[firstRecord + 7], 0) << "a post was written at once";  // Qty of Id 1: 0, not 2
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t reader = fork();
  if (reader == 0) {
    close(fds[0]);
    int seen = 0;
    try {
      auto o = Table::Open(path);  // waits for the walker's write-back
      Cursor rc(*o);
      for (bool ok = rc.First(); ok; ok = rc.Next())
        if (*GetInt(o->Info().Fields[1], rc.Data()) == *GetInt(o->Info().Fields[0], rc.Data()) * 2) ++seen;
    } catch (...) {
      seen = -1;
    }
    if (write(fds[1], &seen, sizeof seen) != sizeof seen) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  ASSERT_TRUE(pxtest::SeesAnOpenerWaiting(path));  // the reader waits at its open meanwhile
  while (t->SoleWalkBy(c)) {  // until the walker saw the reader and let go
    post();
    ++posted;
    if (!c.Next()) break;
  }
  int seen = 0;
  ASSERT_EQ(read(fds[0], &seen, sizeof seen), static_cast<ssize_t>(sizeof seen));
  close(fds[0]);
  waitpid(reader, nullptr, 0);
  EXPECT_FALSE(t->SoleWalkBy(c));
  EXPECT_GE(seen, 100) << "the reader missed posted changes";
  EXPECT_LE(seen, posted);
  // The rest of the walk writes each post through.
  for (bool ok = c.HasRecord(); ok; ok = c.Next()) {
    std::vector<uint8_t> after(c.Data(), c.Data() + t->Info().RecordSize);
    SetInt(t->Info().Fields[1], after.data(), *GetInt(t->Info().Fields[0], c.Data()) * 2);
    EXPECT_FALSE(c.PostInWindow(c.Pos(), c.Data(), after.data()));
    t->UpdateRecord(c.Pos(), c.Data(), after.data());
    c.Patch(c.Pos(), after.data());
  }
  cursor.reset();
  t.reset();
  // The blocks (the headers differ in the table's name only).
  const auto got = pxtest::ReadBytes(path), want = pxtest::ReadBytes(expectPath);
  ASSERT_EQ(got.size(), want.size());
  const auto diff = std::mismatch(got.begin() + 0x800, got.end(), want.begin() + 0x800);
  EXPECT_EQ(diff.first, got.end()) << "the blocks differ at byte " << (diff.first - got.begin());
}

// A walk alone that goes slowly, a record at a time with a pause after each
// (its caller busy elsewhere), lets another process's open in well within
// the open's wait, in the middle of its window: the opener never meets the
// table as busy, whatever the walker's pace. Its posts then go to the file
// as every edit's do.
TEST(PxShared, ASlowWalkAloneLetsAnOpenerInWithinTheOpensWait) {
  pxtest::TempDir dir;
  const std::string path = MakeKeyed(dir, Range(1, 3000));  // 576 records a window
  auto t = Table::Open(path);
  auto cursor = std::make_unique<Cursor>(*t);  // ends before the table
  Cursor& c = *cursor;
  ASSERT_TRUE(t->BeginSoleWalk(c));
  ASSERT_TRUE(c.First());
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t opener = fork();
  if (opener == 0) {
    char r = 'o';
    try {
      Table::Open(path);
    } catch (const EngineError& e) {
      r = e.Code() == code::kTableBusy ? 'b' : 'e';
    }
    _exit(write(report[1], &r, 1) == 1 ? 0 : 2);
  }
  close(report[1]);
  ASSERT_TRUE(pxtest::SeesAnOpenerWaiting(path));
  // A record, its post, then a pause of 5 ms that ends early when the opener
  // has its answer: a window takes the walker about 3 s.
  char r = 0;
  int steps = 0;
  for (bool more = true; more && r == 0; more = c.Next(), ++steps) {
    std::vector<uint8_t> after(c.Data(), c.Data() + t->Info().RecordSize);
    SetInt(t->Info().Fields[1], after.data(), 1);
    if (!c.PostInWindow(c.Pos(), c.Data(), after.data())) {
      ASSERT_FALSE(t->SoleWalkBy(c));
      t->UpdateRecord(c.Pos(), c.Data(), after.data());
      c.Patch(c.Pos(), after.data());
    }
    pollfd p{report[0], POLLIN, 0};
    if (poll(&p, 1, 5) == 1 && read(report[0], &r, 1) != 1) r = 'x';
  }
  waitpid(opener, nullptr, 0);
  close(report[0]);
  EXPECT_EQ(r, 'o') << "the opener met the walk alone as busy (b), or failed (e, x), after " << steps << " steps";
  EXPECT_LT(steps, 576) << "the walker let the opener in only at its next window";
  EXPECT_FALSE(t->SoleWalkBy(c));
}

// Kept posts reach the file when the walk ends, and a walk is refused while
// another process has the table open.
TEST(PxShared, AWalkAloneWritesBackAtItsEndAndNeedsTheTableToItself) {
  pxtest::TempDir dir;
  const std::string path = MakeKeyed(dir, Range(1, 50));
  {
    auto t = Table::Open(path);
    Cursor c(*t);
    ASSERT_TRUE(t->BeginSoleWalk(c));
    ASSERT_TRUE(c.First());
    const std::vector<uint8_t> before(c.Data(), c.Data() + t->Info().RecordSize);
    auto after = before;
    SetInt(t->Info().Fields[1], after.data(), 77);
    ASSERT_TRUE(c.PostInWindow(c.Pos(), before.data(), after.data()));
    EXPECT_EQ(pxtest::ReadBytes(path)[0x800 + 6 + 7], 0);  // not yet written back
    t->EndSoleWalk();
    EXPECT_EQ(pxtest::ReadBytes(path)[0x800 + 6 + 7], 77);
    // Another open in this program ends the walk itself, after writing back.
    ASSERT_TRUE(t->BeginSoleWalk(c));
    SetInt(t->Info().Fields[1], after.data(), 78);
    auto again = after;
    SetInt(t->Info().Fields[1], again.data(), 77);
    ASSERT_TRUE(c.PostInWindow(c.Pos(), again.data(), after.data()));
    auto other = Table::Open(path);
    EXPECT_FALSE(t->SoleWalkBy(c));
    EXPECT_EQ(pxtest::ReadBytes(path)[0x800 + 6 + 7], 78);
    EXPECT_FALSE(t->BeginSoleWalk(c)) << "another open of the table exists";
  }
  dctest::SecondUser holder([&](dctest::SecondUser& me) {
    auto held = Table::Open(path);
    me.Holding();
    me.AwaitRelease();
  });
  ASSERT_TRUE(holder.Ready());
  auto t = Table::Open(path);
  Cursor c(*t);
  EXPECT_FALSE(t->BeginSoleWalk(c));
  holder.Kill();
  EXPECT_TRUE(t->BeginSoleWalk(c));
}

// A walk that another user's key edits pass meanwhile meets records twice
// or not at all: that is no damage, and the walk ends without an error. The
// table was split before, so its chain runs out of file order; the walk
// reads its first window (64 blocks) before the edit and the rest after.
TEST(PxShared, AWalkThatOthersMoveRecordsUnderEndsWithoutAnError) {
  struct Case {
    const char* name;
    int from, to;  // the key edit: Id FROM becomes TO
  } cases[] = {
      {"a record ahead of the walk moves behind it (missed)", 8000, 5},
      {"a record behind the walk moves ahead of it (seen twice)", 20, 100000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    pxtest::TempDir dir;
    const std::string path = MakeKeyed(dir, Range(10, 9000, 10));  // 900 records, 100 blocks
    Insert(path, {15, 25});  // splits block 1
    auto t = Table::Open(path);
    Cursor c(*t);
    ASSERT_TRUE(c.First());
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(c.Next());
    ASSERT_TRUE(InChild([&] {
      auto o = Table::Open(path);
      auto before = Record(*o, k.from), after = Record(*o, k.to);
      const auto pos = o->FindKey(before.data());
      if (!pos) _exit(4);
      o->UpdateRecord(*pos, before.data(), after.data());
    }));
    std::multiset<int> seen;
    try {
      while (c.Next()) seen.insert(*GetInt(t->Info().Fields[0], c.Data()));
    } catch (const EngineError& e) {
      ADD_FAILURE() << e.Message;
    }
    for (int id : Range(70, 9000, 10)) {
      if (id == k.from) continue;
      EXPECT_EQ(seen.count(id), 1u) << id;
    }
  }
}

// Another user empties blocks 2 and 3 by key edits, and two later splits take
// them back into the chain further on: the walk, which read blocks 1 to 64
// before, comes to both blocks a second time and so takes more steps than
// the file has blocks. That is no loop: the walk ends without an error and
// shows every record that did not move, once.
TEST(PxShared, AWalkThatMeetsBlocksOthersReLinkedEndsWithoutAnError) {
  pxtest::TempDir dir;
  const std::string path = MakeKeyed(dir, Range(10, 6300, 10));  // 70 full blocks, block b holds 90b-80 .. 90b
  auto t = Table::Open(path);
  Cursor c(*t);
  ASSERT_TRUE(c.First());
  const std::vector<int> moved = Range(100, 270, 10);  // blocks 2 and 3
  ASSERT_TRUE(InChild([&] {
    auto o = Table::Open(path);
    for (int id : moved) {
      auto before = Record(*o, id), after = Record(*o, 100000 + id);
      o->UpdateRecord(*o->FindKey(before.data()), before.data(), after.data());
    }
    o->InsertRecord(Record(*o, 5865).data());  // splits block 66 into the freed block 3
    o->InsertRecord(Record(*o, 6045).data());  // splits block 68 into the freed block 2
  }));
  std::multiset<int> seen{*GetInt(t->Info().Fields[0], c.Data())};
  try {
    while (c.Next()) seen.insert(*GetInt(t->Info().Fields[0], c.Data()));
  } catch (const EngineError& e) {
    ADD_FAILURE() << e.Message;
  }
  for (int id : Range(10, 6300, 10)) {
    if (id >= 100 && id <= 270) continue;
    EXPECT_EQ(seen.count(id), 1u) << id;
  }
}

// Keyed on Id; one record of 518 bytes to a 1 KiB block, so a walk's window
// (64 KiB) ends at every 64th record. Ids 10, 20, ... RECORDS * 10.
std::string MakeOnePerBlock(const pxtest::TempDir& dir, int records) {
  const std::string path = dir.File("ONE.DB");
  CreateOptions o;
  o.KeyFields = 1;
  o.BlockSize = 1024;
  TableBuilder b(path, {{"Id", 'I', 0}, {"Qty", 'I', 0}, {"Pad", 'A', 255}, {"More", 'A', 255}}, o);
  for (int i = 1; i <= records; ++i) {
    auto rec = b.NewRecord();
    SetInt(b.Info().Fields[0], rec.data(), i * 10);
    SetInt(b.Info().Fields[1], rec.data(), 0);
    b.Add(rec.data());
  }
  b.Finish();
  return path;
}

// The walk stands on record 64, the end of its first window; another user
// then moves the key of record 65 past the end, which empties block 65: it
// leaves the chain for the free list, and a split may take it back at once
// elsewhere. The walk's next window starts at block 65 as its read of block
// 64 says: it finds its place again after record 64 and goes on to the
// end, showing every record that did not move. A look at the record after
// record 64 (the conversion's before a key repair) finds record 66.
TEST(PxShared, AWalkWhoseNextBlockOthersFreedOrTookElsewhereGoesOnToTheEnd) {
  struct Case {
    const char* name;
    std::vector<int> inserted;  // after the move
  } cases[] = {
      {"block 65 freed", {}},
      {"block 65 freed, then taken by the split of block 150", {1505}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    pxtest::TempDir dir;
    const std::string path = MakeOnePerBlock(dir, 200);
    auto t = Table::Open(path);
    Cursor c(*t);
    ASSERT_TRUE(c.First());
    for (int i = 1; i < 64; ++i) ASSERT_TRUE(c.Next());
    ASSERT_EQ(*GetInt(t->Info().Fields[0], c.Data()), 640);
    ASSERT_EQ(c.Pos().Block, 64);
    ASSERT_TRUE(InChild([&] {
      auto o = Table::Open(path);
      auto before = Record(*o, 650), after = Record(*o, 100000);
      o->UpdateRecord(*o->FindKey(before.data()), before.data(), after.data());
      for (int id : k.inserted) o->InsertRecord(Record(*o, id).data());
    }));
    std::vector<uint8_t> next;
    const int peeked = c.PeekNext(&next) ? *GetInt(t->Info().Fields[0], next.data()) : 0;
    EXPECT_EQ(peeked, 660) << "the record after record 64 (0: none)";
    std::multiset<int> seen;
    try {
      while (c.Next()) seen.insert(*GetInt(t->Info().Fields[0], c.Data()));
    } catch (const EngineError& e) {
      ADD_FAILURE() << e.Message;
    }
    int missed = 0;
    for (int id : Range(660, 2000, 10))
      if (seen.count(id) != 1 && ++missed <= 5) ADD_FAILURE() << "record " << id << " seen " << seen.count(id) << " times";
    EXPECT_EQ(missed, 0);
  }
}

// A walk back stands on the first record of block 10 while another user's
// insert splits block 9, the block before it, and ends: block 9 now links
// to the new block, not to block 10 as block 10's back link said when the
// walk read it. That is no damage: the step back finds its place again and
// the walk goes on to the first record, showing every record.
TEST(PxShared, AWalkBackBesideASplitOfTheBlockBeforeItGoesOnToTheStart) {
  pxtest::TempDir dir;
  const std::string path = MakeKeyed(dir, Range(10, 900, 10));  // 10 full blocks of 9
  auto t = Table::Open(path);
  Cursor c(*t);
  ASSERT_TRUE(c.Last());
  while (*GetInt(t->Info().Fields[0], c.Data()) != 820) ASSERT_TRUE(c.Prior());
  ASSERT_EQ(c.Pos().Slot, 0);
  ASSERT_TRUE(InChild([&] { Insert(path, {815}); }));
  std::multiset<int> seen;
  try {
    while (c.Prior()) seen.insert(*GetInt(t->Info().Fields[0], c.Data()));
  } catch (const EngineError& e) {
    ADD_FAILURE() << e.Message;
  }
  for (int id : Range(10, 810, 10)) EXPECT_EQ(seen.count(id), 1u) << id;
  EXPECT_LE(seen.count(815), 1u);
}

// Another user in the middle of writing a record holds the writer mutex: a
// read waits for the write to end (at most the wait limit, then the lock
// conflict naming the writer), and never shows the record half written.
// The record is Id 622, first of block 70, in the second window of a walk
// (64 blocks of 1 KiB a window); the cursor was placed before the write began.
TEST(PxShared, ARecordAnotherUserIsWritingIsReadOnlyWhole) {
  struct Case {
    const char* name;
    std::function<void(Table&, Cursor&)> before;  // the cursor's place before the write
    std::function<void(Table&, Cursor&)> read;     // then, the read that meets the write
  } cases[] = {
      {"a walk entering the window", [](Table&, Cursor& c) { ASSERT_TRUE(c.First()); },
       [](Table& t, Cursor& c) {
         while (c.Next() && *GetInt(t.Info().Fields[0], c.Data()) != 622) {
         }
       }},
      {"the record read again",
       [](Table& t, Cursor& c) {
         auto key = Record(t, 622);
         ASSERT_TRUE(c.GoTo(*t.FindKey(key.data())));
       },
       [](Table&, Cursor& c) { c.Reload(); }},
      {"a walk from the start", [](Table&, Cursor&) {}, [](Table&, Cursor& c) { c.First(); }},
      {"a key search", [](Table&, Cursor&) {},
       [](Table& t, Cursor& c) {
         auto key = Record(t, 622);
         const auto pos = t.FindKey(key.data());
         if (pos) c.GoTo(*pos);
       }},
      {"a record lock named by the record at its place",
       [](Table& t, Cursor& c) {
         auto key = Record(t, 622);
         ASSERT_TRUE(c.GoTo(*t.FindKey(key.data())));
       },
       [](Table& t, Cursor& c) {
         t.LockRecord(c.Pos());
         t.UnlockRecord(c.Pos(), c.Data());
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    pxtest::TempDir dir;
    const std::string path = MakeKeyed(dir, Range(1, 900));
    auto t = Table::Open(path);
    Cursor c(*t);
    k.before(*t, c);
    const uint64_t pad = 0x800 + 69 * 1024 + 6 + 8;  // Pad of Id 622
    const std::string half(48, 'b');
    dctest::SecondUser writer([&](dctest::SecondUser& me) {
      // As the engine writes: its writer byte, then the mutex.
      const int fd = open(path.c_str(), O_RDWR);
      detail::Locker l(fd, path);
      if (fd < 0 || !l.Take(detail::Locker::RegionOf(detail::Region::Writer), false, nullptr) || !l.LockMutex())
        _exit(4);
      if (pwrite(fd, half.data(), half.size(), pad) != static_cast<ssize_t>(half.size())) _exit(5);
      me.Holding();
      me.AwaitRelease();
      if (pwrite(fd, half.data(), half.size(), pad + half.size()) != static_cast<ssize_t>(half.size())) _exit(5);
      l.UnlockMutex();
    });
    ASSERT_TRUE(writer.Ready());
    SetMutexWaitLimit(300);
    try {
      k.read(*t, c);
      ADD_FAILURE() << "read while another user wrote"
                    << (c.HasRecord() ? ": Pad \"" + std::string(GetAlphaRaw(t->Info().Fields[2], c.Data())) + "\"" : "");
    } catch (const EngineError& e) {
      EXPECT_EQ(e.Code(), code::kTableLocked) << e.Message;
      EXPECT_NE(e.Message.find("pid " + std::to_string(writer.Pid())), std::string::npos) << e.Message;
    }
    SetMutexWaitLimit(5000);
    writer.Release();
    ASSERT_EQ(writer.Wait(), 0);
    auto key = Record(*t, 622);
    ASSERT_TRUE(c.GoTo(*t->FindKey(key.data())));
    EXPECT_EQ(GetAlphaRaw(t->Info().Fields[2], c.Data()), std::string(96, 'b'));
  }
}

// A record lock is held in the kernel or its failure is raised: while we
// hold the table alone (a write lock, a walk alone), a record lock another
// process holds is met at once or when the table is let go, never taken
// for granted.
TEST(PxShared, ARecordLockIsHeldOrItsFailureIsRaised) {
  struct Case {
    const char* name;
    std::function<void(Table&, Cursor&)> begin;   // before the other takes its lock
    std::function<void(Table&, Cursor&)> lockAndEnd;  // our lock, and the end of holding the table
  } cases[] = {
      {"under a write lock", [](Table& t, Cursor&) { t.LockTable(LockKind::Write); },
       [](Table& t, Cursor&) {
         auto rec = Record(t, 5);
         t.LockRecord(*t.FindKey(rec.data()), rec.data());
         t.UnlockTable(LockKind::Write);
       }},
      {"in a walk alone", [](Table& t, Cursor& c) {
         if (!t.BeginSoleWalk(c)) throw EngineError(code::kTableBusy, "no walk alone");
       },
       [](Table& t, Cursor&) {
         auto rec = Record(t, 5);
         t.LockRecord(*t.FindKey(rec.data()), rec.data());
         t.EndSoleWalk();
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    pxtest::TempDir dir;
    const std::string path = MakeKeyed(dir, Range(1, 20));
    auto t = Table::Open(path);
    Cursor c(*t);
    k.begin(*t, c);
    auto key = Record(*t, 5);
    // Another process takes the record's lock in the kernel regardless.
    dctest::SecondUser other([&](dctest::SecondUser& me) {
      const int fd = open(path.c_str(), O_RDWR);
      detail::Locker l(fd, path);
      if (!l.TakeRecord(detail::Locker::RecordRegion(detail::KeyLockName(key.data(), 4)), nullptr)) _exit(4);
      me.Holding();
      me.AwaitRelease();
    });
    ASSERT_TRUE(other.Ready());
    SetMutexWaitLimit(300);
    try {
      k.lockAndEnd(*t, c);
      ADD_FAILURE() << "the lock was taken for granted";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.Code(), code::kRecordLocked) << e.Message;
      EXPECT_NE(e.Message.find("pid " + std::to_string(other.Pid())), std::string::npos) << e.Message;
    }
    SetMutexWaitLimit(5000);
    other.Kill();
  }
}
