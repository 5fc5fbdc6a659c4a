// Locks between processes and the engine's limits, with real child processes.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "tests/common/process.h"
#include "tests/db/db_fixture.h"

using dbtest::TempDir;

namespace {

int OpenDevNull() { return open("/dev/null", O_RDONLY); }

void MakeCounters(const std::string& path) {
  dbtest::MakeTable(path, {{"Cheie", 'A', 20}, {"Valoare", 'I', 0}}, 1, 3,
                    [](paradox::TableBuilder& b, uint8_t* rec, int r) {
                      b.SetString(rec, 0, std::string("KEY") + char('A' + r));
                      paradox::SetInt(dbtest::Def(b, 1), rec, 10 * (r + 1));
                    });
}

// The lock conflict's code, and the holder named after "User:".
struct Conflict {
  uint16_t code = 0;
  std::string holder;
};

Conflict Catch(const std::function<void()>& f) {
  Conflict c;
  try {
    f();
  } catch (const EDBEngineError& e) {
    c.code = e.Errors(0).ErrorCode();
    const size_t u = e.Message.find("User:");
    if (u != std::string::npos) c.holder = e.Message.substr(u + 6);
  }
  return c;
}

}  // namespace

// Another program's record lock (Edit), write lock (LockTable) or exclusive
// open meets this one with a lock conflict naming it; its death frees the table.
TEST(DbLocks, AnotherProcessesLocksConflictUntilItDies) {
  struct Case {
    const char* what;
    std::function<void(TTable&)> hold;
    std::function<void(TTable&)> attempt;
  } cases[] = {
      {"record lock",
       [](TTable& t) {
         t.Open();
         t.Edit();
       },
       [](TTable& t) {
         t.Open();
         t.Edit();
       }},
      {"write lock",
       [](TTable& t) {
         t.Open();
         t.LockTable(ltWriteLock);
       },
       [](TTable& t) {
         t.Open();
         t.LockTable(ltWriteLock);
       }},
      {"write lock against an edit",
       [](TTable& t) {
         t.Open();
         t.LockTable(ltWriteLock);
       },
       [](TTable& t) {
         t.Open();
         t.Edit();
       }},
      {"exclusive open",
       [](TTable& t) {
         t.SetExclusive(true);
         t.Open();
       },
       [](TTable& t) { t.Open(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    MakeCounters(dir.File("COUNTERS.DB"));
    dctest::SecondUser holder([&](dctest::SecondUser& me) {
      TTable t;
      dbtest::PointAt(t, dir.Path(), "COUNTERS");
      c.hold(t);
      me.Holding();
      me.AwaitRelease();
    });
    ASSERT_TRUE(holder.Ready());
    {
      TTable t;
      dbtest::PointAt(t, dir.Path(), "COUNTERS");
      const Conflict k = Catch([&] { c.attempt(t); });
      EXPECT_EQ(k.code >> 8, 0x28) << std::hex << k.code;
      EXPECT_NE(k.holder.find("pid " + std::to_string(holder.Pid())), std::string::npos) << k.holder;
      EXPECT_NE(t.State(), dsEdit);
    }
    holder.Kill();
    TTable t;
    dbtest::PointAt(t, dir.Path(), "COUNTERS");
    c.attempt(t);
    EXPECT_TRUE(t.Active());
  }
}

// A lock held inside this process by another cursor conflicts as well, and
// Post releases the record lock of Edit.
TEST(DbLocks, PostReleasesTheRecordLock) {
  TempDir dir;
  MakeCounters(dir.File("COUNTERS.DB"));
  TTable a, b;
  for (TTable* t : {&a, &b}) {
    dbtest::PointAt(*t, dir.Path(), "COUNTERS");
    t->Open();
  }
  a.Edit();
  a.FieldByName("Valoare")->SetAsInteger(11);
  EXPECT_EQ(Catch([&] { b.Edit(); }).code >> 8, 0x28);
  a.Post();
  b.Edit();
  EXPECT_EQ(b.FieldByName("Valoare")->AsInteger(), 11);
  b.Cancel();
  a.LockTable(ltWriteLock);
  a.UnlockTable(ltWriteLock);
  EXPECT_THROW(a.UnlockTable(ltWriteLock), EDBEngineError);  // not held any more
}

// Out of file handles, opening a table (or reading its index descriptions)
// raises category $25 subcode 6.
TEST(DbLocks, RunningOutOfFileHandlesIsCategory25Subcode6) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizer's type checks need file handles of their own and report
  // every object as invalid once the process has none left; the plain build
  // runs this test.
  GTEST_SKIP() << "not meaningful with the sanitizers";
#endif
  TempDir dir;
  MakeCounters(dir.File("COUNTERS.DB"));
  const pid_t pid = fork();
  if (pid == 0) {
    int result = 3;
    try {
      rlimit lim{32, 32};
      setrlimit(RLIMIT_NOFILE, &lim);
      std::vector<std::unique_ptr<TTable>> open;
      for (int i = 0; i < 64 && result == 3; ++i) {
        auto t = std::make_unique<TTable>();
        dbtest::PointAt(*t, dir.Path(), "COUNTERS");
        try {
          t->Open();
          open.push_back(std::move(t));
        } catch (const EDBEngineError& e) {
          const TDBError& first = e.Errors(0);
          result = first.Category() == 0x25 && first.SubCode() == 6 ? 0 : 1;
          // The index descriptions of a closed table meet the same limit.
          if (result == 0) {
            while (OpenDevNull() >= 0) {
            }
            TTable closed;
            dbtest::PointAt(closed, dir.Path(), "COUNTERS");
            try {
              closed.IndexDefs()->Update();
              result = 4;
            } catch (const EDBEngineError& e2) {
              if (e2.Errors(0).ErrorCode() != 0x2506) result = 5;
            }
          }
        }
      }
    } catch (...) {
      result = 2;
    }
    _exit(result);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
