// The data layer with tables other users share, each user a real process:
// counters drawn at once by several, a save whose details share one locked
// table, a table lock held by another window of this program, and the
// pre-check meeting another user's exclusive hold.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/debug.h"
#include "data/stable.h"
#include "data/sysdb.h"
#include "kit/ggglobals.h"
#include "platform/ui/extctrls.h"
#include "tests/common/boxanswers.h"
#include "tests/common/process.h"
#include "tests/data/data_db_support.h"

namespace {

using datatest::TempDir;

using datatest::MakeCounters;

}  // namespace

// Three programs draw identifiers at once, from a key that exists and from
// many keys none of them has made yet (the table grows by blocks meanwhile):
// every value is drawn once, and each key's values run on without a gap.
TEST(SharedTables, ThreeProgramsDrawingCountersGetUniqueContiguousValues) {
  if (!ImageBank) GGlobalsStartup();
  TempDir Dir;
  MakeCounters(Dir.Path(), "CONTOARE", {{"VECHE", 100}});
  std::vector<std::string> Keys = {"VECHE"};
  for (int k = 0; k < 149; ++k) Keys.push_back("NOUA" + std::to_string(k));
  constexpr int kPrograms = 3, kRounds = 2;
  int Start[2];
  ASSERT_EQ(pipe(Start), 0);
  std::vector<pid_t> Children;
  for (int p = 0; p < kPrograms; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(Start[1]);
      std::ofstream Out(Dir / ("drawn" + std::to_string(p)));
      char C;
      (void)!read(Start[0], &C, 1);  // all start together
      try {
        Counters = new TCounterTable();
        Counters->SetDatabaseName(Dir.Path());
        Counters->SetTableName("CONTOARE");
        Counters->Open();
        for (int r = 0; r < kRounds; ++r)
          for (size_t i = 0; i < Keys.size(); ++i) {
            const std::string& Key = Keys[(i + 50 * p) % Keys.size()];
            try {
              const int32_t Id = NextId(Counters, Key, Dir.Path());
              Out << Key << " " << Id << "\n";
            } catch (const Exception& E) {
              Out << "error " << E.Message << "\n";
            }
          }
      } catch (const Exception& E) {
        Out << "error at open: " << E.Message << "\n";
      }
      Out.close();
      _exit(0);
    }
    Children.push_back(pid);
  }
  close(Start[0]);
  close(Start[1]);
  for (pid_t pid : Children) {
    int Status = 0;
    waitpid(pid, &Status, 0);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  }
  std::map<std::string, std::vector<int>> Drawn;
  int Errors = 0;
  for (int p = 0; p < kPrograms; ++p) {
    std::ifstream In(Dir / ("drawn" + std::to_string(p)));
    for (std::string Line; std::getline(In, Line);) {
      std::istringstream L(Line);
      std::string Key;
      int Value = 0;
      L >> Key >> Value;
      if (Key == "error") {
        if (++Errors <= 3) ADD_FAILURE() << Line;
        continue;
      }
      Drawn[Key].push_back(Value);
    }
  }
  EXPECT_EQ(Errors, 0);
  for (const std::string& Key : Keys) {
    std::vector<int> V = Drawn[Key];
    std::sort(V.begin(), V.end());
    const int From = Key == "VECHE" ? 101 : 10;
    std::vector<int> Want;
    for (int i = 0; i < kPrograms * kRounds; ++i) Want.push_back(From + i);
    EXPECT_EQ(V, Want) << Key;
  }
}

// Two details that the save write-locks through one shared table: the save
// succeeds, and the table is free again afterwards.
TEST(SharedTables, ASaveWithTwoDetailsSharingOneLockedTable) {
  if (!ImageBank) GGlobalsStartup();
  TempDir Dir;
  datatest::MakeTable(Dir.Path(), "FACTURI", {{1, "unu"}});
  datatest::MakeTable(Dir.Path(), "LINII", {{1, "l1"}});
  TMTable Master;
  Master.SetDatabaseName(Dir.Path());
  Master.SetTableName("FACTURI");
  Master.Open();
  TTable Lines;
  Lines.SetDatabaseName(Dir.Path());
  Lines.SetTableName("LINII");
  Lines.Open();
  TDetailTable A, B;
  for (TDetailTable* D : {&A, &B}) {
    D->SetDatabaseName(Dir.Path());
    D->SetTableName("LINII");
    D->Open();
    D->LockedTable = &Lines;
    Master.DetailList->Add(D);
  }
  Master.Edit();
  Master.FieldByName("Nume")->SetAsString("schimbat");
  EXPECT_TRUE(Master.SaveRecord());
  Master.DetailList->Clear();
  EXPECT_NO_THROW(Lines.LockTable(ltWriteLock));  // nothing of the save's locks is left
  Lines.UnlockTable(ltWriteLock);
  EXPECT_THROW(Lines.UnlockTable(ltWriteLock), EDBEngineError);
}

// Another window of this program holds the table lock: the wait delivers
// this program's messages, so that the holder can end its work and let go.
TEST(SharedTables, ALockHeldByAnotherWindowOfThisProgramIsWaitedOutWithMessages) {
  if (!ImageBank) GGlobalsStartup();
  TempDir Dir;
  datatest::MakeTable(Dir.Path(), "STOC", {{1, "a"}});
  TTable Holder, Mine;
  for (TTable* T : {&Holder, &Mine}) {
    T->SetDatabaseName(Dir.Path());
    T->SetTableName("STOC");
    T->Open();
  }
  Holder.LockTable(ltWriteLock);
  TTimer Done(nullptr);
  Done.SetInterval(150);
  bool Released = false;
  Done.OnTimer = [&](TObject*) {
    Done.SetEnabled(false);
    Holder.UnlockTable(ltWriteLock);
    Released = true;
  };
  alarm(60);  // a wait that delivers nothing never ends: the test process is stopped
  EXPECT_TRUE(LockWithRetry(&Mine, ltWriteLock));
  alarm(0);
  EXPECT_TRUE(Released);
  Mine.UnlockTable(ltWriteLock);
}

// Another user has the table open exclusively: the pre-check meets the hold
// and asks its question, as for a table it cannot open.
TEST(SharedTables, ThePreCheckMeetsAnotherUsersExclusiveHold) {
  if (!ImageBank) GGlobalsStartup();
  TempDir Dir;
  datatest::UseConfig(Dir, "");
  datatest::MakeTable(Dir.Path(), "INTRARI", {{1, "a"}});
  dctest::SecondUser Other([&](dctest::SecondUser& Me) {
    TTable T;
    T.SetDatabaseName(Dir.Path());
    T.SetTableName("INTRARI");
    T.SetExclusive(true);
    T.Open();
    Me.Holding();
    Me.AwaitRelease();
  });
  ASSERT_TRUE(Other.Ready());
  dctest::BoxAnswers Answer({dlgtest::Click("&Nu")});
  auto T = std::make_unique<TMTable>();
  T->SetTableName("INTRARI");
  T->SetDatabaseName(Dir.Path());
  EXPECT_THROW(T->Open(), EDBEngineError);
  Other.Kill();
  ASSERT_EQ(Answer.Seen().size(), 1u);
  EXPECT_NE(Answer.Seen()[0].Message.find("Incerc sa il repar"), std::string::npos);
}

// The table class walks a table alone, and then the program waits: for its
// user in a question box (a changed record to save, a key another record
// keeps, a table it cannot open, a trace it cannot write), or for another
// user behind a wait window (a table lock, a counter's row). Another user who
// opens the walked table meanwhile gets in at once rather than meeting it as
// busy after the open's short wait; the walk goes on beside that user, its
// post going to the file as every edit's does. A walk whose key change waits
// for its end keeps the table to that end, question or not.
TEST(SharedTables, AWalkAloneLetsAnotherUserOpenTheTableWhileTheProgramWaits) {
  if (!ImageBank) GGlobalsStartup();
  using Meanwhile = std::function<void()>;  // runs while the program waits
  // A timer that runs MEANWHILE, then ends the wait with END, from a wait's
  // message loop.
  auto During = [](TTimer& Timer, const Meanwhile& Then, const std::function<void()>& End) {
    Timer.SetInterval(1);
    Timer.OnTimer = [&Timer, Then, End](TObject*) {
      Timer.SetEnabled(false);
      Then();
      End();
    };
  };
  struct Case {
    const char* Name;
    std::function<void(const std::string& Dir, TMTable& T, const Meanwhile& Then)> Wait;
    bool Keeps = false;  // the walk keeps the table: the other user meets it as busy
  } Cases[] = {
      {"a changed record to save",
       [](const std::string&, TMTable& T, const Meanwhile& Then) {
         dctest::BoxAnswers Answer({dlgtest::Both([&](TMessageForm*) { Then(); }, dlgtest::Click("&Da"))});
         T.Edit();
         T.FieldByName("Nume")->SetAsString("salvat");
         EXPECT_TRUE(T.ConfirmSave());
         EXPECT_EQ(Answer.Seen().size(), 1u);
         T.First();
         EXPECT_EQ(T.FieldByName("Nume")->AsString(), "salvat");
       }},
      {"a changed record to save after a key change that waits for the walk's end",
       [](const std::string&, TMTable& T, const Meanwhile& Then) {
         dctest::BoxAnswers Answer({dlgtest::Both([&](TMessageForm*) { Then(); }, dlgtest::Click("&Da"))});
         T.Edit();
         T.FieldByName("Id")->SetAsInteger(100);
         T.Next();  // posts: the key change waits for the walk's end
         T.Edit();
         T.FieldByName("Nume")->SetAsString("salvat");
         EXPECT_TRUE(T.ConfirmSave());
         EXPECT_EQ(Answer.Seen().size(), 1u);
       },
       true},
      {"a key another record keeps",
       [](const std::string&, TMTable& T, const Meanwhile& Then) {
         dctest::BoxAnswers Answer({dlgtest::Both([&](TMessageForm*) { Then(); }, dlgtest::Click("&Renunt"))});
         T.Edit();
         T.FieldByName("Id")->SetAsInteger(2);
         EXPECT_FALSE(T.SaveRecord());
         T.Cancel();
         EXPECT_EQ(Answer.Seen().size(), 1u);
       }},
      {"a table another user holds exclusively",
       [](const std::string& Dir, TMTable&, const Meanwhile& Then) {
         datatest::MakeTable(Dir, "INTRARI", {{1, "a"}});
         dctest::SecondUser Other([&](dctest::SecondUser& Me) {
           TTable O;
           O.SetDatabaseName(Dir);
           O.SetTableName("INTRARI");
           O.SetExclusive(true);
           O.Open();
           Me.Holding();
           Me.AwaitRelease();
         });
         ASSERT_TRUE(Other.Ready());
         dctest::BoxAnswers Answer({dlgtest::Both([&](TMessageForm*) { Then(); }, dlgtest::Click("&Nu"))});
         TMTable B;
         B.SetDatabaseName(Dir);
         B.SetTableName("INTRARI");
         EXPECT_THROW(B.Open(), EDBEngineError);
         EXPECT_EQ(Answer.Seen().size(), 1u);
       }},
      {"a trace that cannot be written",
       [](const std::string&, TMTable&, const Meanwhile& Then) {
         dctest::BoxAnswers Answer({dlgtest::Both([&](TMessageForm*) { Then(); }, dlgtest::Click("O&K"))});
         AssignFile(TraceFile, "/dev/full");
         TraceOn = true;
         TraceLog("a");
         TraceOn = false;
         EXPECT_EQ(Answer.Seen().size(), 1u);
       }},
      {"a table lock another window of this program holds",
       [&During](const std::string& Dir, TMTable&, const Meanwhile& Then) {
         datatest::MakeTable(Dir, "STOC", {{1, "a"}});
         TTable Holder, Mine;
         for (TTable* X : {&Holder, &Mine}) {
           X->SetDatabaseName(Dir);
           X->SetTableName("STOC");
           X->Open();
         }
         Holder.LockTable(ltWriteLock);
         TTimer Timer(nullptr);
         During(Timer, Then, [&] { Holder.UnlockTable(ltWriteLock); });
         EXPECT_TRUE(LockWithRetry(&Mine, ltWriteLock));
         Mine.UnlockTable(ltWriteLock);
       }},
      {"a counter's row another window of this program edits",
       [&During](const std::string& Dir, TMTable&, const Meanwhile& Then) {
         MakeCounters(Dir, "CONTOARE", {{"ZECE", 10}});
         TTable Holder, Mine;
         for (TTable* X : {&Holder, &Mine}) {
           X->SetDatabaseName(Dir);
           X->SetTableName("CONTOARE");
           X->Open();
         }
         ASSERT_TRUE(Holder.FindKey({TVarRec("ZECE")}));
         Holder.Edit();
         TTimer Timer(nullptr);
         During(Timer, Then, [&] { Holder.Cancel(); });
         EXPECT_EQ(IncrementCounter(&Mine, "ZECE"), 11);
       }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    datatest::MakeTable(Dir.Path(), "FACTURI", {{1, "unu"}, {2, "doi"}, {3, "trei"}});
    TMTable T;
    T.SetDatabaseName(Dir.Path());
    T.SetTableName("FACTURI");
    T.Open();
    T.SetWalkAlone(true);
    T.First();  // the walk alone begins
    bool Opened = false, Ran = false;
    C.Wait(Dir.Path(), T, [&] {
      Ran = true;
      dctest::SecondUser Other([&](dctest::SecondUser& Me) {
        TTable O;
        O.SetDatabaseName(Dir.Path());
        O.SetTableName("FACTURI");
        O.Open();
        Me.Holding();
      });
      Opened = Other.Ready();
    });
    EXPECT_TRUE(Ran) << "the program did not wait";
    if (C.Keeps)
      EXPECT_FALSE(Opened) << "the other user got in while a change waited for the walk's end";
    else
      EXPECT_TRUE(Opened) << "the other user's open met the walked table as busy while the program waited";
    // The walk goes on to its end, beside others or alone.
    for (T.Next(); !T.Eof(); T.Next()) {
    }
    T.Close();
    TTable Check;
    Check.SetDatabaseName(Dir.Path());
    Check.SetTableName("FACTURI");
    Check.Open();
    EXPECT_EQ(Check.RecordCount(), 3);
  }
}
