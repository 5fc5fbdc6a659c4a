// Permission queries against a permissions object built here.
#include <gtest/gtest.h>

#include <string>

#include "data/access.h"
#include "data/debug.h"
#include "platform/rtl/sysutils.h"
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

// Thirty characters, not bytes: a name with Romanian letters keeps all of
// them, and its entry is found (not the fallback's five rights).
TEST_F(Access, RomanianLettersCountAsOneCharacterEach) {
  // 30 characters in 38 bytes.
  const std::string entry = "ÎNCASĂRI ȘI PLĂȚI ÎN LEI ȘI ÎN";
  ASSERT_EQ(Utf8Length(entry), 30);
  Perms.Entries->AddObject(entry, new TPermissionEntry(true, TEditMode{eoView}));
  // What a cut at 30 bytes would look up: another permission.
  Perms.Entries->AddObject("ÎNCASĂRI ȘI PLĂȚI ÎN LEI", new TPermissionEntry(false, TEditMode{eoDelete}));
  struct Case {
    std::string Name;
    TEditMode Mode;
    bool Acces;
  } cases[] = {
      {entry, {eoView}, true},
      {entry + " VALUTĂ", {eoView}, true},
      {entry + "Ă", {eoView}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Perms.GetEditMode(c.Name), c.Mode);
    EXPECT_EQ(Perms.GetAcces(c.Name), c.Acces);
  }
  // The trace names the cut name, whole letters only.
  EXPECT_EQ(TraceLines().back(), std::string(10, ' ') + "GetEditMode " + entry);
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
