// Record-id counters on real counters tables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include "data/sysdb.h"
#include "kit/dialog.h"
#include "kit/ggglobals.h"
#include "tests/common/process.h"
#include "tests/data/data_db_support.h"

namespace {

using datatest::TempDir;

using datatest::MakeCounters;

int ValueOf(TTable* T, const std::string& Key) {
  T->Refresh();
  if (!T->FindKey({TVarRec(Key)})) return -1;
  return T->Fields(1)->AsInteger();
}

class CountersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ImageBank) GGlobalsStartup();
    MakeCounters(Dir.Path(), "CONTOARE", {{"NOUA", 9}, {"ZECE", 10}, {"MAXIM", 2147483647}, {"GOL", 0}});
    Counters = new TCounterTable();
    Counters->SetDatabaseName(Dir.Path());
    Counters->SetTableName("CONTOARE");
    Counters->Open();
  }
  void TearDown() override {
    delete Counters;
    Counters = nullptr;
  }
  TempDir Dir;
};

TEST_F(CountersTest, RowsCountOnFromTenAndNewKeysStartAtTen) {
  struct Case {
    const char* Key;
    int32_t Id;
  } cases[] = {
      {"NOUA", 10},      // 9 or less gives 10
      {"GOL", 10},       // a blank or zero value too
      {"ZECE", 11},      // 10 gives 11
      {"MAXIM", 10},     // the largest value wraps, and 10 is the least
      {"ARTICOLE", 10},  // no row yet: one is made with 10
      {"ARTICOLE", 11},
      {"articole.db", 12},  // upper-cased, ".DB" dropped
      {"X.DBF", 10},        // the first ".DB" goes wherever it stands: counted as XF
      {"xf", 11},
  };
  for (const Case& c : cases) EXPECT_EQ(NextId(Counters, c.Key, Dir.Path()), c.Id) << c.Key;
  EXPECT_EQ(ValueOf(Counters, "ARTICOLE"), 12);
  EXPECT_EQ(ValueOf(Counters, "MAXIM"), 10);
  EXPECT_EQ(ValueOf(Counters, "XF"), 11);
}

TEST_F(CountersTest, DatabaseNamesChooseTheCountersTable) {
  MakeCounters(Dir.Path(), "ALTE", {{"FACTURI", 100}});
  MakeCounters(Dir.Path(), "TREIA", {{"FACTURI", 500}});
  TTable Alte, Treia;
  for (auto [T, Name] : {std::pair{&Alte, "ALTE"}, std::pair{&Treia, "TREIA"}}) {
    T->SetDatabaseName(Dir.Path());
    T->SetTableName(Name);
    T->Open();
  }
  Counters->Tables = {nullptr, &Alte, &Treia};
  // Positions 1 to 3 in use; FIRMA twice: the later position decides.
  Counters->DatabaseNames = {"", "FIRMA", "LUNA", "FIRMA"};
  Counters->TableNumbers = {0, 1, 0, 2};
  Counters->Count = 4;

  EXPECT_EQ(NextId(Counters, "FACTURI", "firma"), 501);  // names compared upper-cased
  EXPECT_EQ(NextId(Counters, "FACTURI", "LUNA"), 10);    // table number 0: the counters object
  EXPECT_EQ(NextId(Counters, "FACTURI", "ALTA"), 11);    // not in the map: the counters object
  EXPECT_EQ(ValueOf(&Alte, "FACTURI"), 100);
  EXPECT_EQ(ValueOf(&Treia, "FACTURI"), 501);
}

TEST_F(CountersTest, LockedRowIsWaitedForWithTheWaitWindow) {
  // Another user edits the row for a while.
  dctest::SecondUser other([&](dctest::SecondUser& me) {
    TTable T;
    T.SetDatabaseName(Dir.Path());
    T.SetTableName("CONTOARE");
    T.Open();
    T.FindKey({TVarRec("ZECE")});
    T.Edit();
    T.Fields(1)->SetAsInteger(40);
    me.Holding();
    usleep(300 * 1000);
    T.Post();
    T.Close();
  });
  ASSERT_TRUE(other.Ready());
  const int32_t Id = NextId(Counters, "ZECE", Dir.Path());
  EXPECT_EQ(other.Wait(), 0);
  EXPECT_EQ(Id, 41);  // the other user's value, raised once the row was free
  // The wait window is gone once the call returns.
  for (int i = 0; i < Screen->FormCount(); ++i) EXPECT_EQ(dynamic_cast<TFormAnunt*>(Screen->Forms(i)), nullptr);
}

}  // namespace
