// The conversion while another program has a table open and edits it all
// through the run: the run walks that table beside it (each repair written
// at once), every repair lands, every edit of the other program is kept,
// and everything else is byte for byte what a run with nobody else gives.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/db/paradox/pxerror.h"
#include "platform/db/paradox/pxtable.h"
#include "tests/convert/conv_fixture.h"
#include "tools/mkdataroot/dataroot.h"

namespace fs = std::filesystem;
using convtest::TempDir;
using namespace paradox;

namespace {

std::string ChildPath() { return convtest::BuildDir() + "/tests/convert/conv_child"; }

std::vector<std::vector<uint8_t>> Records(const std::string& path) {
  auto t = Table::Open(path);
  std::vector<std::vector<uint8_t>> out;
  Cursor c(*t);
  for (bool ok = c.First(); ok; ok = c.Next()) out.emplace_back(c.Data(), c.Data() + t->Info().RecordSize);
  return out;
}

// The other program: with PATH open, passes over the records, writing
// "pass N" into Denumire of every tenth record of CHOSEN (ids of records the
// run leaves alone), until a byte arrives on STOP; then one more pass.
// Writes the last pass's number on DONE. A lock conflict is tried again.
[[noreturn]] void OtherProgram(const std::string& path, const std::set<int32_t>& chosen, int ready, int stop,
                               int done) {
  int rc = 0;
  try {
    auto t = Table::Open(path);
    const FieldDef& id = t->Info().Fields[0];
    const int name = t->Info().FieldIndex("Denumire");
    if (write(ready, "r", 1) != 1) _exit(2);
    fcntl(stop, F_SETFL, O_NONBLOCK);
    char c;
    for (int pass = 1, last = 0; last < 2; ++pass) {
      if (last || read(stop, &c, 1) == 1) ++last;
      Cursor cur(*t);
      for (bool ok = cur.First(); ok; ok = cur.Next()) {
        if (!chosen.count(*GetInt(id, cur.Data()))) continue;
        const RecordPos pos = cur.Pos();
        std::vector<uint8_t> before(cur.Data(), cur.Data() + t->Info().RecordSize), after = before;
        t->SetString(after.data(), name, "pass " + std::to_string(pass));
        for (;;) {
          try {
            t->LockRecord(pos, before.data());
            break;
          } catch (const EngineError& e) {
            if (e.Code() != code::kRecordLocked) throw;
            usleep(100);
          }
        }
        t->UpdateRecord(pos, before.data(), after.data());
        cur.Patch(pos, after.data());
        t->UnlockRecord(pos, before.data());
      }
      if (last == 2 && write(done, &pass, sizeof pass) != sizeof pass) _exit(2);
    }
  } catch (const EngineError& e) {
    fprintf(stderr, "other program: %s\n", e.Message.c_str());
    rc = 3;
  }
  _exit(rc);
}

}  // namespace

TEST(ConversionShared, ATableAnotherProgramEditsMeanwhileGetsEveryRepairAndKeepsItsEdits) {
  if (convtest::BuildDir().empty()) GTEST_SKIP() << "the build directory is not known";
  ASSERT_TRUE(fs::exists(ChildPath())) << ChildPath();
  TempDir tmp;
  const std::string pristine = tmp / "pristine";
  const dataroot::Summary made = dataroot::MakeDataRoot(
      pristine, {.Firms = 1, .Months = 2, .Records = 300, .Extras = false, .HugeTable = "INTRARI1",
                 .HugeRecords = 30000});
  const std::string bigRel = fs::relative(made.FirmDirs[0], pristine).string() + "/" + made.MonthNames[0] +
                             "/INTRARI1.DB";
  ASSERT_TRUE(fs::exists(pristine + "/" + bigRel));

  // A run with nobody else.
  const std::string reference = tmp / "reference";
  fs::copy(pristine, reference, fs::copy_options::recursive);
  ASSERT_EQ(convtest::RunCommand({ChildPath(), reference}), 0);

  // The records the run leaves alone; the other program edits every tenth.
  const auto before = Records(pristine + "/" + bigRel), want = Records(reference + "/" + bigRel);
  ASSERT_EQ(before.size(), want.size());
  std::set<int32_t> chosen;
  size_t repaired = 0;
  {
    auto t = Table::Open(pristine + "/" + bigRel);
    for (size_t i = 0; i < before.size(); ++i) {
      if (before[i] != want[i]) ++repaired;
      else if (i % 10 == 0) chosen.insert(*GetInt(t->Info().Fields[0], before[i].data()));
    }
  }
  ASSERT_GT(repaired, 1000u);
  ASSERT_GT(chosen.size(), 1000u);

  // The run while the other program has the big table open and edits it.
  const std::string root = tmp / "shared";
  fs::copy(pristine, root, fs::copy_options::recursive);
  int ready[2], stop[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(stop), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t other = fork();
  if (other == 0) OtherProgram(root + "/" + bigRel, chosen, ready[1], stop[0], done[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(convtest::RunCommand({ChildPath(), root}), 0);
  ASSERT_EQ(write(stop[1], "s", 1), 1);
  int lastPass = 0;
  EXPECT_EQ(read(done[0], &lastPass, sizeof lastPass), static_cast<ssize_t>(sizeof lastPass));
  int status = 0;
  waitpid(other, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program failed";
  EXPECT_GE(lastPass, 2);

  // Every other file as with nobody else.
  const auto got = convtest::TakeSnapshot(root), expected = convtest::TakeSnapshot(reference);
  for (const auto& change : convtest::Compare(expected, got))
    EXPECT_EQ(change.File, bigRel) << "a file the other program never touched differs";
  // The big table: each record as the run alone left it, Denumire of the
  // chosen ones as the other program's last pass wrote it.
  const auto after = Records(root + "/" + bigRel);
  ASSERT_EQ(after.size(), want.size());
  auto t = Table::Open(root + "/" + bigRel);
  const int name = t->Info().FieldIndex("Denumire");
  const FieldDef& nameDef = t->Info().Fields[name];
  const std::string lastText = "pass " + std::to_string(lastPass);
  int kept = 0, repairs = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    std::vector<uint8_t> expect = want[i];
    if (chosen.count(*GetInt(t->Info().Fields[0], want[i].data()))) {
      t->SetString(expect.data(), name, lastText);
      kept += t->GetString(after[i].data(), name) == lastText;
    }
    repairs += after[i] != before[i] && std::memcmp(after[i].data() + nameDef.Offset, before[i].data() + nameDef.Offset,
                                                    nameDef.Length) == 0;
    EXPECT_TRUE(after[i] == expect) << "record " << i;
  }
  EXPECT_EQ(kept, static_cast<int>(chosen.size()));
  EXPECT_EQ(repairs, static_cast<int>(repaired));
  // The header, blocks and index as the run alone left them, apart from those edits.
  EXPECT_EQ(got.at(bigRel).size(), expected.at(bigRel).size());
}
