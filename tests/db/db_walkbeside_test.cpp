// Repair walks through the table class in walk-alone mode (as the
// conversion opens every table) while other processes have the same table
// open and change it. The walk posts each edit at once, under its record's
// lock; every change of the others and every post of the walk is in the
// file at the end, once, in its own record; the others' locks, edits and
// lock conflicts stay what they are; and a walk killed at any write and run
// again gives the uninterrupted run's bytes. Where it matters, the tables
// were split before the walk, so their block chain runs out of file order.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/db/dbtables.h"
#include "platform/db/paradox/pxerror.h"
#include "platform/db/paradox/pxtable.h"
#include "tests/common/process.h"
#include "tests/db/db_fixture.h"
#include "tests/db/px_testutil.h"

using namespace paradox;

namespace {

constexpr int kRecords = 3000;

// Keyed on Id; Qty is 0 in every other record (the walk sets it to Id);
// Note belongs to the other user. 1 KiB blocks: many blocks and windows.
std::string MakeTable(const dbtest::TempDir& dir, const std::string& name = "WALK") {
  const std::string path = dir.File(name + ".DB");
  dbtest::MakeTable(
      path, {{"Id", 'I', 0}, {"Qty", 'I', 0}, {"Note", 'A', 20}, {"Pad", 'A', 60}}, 1, kRecords,
      [](TableBuilder& b, uint8_t* rec, int row) {
        SetInt(dbtest::Def(b, 0), rec, row + 1);
        SetInt(dbtest::Def(b, 1), rec, row % 2 ? row + 1 : 0);
        SetAlphaRaw(dbtest::Def(b, 2), rec, "n");
      },
      1024);
  return path;
}

// Opens NAME in DIR in T as the conversion's walk does.
void OpenForWalk(TTable& t, const std::string& dir, const std::string& name = "WALK") {
  t.SetDatabaseName(dir);
  t.SetTableName(name);
  t.Open();
  t.SetWalkAlone(true);
}

// The conversion's walk: First/Next, Edit where Qty is 0, Qty := Id, the
// move to the next record posts. AFTER_POST runs after each post.
void Walk(const std::string& dir, const std::string& name, const std::function<void(int id)>& afterPost = {}) {
  TTable t(nullptr);
  OpenForWalk(t, dir, name);
  TField* id = t.FieldByName("Id");
  TField* qty = t.FieldByName("Qty");
  for (t.First(); !t.Eof();) {
    if (qty->AsInteger() != 0) {
      t.Next();
      continue;
    }
    const int n = id->AsInteger();
    t.Edit();
    qty->SetAsInteger(n);
    t.Next();
    if (afterPost) afterPost(n);
  }
  t.Close();
}

// A record of ID with Qty 0 (Id and Qty are the first two fields of every table here).
std::vector<uint8_t> Rec(Table& t, int id) {
  std::vector<uint8_t> r(t.Info().RecordSize, 0);
  SetInt(t.Info().Fields[0], r.data(), id);
  SetInt(t.Info().Fields[1], r.data(), 0);
  return r;
}

// The record of ID as the file has it now, read by a fresh open.
std::vector<uint8_t> Current(Table& t, int id) {
  auto key = Rec(t, id);
  Cursor c(t);
  const auto pos = t.FindKey(key.data());
  if (!pos || !c.GoTo(*pos)) return {};
  return std::vector<uint8_t>(c.Data(), c.Data() + t.Info().RecordSize);
}

// Changes the record of ID by EDIT through the engine as another user does:
// FindKey, the record lock, the update, the unlock; a lock conflict is
// tried again.
void Change(Table& t, int id, const std::function<void(uint8_t* rec)>& edit) {
  for (;;) {
    auto key = Rec(t, id);
    try {
      const auto pos = t.FindKey(key.data());
      if (!pos) throw EngineError(code::kRecordNotFound, "no record " + std::to_string(id));
      t.LockRecord(*pos, key.data());
      auto before = Current(t, id);
      auto after = before;
      edit(after.data());
      t.UpdateRecord(*pos, before.data(), after.data());
      t.UnlockRecord(*pos, key.data());
      return;
    } catch (const EngineError& e) {
      if (e.Code() != code::kRecordLocked) throw;
      t.UnlockRecord(RecordPos{}, key.data());
      usleep(100);
    }
  }
}

void SetNote(Table& t, int id, const std::string& text) {
  Change(t, id, [&](uint8_t* rec) { SetAlphaRaw(t.Info().Fields[2], rec, text); });
}

void SetQty(Table& t, int id, int qty) {
  Change(t, id, [&](uint8_t* rec) { SetInt(t.Info().Fields[1], rec, qty); });
}

// Another process that holds the table at PATH open until it is killed
// (Ready() false when it could not open the table).
std::unique_ptr<dctest::SecondUser> HoldOpen(const std::string& path) {
  return std::make_unique<dctest::SecondUser>([&](dctest::SecondUser& me) {
    auto held = Table::Open(path);
    me.Holding();
    me.AwaitRelease();
  });
}

// Another user in a process of its own: opens the table at PATH and runs USE
// on it, with mutex waits limited to WAIT_LIMIT_MS when that is not 0. Its
// exit code: 0 when USE ended, 4 for a record lock conflict, 3 for another
// engine error (whose message goes to stderr). Returns its pid.
pid_t ForkOtherUser(const std::string& path, const std::function<void(Table&)>& use, int waitLimitMs = 0) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (waitLimitMs) SetMutexWaitLimit(waitLimitMs);
  int rc = 0;
  try {
    auto o = Table::Open(path);
    use(*o);
  } catch (const EngineError& e) {
    fprintf(stderr, "other user: %s\n", e.Message.c_str());
    rc = e.Code() == code::kRecordLocked ? 4 : 3;
  }
  _exit(rc);
}

int ChildStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Keyed on Id, Qty 0 everywhere; 100-byte records, 10 to a 1 KiB block.
std::string MakeCounted(const dbtest::TempDir& dir, const std::vector<int>& ids, const std::string& name = "COUNTED") {
  const std::string path = dir.File(name + ".DB");
  dbtest::MakeTable(
      path, {{"Id", 'I', 0}, {"Qty", 'I', 0}, {"Pad", 'A', 92}}, 1, static_cast<int>(ids.size()),
      [&](TableBuilder& b, uint8_t* rec, int row) {
        SetInt(dbtest::Def(b, 0), rec, ids[row]);
        SetInt(dbtest::Def(b, 1), rec, 0);
      },
      1024);
  return path;
}

void Insert(const std::string& path, const std::vector<int>& ids) {
  auto t = Table::Open(path);
  for (int id : ids) t->InsertRecord(Rec(*t, id).data());
}

// Id -> Qty, read through a fresh open.
std::map<int, int> Quantities(const std::string& path) {
  auto t = Table::Open(path);
  std::map<int, int> out;
  Cursor c(*t);
  for (bool ok = c.First(); ok; ok = c.Next()) {
    const int id = *GetInt(t->Info().Fields[0], c.Data());
    EXPECT_EQ(out.count(id), 0u) << "record " << id << " twice";
    out[id] = GetInt(t->Info().Fields[1], c.Data()).value_or(-1);
  }
  return out;
}

// Walks the table at DIR/NAME WALKS times through the table class in
// walk-alone mode, adding 1 to Qty of every record. An edit that meets
// another user's lock is tried again. AT(id) runs on each record before its
// edit.
void WalkAddingOne(const std::string& dir, const std::string& name, int walks,
                   const std::function<void(int id)>& at = {}) {
  TTable t(nullptr);
  dbtest::PointAt(t, dir, name);
  t.Open();
  t.SetWalkAlone(true);
  TField* id = t.FieldByName("Id");
  TField* qty = t.FieldByName("Qty");
  for (int w = 0; w < walks; ++w)
    for (t.First(); !t.Eof();) {
      if (at) at(id->AsInteger());
      for (;;) {
        try {
          t.Edit();
          break;
        } catch (const EDBEngineError& e) {
          const int c = e.Errors(0).ErrorCode();
          if (c != code::kRecordLocked && c != code::kTableLocked) throw;
          usleep(100);
        }
      }
      qty->SetAsInteger(qty->AsInteger() + 1);
      t.Next();  // posts
    }
  t.Close();
}

std::vector<int> Tens(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; i += 10) v.push_back(i);
  return v;
}

}  // namespace

// With another process holding the table open from the start, each post is
// in the file as soon as it is made, and the walk leaves the bytes a walk
// alone leaves.
TEST(WalkBeside, EveryPostIsInTheFileAtOnceAndTheBytesAreThoseOfAWalkAlone) {
  dbtest::TempDir dir;
  const std::string path = MakeTable(dir);
  MakeTable(dir, "ALONE");
  Walk(dir.Path(), "ALONE");
  const auto holder = HoldOpen(path);
  ASSERT_TRUE(holder->Ready());
  int checked = 0;
  Walk(dir.Path(), "WALK", [&](int id) {
    if (id % 400 != 1) return;
    // Another open reads the file: the post is there already.
    auto reader = Table::Open(path);
    const auto rec = Current(*reader, id);
    ASSERT_FALSE(rec.empty());
    EXPECT_EQ(*GetInt(reader->Info().Fields[1], rec.data()), id) << "post of " << id << " not in the file";
    ++checked;
  });
  holder->Kill();
  EXPECT_GT(checked, 2);
  const auto got = dbtest::ReadBytes(path), want = dbtest::ReadBytes(dir.File("ALONE.DB"));
  ASSERT_EQ(got.size(), want.size());
  // The headers differ in the table's name only.
  EXPECT_TRUE(std::equal(got.begin() + 0x800, got.end(), want.begin() + 0x800));
}

// Another process edits the table's records all through the walk: each of
// its edits and each repair is in the file at the end.
TEST(WalkBeside, AnotherUsersEditsDuringTheWalkAreKept) {
  dbtest::TempDir dir;
  const std::string path = MakeTable(dir);
  int go[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  SetMutexWaitLimit(2000);  // a wait that did not end counts as a failure
  const pid_t other = ForkOtherUser(path, [&](Table& t) {
    if (write(go[1], "g", 1) != 1) _exit(2);
    fcntl(done[0], F_SETFL, O_NONBLOCK);
    // Passes over the records until the walk has ended, then one more.
    char c;
    for (int pass = 1, last = 0; last < 2; ++pass) {
      if (last || read(done[0], &c, 1) == 1) ++last;
      // Records the walk leaves alone, between those it repairs: no
      // record lock meets the walk's, every block holds both kinds.
      for (int id = 2; id <= kRecords; id += 6) SetNote(t, id, "p" + std::to_string(pass));
      if (last == 2 && write(go[1], &pass, sizeof pass) != sizeof pass) _exit(2);
    }
  });
  char c;
  ASSERT_EQ(read(go[0], &c, 1), 1);
  Walk(dir.Path(), "WALK");
  ASSERT_EQ(write(done[1], "d", 1), 1);
  int lastPass = 0;
  ASSERT_EQ(read(go[0], &lastPass, sizeof lastPass), static_cast<ssize_t>(sizeof lastPass));
  ASSERT_EQ(ChildStatus(other), 0);
  SetMutexWaitLimit(5000);
  auto t = Table::Open(path);
  Cursor cur(*t);
  int n = 0;
  for (bool ok = cur.First(); ok; ok = cur.Next(), ++n) {
    const int id = *GetInt(t->Info().Fields[0], cur.Data());
    EXPECT_EQ(*GetInt(t->Info().Fields[1], cur.Data()), id) << "repair of " << id;
    const std::string note(GetAlphaRaw(t->Info().Fields[2], cur.Data()));
    EXPECT_EQ(note, id % 6 == 2 ? "p" + std::to_string(lastPass) : "n") << "record " << id;
  }
  EXPECT_EQ(n, kRecords);
}

// A record another user has locked stops the walk with the lock conflict,
// naming that user; the repairs before it are in the file.
TEST(WalkBeside, ARecordAnotherUserLockedGivesTheLockConflict) {
  dbtest::TempDir dir;
  const std::string path = MakeTable(dir);
  const int lockedId = 1501;  // Qty 0: the walk edits it
  dctest::SecondUser holder([&](dctest::SecondUser& me) {
    auto held = Table::Open(path);
    auto key = Rec(*held, lockedId);
    held->LockRecord(*held->FindKey(key.data()), key.data());
    me.Holding();
    me.AwaitRelease();
  });
  ASSERT_TRUE(holder.Ready());
  std::string message;
  EXPECT_EQ(dbtest::EngineCode([&] { Walk(dir.Path(), "WALK"); }, &message), code::kRecordLocked);
  EXPECT_NE(message.find("pid " + std::to_string(holder.Pid())), std::string::npos) << message;
  holder.Kill();
  auto t = Table::Open(path);
  for (int id : {1, 3, 1499, lockedId, 1503})
    EXPECT_EQ(*GetInt(t->Info().Fields[1], Current(*t, id).data()), id < lockedId ? id : 0) << id;
}

// A walk beside another process that holds the table open, its first
// record in edit (and so locked).
class WalkBesideEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    path = MakeTable(dir);
    holder = HoldOpen(path);
    ASSERT_TRUE(holder->Ready());
    OpenForWalk(t, dir.Path());
    t.First();
    t.Edit();
  }

  dbtest::TempDir dir;
  std::string path;
  std::unique_ptr<dctest::SecondUser> holder;
  TTable t{nullptr};
};

// The walk stands still after a post (its caller busy elsewhere): it holds
// no lock between its edits, so another user's write and table lock get
// through well within their wait limit.
TEST_F(WalkBesideEdit, AWalkThatStandsStillKeepsNobodyWaiting) {
  t.FieldByName("Qty")->SetAsInteger(1);
  t.Next();
  const pid_t other = ForkOtherUser(
      path,
      [](Table& o) {
        SetNote(o, 2, "other");
        o.LockTable(LockKind::Write);
        o.UnlockTable(LockKind::Write);
      },
      1000);
  // The walker calls nothing while the other user works.
  EXPECT_EQ(ChildStatus(other), 0) << "the other user's write or table lock failed";
  t.Close();
  holder->Kill();
  auto o = Table::Open(path);
  EXPECT_EQ(GetAlphaRaw(o->Info().Fields[2], Current(*o, 2).data()), "other");
  EXPECT_EQ(*GetInt(o->Info().Fields[1], Current(*o, 1).data()), 1);
}

// While the walk posts, another user asks again and again for a table
// write lock and for record locks of records the walk leaves alone. A table
// lock meets the walk's record lock while an edit lasts and is tried again,
// as the table class's callers do; each gets through between two edits. The
// walk's edits that meet the table lock are tried again too, and every walk
// ends.
TEST(WalkBeside, TableAndRecordLocksOfAnotherUserGetThroughBetweenTheWalksEdits) {
  dbtest::TempDir dir;
  const std::string path = MakeTable(dir);
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t other = ForkOtherUser(
      path,
      [&](Table& o) {
        if (write(ready[1], "r", 1) != 1) _exit(2);
        char g;
        if (read(go[0], &g, 1) != 1) _exit(2);  // the walk is under way
        Cursor c(o);
        c.First();
        c.Next();  // Id 2
        for (int i = 0; i < 20; ++i) {
          // Records the walk leaves alone (even ids), by the cursor's place.
          for (int k = 0; k < 40; ++k) c.Next();
          o.LockRecord(c.Pos(), c.Data());
          o.UnlockRecord(c.Pos(), c.Data());
          for (int tries = 0;; ++tries) {
            try {
              o.LockTable(LockKind::Write);
              break;
            } catch (const EngineError& e) {
              if (e.Code() != code::kTableLocked || tries == 100000) throw;
              usleep(50);
            }
          }
          o.UnlockTable(LockKind::Write);
        }
      },
      2000);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  // Walks again and again, each walk turning Qty of the odd ids from 0 to
  // the id or back, until the other is done. The table stays open: between
  // two walks the walker holds no lock.
  int walks = 0, refused = 0;
  int status = 0;
  TTable t(nullptr);
  OpenForWalk(t, dir.Path());
  TField* id = t.FieldByName("Id");
  TField* qty = t.FieldByName("Qty");
  while (waitpid(other, &status, WNOHANG) == 0) {
    ++walks;
    for (t.First(); !t.Eof(); t.Next()) {
      if (walks == 1 && id->AsInteger() == 1) {
        ASSERT_EQ(write(go[1], "g", 1), 1);
      }
      if (id->AsInteger() % 2 == 0) continue;
      for (;;) {
        try {
          t.Edit();
          break;
        } catch (const EDBEngineError& e) {
          // The other user's table lock: the edit is refused, and tried again.
          ASSERT_EQ(e.Errors(0).ErrorCode(), code::kTableLocked) << e.Message;
          ++refused;
          usleep(50);
        }
      }
      const int now = qty->AsInteger();
      qty->SetAsInteger(now == 0 ? id->AsInteger() : 0);
    }
  }
  t.Close();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a lock of the other user failed";
  EXPECT_GT(walks, 0);
  // Every odd record went through the same number of edits.
  auto o = Table::Open(path);
  Cursor cur(*o);
  int zeros = 0, ids = 0;
  for (bool ok = cur.First(); ok; ok = cur.Next()) {
    const int n = *GetInt(o->Info().Fields[0], cur.Data());
    if (n % 2 == 0) continue;
    const int q = *GetInt(o->Info().Fields[1], cur.Data());
    EXPECT_TRUE(q == 0 || q == n) << n;
    zeros += q == 0;
    ++ids;
  }
  EXPECT_TRUE(zeros == 0 || zeros == ids) << zeros << " of " << ids << " odd records at 0 after " << walks << " walks";
}

// A walk beside another user killed before any of its writes and run again
// leaves the bytes of a walk that was not interrupted.
TEST(WalkBeside, AKilledWalkRunAgainGivesTheUninterruptedBytes) {
  dbtest::TempDir dir;
  const std::string pristine = MakeTable(dir, "PRISTINE");
  const std::string path = dir.File("WALK.DB");
  auto walkBeside = [&](long killAt) {
    // Another process holds the table open; the walker is a process of its own.
    std::filesystem::copy_file(pristine, path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(dir.File("PRISTINE.PX"), dir.File("WALK.PX"),
                               std::filesystem::copy_options::overwrite_existing);
    const auto other = HoldOpen(path);
    static long writes, at;
    writes = 0;
    at = killAt;
    const pid_t walker = fork();
    if (walker == 0) {
      SetWriteHook([] {
        if (++writes == at) raise(SIGKILL);
      });
      try {
        Walk(dir.Path(), "WALK");
      } catch (...) {
        _exit(3);
      }
      _exit(0);
    }
    const int status = ChildStatus(walker);
    other->Kill();
    return status;
  };
  ASSERT_EQ(walkBeside(0), 0);
  const auto expected = dbtest::ReadBytes(path);
  for (long killAt : {1L, 17L, 700L, 1499L, 1500L}) {
    SCOPED_TRACE("killed before write " + std::to_string(killAt));
    ASSERT_EQ(walkBeside(killAt), 100 + SIGKILL);
    const auto other = HoldOpen(path);
    Walk(dir.Path(), "WALK");
    other->Kill();
    EXPECT_TRUE(dbtest::ReadBytes(path) == expected);
  }
}

// The record being edited is locked for everyone else, and an edit shows
// what another user wrote after the walk's window was read (the edit reads
// its record again under its lock).
TEST_F(WalkBesideEdit, AnEditLocksItsRecordAndShowsWhatOthersWroteSinceTheWindowWasRead) {
  auto otherUser = [&](const std::function<void(Table&)>& f) { return ChildStatus(ForkOtherUser(path, f, 2000)); };
  EXPECT_EQ(otherUser([](Table& o) {
              auto key = Rec(o, 1);
              o.LockRecord(*o.FindKey(key.data()), key.data());
            }),
            4)
      << "another user locked the record being edited";
  t.FieldByName("Qty")->SetAsInteger(1);
  t.Next();  // posts; record 2
  // Record 3 is in the window read before; another user changes it now.
  EXPECT_EQ(otherUser([](Table& o) { SetNote(o, 3, "later"); }), 0);
  t.Next();
  ASSERT_EQ(t.FieldByName("Id")->AsInteger(), 3);
  t.Edit();
  EXPECT_EQ(t.FieldByName("Note")->AsString(), "later");
  t.FieldByName("Qty")->SetAsInteger(3);
  t.Post();
  t.Close();
  holder->Kill();
  auto o = Table::Open(path);
  const auto rec = Current(*o, 3);
  EXPECT_EQ(GetAlphaRaw(o->Info().Fields[2], rec.data()), "later");
  EXPECT_EQ(*GetInt(o->Info().Fields[1], rec.data()), 3);
}

// 20 records, Id 10 to 200, in two full blocks; the insert of 15 splits
// block 1, so the chain runs 1 -> 3 -> 2. Another process has the table open
// while the walk adds 1 to every record; once the walk has passed block 1,
// the other process changes records ahead of it (in block 2). The walk must
// see what it changed: no post writes back an older copy of a record, and
// none lands in another record.
TEST(WalkBeside, ChangesOfAnotherUserAheadOfTheWalkAreKept) {
  struct Case {
    const char* name;
    std::function<void(Table&)> change;
    std::map<int, int> expected;  // Qty after the walk, where not 1
    std::vector<int> either;      // records the walk may or may not reach (0 or 1)
  } cases[] = {
      {"an edit of Id 150", [](Table& o) { SetQty(o, 150, 100); }, {{150, 101}}, {}},
      {"an insert of Id 105, which splits block 2", [](Table& o) { o.InsertRecord(Rec(o, 105).data()); }, {},
       {105}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    dbtest::TempDir dir;
    const std::string path = MakeCounted(dir, Tens(10, 200));
    Insert(path, {15});
    dctest::SecondUser other([&](dctest::SecondUser& me) {
      auto o = Table::Open(path);
      me.Holding();
      me.AwaitRelease();
      k.change(*o);
    });
    ASSERT_TRUE(other.Ready());
    WalkAddingOne(dir.Path(), "COUNTED", 1, [&](int id) {
      if (id != 50) return;  // the first record of block 3: block 1 is behind
      other.Release();
      ASSERT_EQ(other.Wait(), 0) << "the other user's change failed";
    });
    const std::map<int, int> got = Quantities(path);
    std::vector<int> ids = Tens(10, 200);
    ids.push_back(15);
    for (int id : ids) {
      const auto want = k.expected.count(id) ? k.expected.at(id) : 1;
      ASSERT_TRUE(got.count(id)) << "record " << id << " is gone";
      EXPECT_EQ(got.at(id), want) << "Qty of " << id;
    }
    for (int id : k.either) {
      ASSERT_TRUE(got.count(id)) << "record " << id << " is gone";
      EXPECT_TRUE(got.at(id) == 0 || got.at(id) == 1) << "Qty of " << id << ": " << got.at(id);
    }
    EXPECT_EQ(got.size(), ids.size() + k.either.size());
  }
}

// Two conversions at once: two processes walk one table 60 times each,
// adding 1 to every record each time. The table was split by 40 inserts
// before, so its chain order differs from its file order. No increment is
// lost or counted twice.
TEST(WalkBeside, TwoWalkersAtOnceLoseNoIncrement) {
  constexpr int kWalks = 60;
  dbtest::TempDir dir;
  std::vector<int> ids;
  for (int i = 1; i <= 300; ++i) ids.push_back(10 * i);
  const std::string path = MakeCounted(dir, ids);
  std::vector<int> inserted;
  for (int i = 0; i < 40; ++i) inserted.push_back(15 + 70 * i);  // between existing ids, across the table
  Insert(path, inserted);
  auto walker = [&] {
    return std::make_unique<dctest::SecondUser>([&](dctest::SecondUser& me) {
      auto keepOpen = Table::Open(path);  // both have the table open before either walks
      me.Holding();
      me.AwaitRelease();
      WalkAddingOne(dir.Path(), "COUNTED", kWalks);
    });
  };
  auto a = walker(), b = walker();
  ASSERT_TRUE(a->Ready() && b->Ready());
  a->Release();
  b->Release();
  EXPECT_EQ(a->Wait(), 0);
  EXPECT_EQ(b->Wait(), 0);
  const std::map<int, int> got = Quantities(path);
  EXPECT_EQ(got.size(), ids.size() + inserted.size());
  int wrong = 0;
  for (const auto& [id, qty] : got)
    if (qty != 2 * kWalks && ++wrong <= 5) ADD_FAILURE() << "Qty of " << id << " is " << qty;
  EXPECT_EQ(wrong, 0);
}

// 200 records keyed on Id (10 to 2000), one to a 1 KiB block, so a window
// (64 KiB) ends at every 64th; Qty 0 in every other record (the walk repairs
// those, reading each again under its lock), record 128 among those that
// need nothing.
// The walk begins alone; another process opens the table meanwhile, which
// the walk lets in, and once the walk is in its second window the other
// process moves the key of record 129, first of the third window, past the
// end: block 129 leaves the chain for the free list, and an insert may take
// it back at once elsewhere. The walk finds its place again after record
// 128, repairs every record to the end and ends without an error.
TEST(WalkBeside, AWalkWhoseNextWindowOthersEmptiedRepairsEveryRecord) {
  struct Case {
    const char* name;
    std::vector<int> inserted;  // after the move
  } cases[] = {
      {"block 129 freed", {}},
      {"block 129 freed, then taken by the split of block 150", {1505}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    dbtest::TempDir dir;
    const std::string path = dir.File("ONE.DB");
    dbtest::MakeTable(
        path, {{"Id", 'I', 0}, {"Qty", 'I', 0}, {"Note", 'A', 20}, {"Pad", 'A', 255}, {"More", 'A', 240}}, 1, 200,
        [](TableBuilder& b, uint8_t* rec, int row) {
          SetInt(dbtest::Def(b, 0), rec, (row + 1) * 10);
          SetInt(dbtest::Def(b, 1), rec, row % 2 ? (row + 1) * 10 : 0);
        },
        1024);
    int opened[2], go[2], done[2];
    ASSERT_EQ(pipe(opened), 0);
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t other = -1;
    Walk(dir.Path(), "ONE", [&](int id) {
      if (id == 10) {
        other = ForkOtherUser(path, [&](Table& o) {
          if (write(opened[1], "o", 1) != 1) _exit(2);
          char c;
          if (read(go[0], &c, 1) != 1) _exit(2);
          auto before = Current(o, 1290), after = before;  // Qty 0
          SetInt(o.Info().Fields[0], after.data(), 100000);
          o.UpdateRecord(*o.FindKey(before.data()), before.data(), after.data());
          for (int n : k.inserted) o.InsertRecord(Rec(o, n).data());
          if (write(done[1], "d", 1) != 1) _exit(2);
        });
        close(opened[1]);  // the other's end of the pipe only: an open that failed ends it
        ASSERT_TRUE(pxtest::SeesAnOpenerWaiting(path));
      }
      if (id == 1010) {  // record 101, in the second window
        char c = 0;
        ASSERT_EQ(read(opened[0], &c, 1), 1) << "the other process did not get the table open";
        ASSERT_EQ(write(go[1], "g", 1), 1);
        ASSERT_EQ(read(done[0], &c, 1), 1) << "the other process's key move failed";
      }
    });
    EXPECT_EQ(ChildStatus(other), 0);
    for (int fd : {opened[0], go[0], go[1], done[0], done[1]}) close(fd);
    const std::map<int, int> got = Quantities(path);
    int left = 0;
    for (const auto& [id, qty] : got)
      if (id != 100000 && qty != id && ++left <= 5) ADD_FAILURE() << "record " << id << " not repaired: Qty " << qty;
    EXPECT_EQ(left, 0);
    EXPECT_EQ(got.count(1290), 0u);
    EXPECT_EQ(got.size(), 200 + k.inserted.size());
  }
}
