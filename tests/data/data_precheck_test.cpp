// The table class's index pre-check: its two messages and the retry on Yes,
// with engine errors made real (a damaged table file, running out of files).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "globals/globals.h"
#include "data/stable.h"
#include "kit/romdlg.h"
#include "data/tabtools.h"
#include "kit/ggglobals.h"
#include "tests/common/boxanswers.h"
#include "tests/data/data_db_support.h"

namespace {

using dctest::BoxAnswers;
using datatest::TempDir;

class PreCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ImageBank) GGlobalsStartup();
    OperatorName = "";
    datatest::UseConfig(Dir, "");
  }
  // A table file the engine cannot read: a header cut short.
  void Damage(const std::string& File) { datatest::WriteFile(Dir / File, std::string(40, '\x07')); }
  static std::string Question(const std::string& Name) {
    return ",\r\rNu pot deschide \r\r&10@15%" + Name + "\r\r&8@0% Incerc sa il repar ?";
  }
  TempDir Dir;
};

TEST_F(PreCheck, DamagedTableAsksAndNoLetsTheOpenFail) {
  Damage("INTRARI.DB");
  BoxAnswers Answer({dlgtest::Click("&Nu")});
  auto T = std::make_unique<TMTable>();
  T->SetTableName("INTRARI");
  T->SetDatabaseName(Dir.Path());
  EXPECT_THROW(T->Open(), EDBEngineError);
  EXPECT_FALSE(T->Active());
  ASSERT_EQ(Answer.Seen().size(), 1u);
  EXPECT_EQ(Answer.Seen()[0].Caption, "EROARE !");
  EXPECT_EQ(Answer.Seen()[0].Message, Question("INTRARI.DB"));
  EXPECT_EQ(Answer.Seen()[0].Buttons, (std::vector<std::string>{"&Da", "&Nu"}));
}

TEST_F(PreCheck, NoIsTheDefaultAnswer) {
  Damage("INTRARI.DB");
  BoxAnswers Answer({dlgtest::Key(VK_RETURN)});
  EXPECT_THROW(CloseMTable(OpenMTable("INTRARI", Dir.Path())), EDBEngineError);
  EXPECT_EQ(Answer.Seen().size(), 1u);
}

TEST_F(PreCheck, EveryYesRetriesAndARepairedFileOpens) {
  Damage("COMAND.DB");
  const std::string Path = Dir.Path();
  BoxAnswers Answer({
      dlgtest::Click("&Da"),  // still damaged: asked again
      dlgtest::Both(
          [Path](TMessageForm*) {
            // Someone repairs the file while the question is up.
            unlink((Path + "/COMAND.DB").c_str());
            datatest::MakeTable(Path, "COMAND", {{1, "unu"}});
          },
          dlgtest::Click("&Da")),
  });
  TMTable* T = OpenMTable("COMAND", Dir.Path());
  EXPECT_EQ(Answer.Seen().size(), 2u);
  EXPECT_TRUE(T->Active());
  EXPECT_EQ(T->FieldByName("Nume")->AsString(), "unu");
  CloseMTable(T);
}

TEST_F(PreCheck, NameContainingDbInAnyCaseIsUsedUnchanged) {
  Damage("stoc.db");
  BoxAnswers Answer({dlgtest::Click("&Nu")});
  auto T = std::make_unique<TMTable>();
  T->SetTableName("stoc.db");
  T->SetDatabaseName(Dir.Path());
  EXPECT_THROW(T->Open(), EDBEngineError);
  EXPECT_EQ(Answer.Seen().at(0).Message, Question("stoc.db"));
}

TEST_F(PreCheck, MissingTableAsksToo) {
  BoxAnswers Answer({dlgtest::Click("&Nu")});
  EXPECT_THROW(OpenMTable("LIPSA", Dir.Path()), EDBEngineError);
  EXPECT_EQ(Answer.Seen().at(0).Message, Question("LIPSA.DB"));
}

TEST_F(PreCheck, SoundTableOpensWithoutAQuestion) {
  datatest::MakeTable(Dir.Path(), "TREZOR", {{4, "patru"}});
  BoxAnswers Answer({dlgtest::Click("&Nu")});
  TMTable* T = OpenMTable("TREZOR", Dir.Path());
  EXPECT_TRUE(Answer.Seen().empty());
  CloseMTable(T);
}

TEST_F(PreCheck, TooManyOpenFilesTellsOnceAndAsksNothing) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizer's type checks need file handles of their own and report
  // every object as invalid once the process has none left.
  GTEST_SKIP() << "not meaningful with the sanitizers";
#endif
  datatest::MakeTable(Dir.Path(), "REGULAR", {{1, "a"}});
  // Show one box first, so that the dialog's own resources are loaded
  // before the process runs out of file handles.
  {
    BoxAnswers Warm({dlgtest::Key(VK_RETURN)});
    MessageDialog("x", "", mtError, taCenter, TMsgDlgButtons{mbOK}, mbOK, 0);
  }
  auto T = std::make_unique<TMTable>();
  T->SetTableName("REGULAR");
  T->SetDatabaseName(Dir.Path());
  rlimit Saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Saved), 0);
  std::vector<int> Held;
  rlimit Low = Saved;
  Low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Low), 0);
  for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) Held.push_back(fd);

  BoxAnswers Answer({dlgtest::Click("O&K")});
  uint16_t Code = 0;
  try {
    T->Open();
  } catch (const EDBEngineError& E) {
    Code = E.Errors(0).ErrorCode();
  }
  for (int fd : Held) close(fd);
  setrlimit(RLIMIT_NOFILE, &Saved);

  EXPECT_EQ(Code, 0x2506);  // the open itself fails the same way afterwards
  ASSERT_EQ(Answer.Seen().size(), 1u);
  EXPECT_EQ(Answer.Seen()[0].Message, ",\r\rPrea multe fisiere deschise ! ");
  EXPECT_EQ(Answer.Seen()[0].Buttons, (std::vector<std::string>{"O&K"}));
}

TEST_F(PreCheck, TemporaryAndUnnamedTablesRunNoCheck) {
  datatest::MakeTable(Dir.Path(), "X", {{1, "a"}});
  BoxAnswers Answer({dlgtest::Click("&Nu")});
  // A table with a directory but no name is temporary: no question, the engine's error only.
  auto Temp = std::make_unique<TMTable>();
  Temp->SetDatabaseName(Dir.Path());
  EXPECT_THROW(Temp->Open(), EDBEngineError);
  EXPECT_TRUE(Temp->Temporary());
  EXPECT_TRUE(Answer.Seen().empty());
}

}  // namespace
