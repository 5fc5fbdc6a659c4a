// A repair walk through the table class while another process has the table
// open (a shared walk): every post reaches the file at once, the other
// user's edits and lock conflicts stay what they are, its table locks and
// writes get through while the walk holds the writer mutex, and a walk
// killed at any write and run again gives the uninterrupted run's bytes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/db/dbtables.h"
#include "platform/db/paradox/pxerror.h"
#include "platform/db/paradox/pxtable.h"
#include "tests/db/db_fixture.h"
#include "tests/common/process.h"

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

std::vector<uint8_t> Rec(Table& t, int id) {
  std::vector<uint8_t> r(t.Info().RecordSize, 0);
  SetInt(t.Info().Fields[0], r.data(), id);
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

// Sets Note of ID to TEXT through the engine as another user does: the
// record lock, the update, the unlock; a lock conflict is tried again.
void SetNote(Table& t, int id, const std::string& text) {
  for (;;) {
    auto key = Rec(t, id);
    try {
      const auto pos = t.FindKey(key.data());
      if (!pos) throw EngineError(code::kRecordNotFound, "gone");
      t.LockRecord(*pos, key.data());
      auto before = Current(t, id);
      auto after = before;
      SetAlphaRaw(t.Info().Fields[2], after.data(), text);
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

}  // namespace

// With another process holding the table open from the start, each post is
// in the file as soon as it is made, and the walk leaves the bytes a walk
// alone leaves.
TEST(SharedWalk, EveryPostIsInTheFileAtOnceAndTheBytesAreThoseOfAWalkAlone) {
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
// its edits and each repair is in the file at the end. Its writes wait for
// the walk's hold of the writer mutex, which lets go when it waits.
TEST(SharedWalk, AnotherUsersEditsDuringTheWalkAreKept) {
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
TEST(SharedWalk, ARecordAnotherUserLockedGivesTheLockConflict) {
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
// record in edit: the hold is taken there.
class SharedWalkEdit : public ::testing::Test {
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

// The walk stands still in the middle (its caller busy elsewhere) while it
// holds the writer mutex: another user's write and table lock still get
// through well within their wait limit.
TEST_F(SharedWalkEdit, AWalkThatStandsStillKeepsNobodyWaiting) {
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
  usleep(1500 * 1000);  // the walker calls nothing meanwhile
  EXPECT_EQ(ChildStatus(other), 0) << "the other user's write or table lock failed";
  t.Close();
  holder->Kill();
  auto o = Table::Open(path);
  EXPECT_EQ(GetAlphaRaw(o->Info().Fields[2], Current(*o, 2).data()), "other");
  EXPECT_EQ(*GetInt(o->Info().Fields[1], Current(*o, 1).data()), 1);
}

// While the walk posts, another user asks again and again for a table
// write lock and for record locks: each try gets through (the hold lets go
// when it sees them wait), and the walk goes on after.
TEST(SharedWalk, TableAndRecordLocksOfAnotherUserGetThroughWhileTheWalkPosts) {
  dbtest::TempDir dir;
  const std::string path = MakeTable(dir);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t other = ForkOtherUser(
      path,
      [&](Table& o) {
        if (write(ready[1], "r", 1) != 1) _exit(2);
        usleep(2000);
        Cursor c(o);
        c.First();
        c.Next();  // Id 2
        for (int i = 0; i < 20; ++i) {
          // Long enough for the walk to hold the mutex again.
          usleep(8000);
          // Records the walk leaves alone (even ids), by the cursor's place.
          for (int k = 0; k < 40; ++k) c.Next();
          o.LockRecord(c.Pos(), c.Data());
          o.UnlockRecord(c.Pos(), c.Data());
          usleep(8000);
          o.LockTable(LockKind::Write);
          o.UnlockTable(LockKind::Write);
        }
      },
      2000);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  // Walks again and again, each walk turning Qty of the odd ids from 0 to
  // the id or back, until the other is done. The table stays open: between
  // two walks the walker holds no lock.
  int walks = 0;
  int status = 0;
  TTable t(nullptr);
  OpenForWalk(t, dir.Path());
  TField* id = t.FieldByName("Id");
  TField* qty = t.FieldByName("Qty");
  while (waitpid(other, &status, WNOHANG) == 0) {
    ++walks;
    try {
      for (t.First(); !t.Eof(); t.Next()) {
        if (id->AsInteger() % 2 == 0) continue;
        const int now = qty->AsInteger();
        t.Edit();
        qty->SetAsInteger(now == 0 ? id->AsInteger() : 0);
      }
    } catch (const EDBEngineError& e) {
      // The other user's table lock, met between two holds: the edit is refused, as before.
      EXPECT_EQ(e.Errors(0).ErrorCode(), code::kTableLocked) << e.Message;
      if (t.State() == dsEdit) t.Cancel();
    }
  }
  t.Close();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a table lock of the other user failed";
  EXPECT_GT(walks, 0);
}

// A walk beside another user killed before any of its writes and run again
// leaves the bytes of a walk that was not interrupted.
TEST(SharedWalk, AKilledWalkRunAgainGivesTheUninterruptedBytes) {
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

// Under the walk's hold: the record being edited is locked for everyone
// else, and an edit shows what another user wrote after the walk's window
// was read (the window is read again when a new hold begins).
TEST_F(SharedWalkEdit, AnEditLocksItsRecordAndShowsWhatOthersWroteSinceTheWindowWasRead) {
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
