// The table save path: saving with details and record ids, the messages on
// a duplicate key, the question before leaving a changed record, and the
// table lock that waits for another user.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/stable.h"
#include "data/sysdb.h"
#include "kit/dialog.h"
#include "kit/ggglobals.h"
#include "tests/common/boxanswers.h"
#include "tests/common/process.h"
#include "tests/data/data_db_support.h"

namespace {

using dctest::BoxAnswers;
using datatest::TempDir;

// Each test gets a fresh directory holding FACTURI with ids 1 and 2 ("unu", "doi"), opened as the
// fixture's TMTable. Only tests that call UseCounters get a counters table.
class Save : public ::testing::Test {
 protected:
  void SetUp() override {
    // Global start-up runs once per process; an image bank that is already set means it has run.
    if (!ImageBank) GGlobalsStartup();
    OperatorName = "";
    datatest::MakeTable(Dir.Path(), "FACTURI", {{1, "unu"}, {2, "doi"}});
    Table = std::make_unique<TMTable>();
    Table->SetDatabaseName(Dir.Path());
    Table->SetTableName("FACTURI");
    Table->Open();
  }
  // The table is freed first. The global Counters is then deleted and set back to null, so a later
  // test that never calls UseCounters meets no freed object.
  void TearDown() override {
    Table.reset();
    delete Counters;
    Counters = nullptr;
  }
  // Opens a counters table holding Rows as the counters object.
  void UseCounters(const std::vector<std::pair<std::string, int>>& Rows) {
    datatest::MakeCounters(Dir.Path(), "CONTOARE", Rows);
    Counters = new TCounterTable();
    Counters->SetDatabaseName(Dir.Path());
    Counters->SetTableName("CONTOARE");
    Counters->Open();
  }
  // Refresh comes before the lookup so that rows written through the saving table since the open
  // are seen. An absent key gives -1 rather than throwing.
  int CounterOf(const std::string& Key) {
    Counters->Refresh();
    return Counters->FindKey({TVarRec(Key)}) ? Counters->Fields(1)->AsInteger() : -1;
  }
  std::string NameOf(int Id) {
    TTable T;
    T.SetDatabaseName(Dir.Path());
    T.SetTableName("FACTURI");
    T.Open();
    if (!T.FindKey({TVarRec(Id)})) return "<none>";
    return T.FieldByName("Nume")->AsString();
  }
  TempDir Dir;
  std::unique_ptr<TMTable> Table;
};

// In browse state there is nothing pending: SaveRecord returns true without calling OnValidate.
TEST_F(Save, BrowseStateHasNothingToSave) {
  int Validated = 0;
  Table->OnValidate = [&](TDataSet*) { ++Validated; };
  EXPECT_TRUE(Table->SaveRecord());
  EXPECT_EQ(Validated, 0);
  EXPECT_EQ(Table->ModificationState(), 0);
}

// ModificationState reads 1 after Edit alone and 2 once a field has changed. The save validates
// once, passing the table itself, then posts and returns to browse.
TEST_F(Save, EditIsValidatedAndPosted) {
  int Validated = 0;
  Table->OnValidate = [&](TDataSet* D) {
    EXPECT_EQ(D, Table.get());
    ++Validated;
  };
  Table->Edit();
  EXPECT_EQ(Table->ModificationState(), 1);
  Table->FieldByName("Nume")->SetAsString("schimbat");
  EXPECT_EQ(Table->ModificationState(), 2);
  EXPECT_TRUE(Table->SaveRecord());
  EXPECT_EQ(Validated, 1);
  EXPECT_EQ(Table->State(), dsBrowse);
  EXPECT_EQ(NameOf(1), "schimbat");
}

// An exception thrown by OnValidate leaves SaveRecord unchanged. The record stays in edit and the
// file keeps "unu".
TEST_F(Save, RefusingValidationStopsTheSave) {
  Table->OnValidate = [](TDataSet*) { throw Exception("refuzat"); };
  Table->Edit();
  Table->FieldByName("Nume")->SetAsString("x");
  EXPECT_THAT([&] { Table->SaveRecord(); }, testing::ThrowsMessage<Exception>(testing::StrEq("refuzat")));
  EXPECT_EQ(Table->State(), dsEdit);
  EXPECT_EQ(NameOf(1), "unu");
}

// Appending id 2, which already exists, shows one box with a single button. SaveRecord returns
// false and keeps the insert pending; Cancel then leaves the stored row alone.
TEST_F(Save, DuplicateKeyTellsAndKeepsTheInsert) {
  // The queued click answers the first box shown, and Seen records every box shown.
  BoxAnswers Answer({dlgtest::Click("&Renunt")});
  Table->Append();
  Table->FieldByName("Id")->SetAsInteger(2);
  Table->FieldByName("Nume")->SetAsString("dublura");
  EXPECT_FALSE(Table->SaveRecord());
  EXPECT_EQ(Table->State(), dsInsert);
  ASSERT_EQ(Answer.Seen().size(), 1u);
  EXPECT_EQ(Answer.Seen()[0].Caption, "Duplicat...");
  EXPECT_EQ(Answer.Seen()[0].Message, ",\r\rAcest obiect exista deja in baza de date");
  EXPECT_EQ(Answer.Seen()[0].Buttons, (std::vector<std::string>{"&Renunt"}));
  Table->Cancel();
  EXPECT_EQ(NameOf(2), "doi");
}

// A table whose engine refuses to write an edit, with Code.
class RefusingTable : public TMTable {
 public:
  // The engine error code that every edit post throws, set before the save.
  uint16_t Code = 0;

 protected:
  // Replacing the engine's edit post lets each error code be driven through SaveRecord's own
  // handling.
  void InternalPostEdit(const uint8_t*, const uint8_t*) override { throw EDBEngineError(Code, "refuzat"); }
};

// Code 0x2605 becomes a box and a false result. Code 0x2606 is rethrown with its code and no box.
// Both leave the record in edit.
TEST_F(Save, RefusedEditTellsOfDeletedReferencesOrPassesTheErrorOn) {
  struct Case {
    uint16_t Code;
    std::vector<std::string> Boxes;  // caption, message and button of the box shown; none: the error goes on
  } cases[] = {
      {0x2605,
       {"Referinte sterse...",
        ",\r\rUnele obiecte referite au fost sterse din baza de date\rTrebuie sa revedeti aceasta inregistrare...",
        "O&K"}},
      {0x2606, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    // A fresh table per case, so one case's failed post leaves no state for the next.
    RefusingTable T;
    T.Code = c.Code;
    T.SetDatabaseName(Dir.Path());
    T.SetTableName("FACTURI");
    T.Open();
    T.Edit();
    T.FieldByName("Nume")->SetAsString("schimbat");
    // The OK click is queued for both cases; in the rethrow case it must stay unused.
    BoxAnswers Answer({dlgtest::Click("O&K")});
    if (c.Boxes.empty()) {
      try {
        T.SaveRecord();
        // Reached only if SaveRecord returned instead of throwing.
        ADD_FAILURE() << "no error";
      } catch (const EDBEngineError& E) {
        EXPECT_EQ(E.Errors(0).ErrorCode(), c.Code);
      }
      EXPECT_TRUE(Answer.Seen().empty());
    } else {
      EXPECT_FALSE(T.SaveRecord());
      ASSERT_EQ(Answer.Seen().size(), 1u);
      EXPECT_EQ(Answer.Seen()[0].Caption, c.Boxes[0]);
      EXPECT_EQ(Answer.Seen()[0].Message, c.Boxes[1]);
      EXPECT_EQ(Answer.Seen()[0].Buttons, (std::vector<std::string>{c.Boxes[2]}));
    }
    // The record is still being edited, and nothing of it was written.
    EXPECT_EQ(T.State(), dsEdit);
    EXPECT_EQ(T.FieldByName("Nume")->AsString(), "schimbat");
    T.Cancel();
    EXPECT_EQ(NameOf(1), "unu");
  }
}

// Nothing changed means no question and a true result. An appended empty record is dropped, an
// unchanged edit is ended with the record retained, and in browse state RecordRetained stays true.
TEST_F(Save, ConfirmSaveOfUnchangedRecords) {
  Table->Append();
  EXPECT_TRUE(Table->ConfirmSave());
  EXPECT_FALSE(Table->RecordRetained);  // the new record was dropped
  EXPECT_EQ(Table->State(), dsBrowse);

  Table->Edit();
  EXPECT_TRUE(Table->ConfirmSave());
  EXPECT_TRUE(Table->RecordRetained);
  EXPECT_EQ(Table->State(), dsBrowse);

  EXPECT_TRUE(Table->ConfirmSave());  // not editing at all
  EXPECT_TRUE(Table->RecordRetained);
}

// A changed record raises one box with three buttons. "&Nu" drops the change, "&Renunt" returns
// false and keeps editing, and "&Da" posts "salvat".
TEST_F(Save, ConfirmSaveOfAChangedRecordAsks) {
  struct Case {
    const char* Answer;
    bool Result;
    TDataSetState After;
    const char* Stored;
  } cases[] = {
      {"&Nu", true, dsBrowse, "unu"},
      {"&Renunt", false, dsEdit, "unu"},
      {"&Da", true, dsBrowse, "salvat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Answer);
    BoxAnswers Answer({dlgtest::Click(c.Answer)});
    // After the "&Renunt" case the record is still in edit, so Edit is called only when a case
    // left browse state.
    if (Table->State() != dsEdit) Table->Edit();
    Table->FieldByName("Nume")->SetAsString("salvat");
    EXPECT_EQ(Table->ConfirmSave(), c.Result);
    EXPECT_EQ(Table->State(), c.After);
    EXPECT_EQ(NameOf(1), c.Stored);
    ASSERT_EQ(Answer.Seen().size(), 1u);
    EXPECT_EQ(Answer.Seen()[0].Caption, "Confirmare...");
    EXPECT_EQ(Answer.Seen()[0].Message, ",\r\rObiectul a fost modificat !\rScriem modificarile in baza de date ?");
    EXPECT_EQ(Answer.Seen()[0].Buttons, (std::vector<std::string>{"&Da", "&Nu", "&Renunt"}));
  }
}

// With auto ids, a new record draws from the counter named after the table. FACTURI has no row
// yet, so the first id is 10. After SetIdName the DOCUMENTE counter is used, giving 49 + 1 = 50.
// With auto ids off, the typed id 77 is kept.
TEST_F(Save, NewRecordsTakeTheirIdFromTheCounters) {
  UseCounters({{"DOCUMENTE", 49}});

  Table->Append();
  Table->FieldByName("Nume")->SetAsString("prima");
  EXPECT_TRUE(Table->SaveRecord());
  EXPECT_EQ(NameOf(10), "prima");  // counted under FACTURI, starting at 10

  Table->SetIdName("DOCUMENTE");
  Table->Append();
  Table->FieldByName("Nume")->SetAsString("a doua");
  EXPECT_TRUE(Table->SaveRecord());
  EXPECT_EQ(NameOf(50), "a doua");  // the DOCUMENTE counter, not the FACTURI one

  Table->SetAutoRecordIds(false);
  Table->Append();
  Table->FieldByName("Id")->SetAsInteger(77);
  Table->FieldByName("Nume")->SetAsString("manual");
  EXPECT_TRUE(Table->SaveRecord());
  EXPECT_EQ(NameOf(77), "manual");
}

// Saving an edit draws no id, whether IdName is empty or named. No row 31 or 50 appears, and both
// counters keep 30 and 49.
TEST_F(Save, AnEditedRecordKeepsItsIdAndDrawsNone) {
  UseCounters({{"FACTURI", 30}, {"DOCUMENTE", 49}});
  for (const char* IdName : {"", "DOCUMENTE"}) {
    SCOPED_TRACE(IdName);
    Table->SetIdName(IdName);
    ASSERT_TRUE(Table->FindKey({TVarRec(2)}));
    Table->Edit();
    Table->FieldByName("Nume")->SetAsString(std::string("schimbat ") + IdName);
    EXPECT_TRUE(Table->SaveRecord());
    EXPECT_EQ(NameOf(2), std::string("schimbat ") + IdName);
    EXPECT_EQ(NameOf(31), "<none>");
    EXPECT_EQ(NameOf(50), "<none>");
  }
  EXPECT_EQ(CounterOf("FACTURI"), 30);
  EXPECT_EQ(CounterOf("DOCUMENTE"), 49);
}

// The master validates first, then each detail in DetailList order. Only a detail still flagged as
// changed after posting is handed the master's id, here 2.
TEST_F(Save, DetailsArePostedValidatedLockedAndGetTheMasterId) {
  datatest::MakeTable(Dir.Path(), "LINII", {{1, "l1"}});
  std::vector<std::string> Log;
  TDetailTable Open, Closed;
  Open.SetDatabaseName(Dir.Path());
  Open.SetTableName("LINII");
  Open.Open();
  // The open detail names itself as the table to lock; the closed one names none.
  Open.LockedTable = &Open;
  Closed.Changed = true;
  Closed.LockedTable = nullptr;  // never locked: it is not open
  Table->DetailList->Add(&Open);
  Table->DetailList->Add(&Closed);
  Table->OnValidate = [&](TDataSet*) { Log.push_back("master"); };
  Open.OnValidate = [&](TDataSet*) { Log.push_back("open"); };
  Closed.OnValidate = [&](TDataSet*) { Log.push_back("closed"); };
  Open.OnSetMasterId = [&](TDetailTable*, int32_t Id) { Log.push_back("open id " + std::to_string(Id)); };
  Closed.OnSetMasterId = [&](TDetailTable*, int32_t Id) { Log.push_back("closed id " + std::to_string(Id)); };

  Open.Edit();
  Open.FieldByName("Nume")->SetAsString("linie");  // pending in the detail
  Table->FindKey({TVarRec(2)});
  Table->Edit();
  // The master itself is unchanged, yet the state is 2 because a detail had pending changes.
  EXPECT_EQ(Table->ModificationState(), 2);  // the detail's changes count
  EXPECT_EQ(Open.State(), dsBrowse);           // and it was posted on the way
  EXPECT_TRUE(Table->SaveRecord());
  // The open detail is no longer Modified once posted, so only the changed,
  // closed one is offered the master's id.
  EXPECT_EQ(Log, (std::vector<std::string>{"master", "open", "closed", "closed id 2"}));
  // The details live on this test's stack and are gone before TearDown frees Table, so the list is
  // emptied here.
  Table->DetailList->Clear();
}

// LockHolder looks for "User: " and sets Start to the 1-based position of the text after it and
// Len to the rest of the message. Hence the Start - 1 in substr. Without that marker both are 0.
TEST(LockHolderTest, NameAfterUserUpToTheEnd) {
  int Start = -1, Len = -1;
  EDBEngineError WithUser(0x2801, "Record locked by another user.\nTable: /x/A.DB\nUser: ion@pc (x, pid 7)");
  LockHolder(WithUser, Start, Len);
  ASSERT_GT(Start, 0);
  EXPECT_EQ(WithUser.Message.substr(Start - 1, Len), "ion@pc (x, pid 7)");

  EDBEngineError Without(0x2801, "Record locked.");
  LockHolder(Without, Start, Len);
  EXPECT_EQ(Start, 0);
  EXPECT_EQ(Len, 0);
}

// Another process holds a write lock for 300 ms and writes "released" just before unlocking. The
// file's presence after LockWithRetry returns shows the lock was taken only after that release. No
// wait window (TFormAnunt) may be left on screen.
TEST(LockWithRetryTest, WaitsForAnotherUsersTableLock) {
  if (!ImageBank) GGlobalsStartup();
  TempDir Dir;
  datatest::MakeTable(Dir.Path(), "STOC", {{1, "a"}});
  dctest::SecondUser other([&](dctest::SecondUser& me) {
    TTable T;
    T.SetDatabaseName(Dir.Path());
    T.SetTableName("STOC");
    T.Open();
    T.LockTable(ltWriteLock);
    // Signals the waiting side that the lock is held, which is what Ready waits for.
    me.Holding();
    usleep(300 * 1000);
    datatest::WriteFile(Dir / "released", "");  // before the lock goes
    T.UnlockTable(ltWriteLock);
    T.Close();
  });
  ASSERT_TRUE(other.Ready());
  TTable Mine;
  Mine.SetDatabaseName(Dir.Path());
  Mine.SetTableName("STOC");
  Mine.Open();
  EXPECT_TRUE(LockWithRetry(&Mine, ltWriteLock));
  // Taken only once the other user let go of it.
  EXPECT_TRUE(std::filesystem::exists(Dir / "released"));
  EXPECT_EQ(other.Wait(), 0);
  Mine.UnlockTable(ltWriteLock);
  for (int i = 0; i < Screen->FormCount(); ++i) EXPECT_EQ(dynamic_cast<TFormAnunt*>(Screen->Forms(i)), nullptr);
}

// A closed table whose lock fails for another reason gets no retry: the exception goes on to the
// caller.
TEST(LockWithRetryTest, OtherErrorsPassOn) {
  TTable Closed;  // locking a closed table is not a lock conflict
  Closed.SetTableName("NIMIC");
  EXPECT_THROW(LockWithRetry(&Closed, ltWriteLock), Exception);
}

}  // namespace
