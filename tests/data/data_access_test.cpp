// Permission queries against a permissions object built here.
#include <gtest/gtest.h>

#include <string>

#include "data/access.h"
#include "data/debug.h"
#include "tests/data/data_support.h"

namespace {

class Access : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceOn = true;
    ReopenEachLine = true;
    TraceDepth = 0;
    datatest::WriteFile(TraceName, "");
    AssignFile(TraceFile, TraceName);
    Perms.Entries->AddObject("FACTURI", new TPermissionEntry(true, TEditMode{eoView, eoEdit}));
    Perms.Entries->AddObject(std::string(30, 'N'), new TPermissionEntry(true, TEditMode{eoAdd}));
    Perms.Entries->AddObject("STOC", new TPermissionEntry(false, TEditMode{}));
  }
  std::vector<std::string> TraceLines() const { return datatest::ReadLines(TraceName); }
  datatest::TempDir Dir;
  std::string TraceName = Dir / "trace.txt";
  TPermissions Perms;
};

TEST_F(Access, AnswersByNameInAnyLetterCase) {
  struct Case {
    const char* Name;
    TEditMode Mode;
    bool Acces;
  } cases[] = {
      {"FACTURI", {eoView, eoEdit}, true},
      {"facturi", {eoView, eoEdit}, true},
      {"Stoc", {}, false},
      {"NECUNOSCUT", AllEditOperations, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Perms.GetEditMode(c.Name), c.Mode);
    EXPECT_EQ(Perms.GetAcces(c.Name), c.Acces);
  }
}

TEST_F(Access, LongNamesAreCutToThirtyCharactersForLookupAndTrace) {
  const std::string longName = std::string(30, 'n') + "xxxxx";  // 35 characters
  EXPECT_EQ(Perms.GetEditMode(longName), TEditMode{eoAdd});
  EXPECT_TRUE(Perms.GetAcces(longName));
  // One trace line per GetEditMode, with the cut name as given (not upper-cased).
  EXPECT_EQ(TraceLines(), (std::vector<std::string>{std::string(10, ' ') + "GetEditMode " + std::string(30, 'n')}));
}

TEST_F(Access, OnlyGetEditModeTraces) {
  Perms.GetAcces("FACTURI");
  EXPECT_EQ(datatest::ReadFile(TraceName), "");
  Perms.GetEditMode("facturi");
  EXPECT_EQ(TraceLines(), (std::vector<std::string>{std::string(10, ' ') + "GetEditMode facturi"}));
}

TEST(AccessExit, StartupClearsTheHookAndExitFreesTheObject) {
  AccessStartup();
  EXPECT_EQ(Permissions, nullptr);
  Permissions = new TPermissions();
  Permissions->Entries->AddObject("X", new TPermissionEntry(true, TEditMode{eoView}));
  RunExitProcs();  // frees the object and its entries (checked by the sanitizer build)
  EXPECT_EQ(Permissions, nullptr);
}

}  // namespace
