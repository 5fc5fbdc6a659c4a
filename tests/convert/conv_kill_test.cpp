// A conversion killed at any moment and then run again leaves every table
// byte for byte as an uninterrupted run does.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/db/paradox/pxtable.h"
#include "tests/common/process.h"
#include "tests/convert/conv_fixture.h"
#include "tools/mkdataroot/dataroot.h"

namespace fs = std::filesystem;
using convtest::TempDir;

namespace {

std::string ChildPath() { return convtest::BuildDir() + "/tests/convert/conv_child"; }

// Only the files the root started with: lock files of the engine, if any, do not count.
convtest::Snapshot TableFiles(const std::string& root, const convtest::Snapshot& original) {
  convtest::Snapshot all = convtest::TakeSnapshot(root), kept;
  for (const auto& [name, bytes] : original) {
    auto it = all.find(name);
    if (it != all.end()) kept[name] = it->second;
  }
  return kept;
}

// Another program with every table of ROOT open (shared) while it lives:
// the conversion walks each table beside it, writing every repair at once.
class Holder {
 public:
  explicit Holder(const std::string& root)
      : user_([root](dctest::SecondUser& me) {
          std::vector<std::unique_ptr<paradox::Table>> open;
          for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.path().extension() == ".DB") open.push_back(paradox::Table::Open(e.path()));
          me.Holding();
          me.AwaitRelease();
        }) {}
  bool Ready() const { return user_.Ready(); }
  ~Holder() {
    user_.Release();
    user_.Wait();
  }

 private:
  dctest::SecondUser user_;
};

// Converts a copy of PRISTINE in TMP/reference, then for each of the kill
// points (writes numbered from 1, 0 for every write) a copy killed there and
// converted again: each ends byte for byte as the reference, with no file of
// the engine's unfinished changes left. BESIDE: each run with another
// program holding every table open.
void ExpectKilledRunsRerunToTheReference(const TempDir& tmp, const std::string& pristine,
                                         const std::vector<double>& fractions, bool beside = false,
                                         long upTo = 0) {
  const auto original = convtest::TakeSnapshot(pristine);
  // The uninterrupted run, and how many writes the engine makes in it.
  const std::string reference = tmp / "reference";
  fs::copy(pristine, reference, fs::copy_options::recursive);
  std::string out;
  {
    std::optional<Holder> holder;
    if (beside) {
      ASSERT_TRUE(holder.emplace(reference).Ready());
    }
    ASSERT_EQ(convtest::RunCommand({ChildPath(), reference, "--count-writes"}, {}, &out), 0);
  }
  const long writes = std::stol(out);
  ASSERT_GT(writes, 20);
  const auto expected = TableFiles(reference, original);
  ASSERT_NE(expected, original);

  // Kills just before the first write, at points through the run (or at
  // every write), and just before the last write.
  std::vector<long> points = {1};
  if (fractions.empty()) {
    for (long w = 2; w < (upTo > 0 ? std::min(upTo, writes) : writes); ++w) points.push_back(w);
  } else {
    for (double fraction : fractions) points.push_back(static_cast<long>(static_cast<double>(writes) * fraction));
  }
  points.push_back(writes);
  for (long at : points) {
    SCOPED_TRACE("killed before write " + std::to_string(at) + " of " + std::to_string(writes));
    const std::string root = tmp / ("kill-" + std::to_string(at));
    fs::copy(pristine, root, fs::copy_options::recursive);
    std::optional<Holder> holder;
    if (beside) {
      ASSERT_TRUE(holder.emplace(root).Ready());
    }
    ASSERT_EQ(convtest::RunCommand({ChildPath(), root, "--kill-at-write", std::to_string(at)}),
              128 + SIGKILL);
    const auto interrupted = TableFiles(root, original);
    if (at == 1) {
      EXPECT_TRUE(interrupted == original);
    }
    EXPECT_TRUE(interrupted != expected);
    ASSERT_EQ(convtest::RunCommand({ChildPath(), root}), 0);
    holder.reset();
    const auto after = TableFiles(root, original);
    ASSERT_EQ(after.size(), original.size());
    if (after != expected) {
      for (const auto& c : convtest::Compare(expected, after)) ADD_FAILURE() << "differs: " << c.File << " at " << c.Offset << " (" << c.Length << " bytes)";
    }
    const auto all = convtest::TakeSnapshot(root);
    for (const auto& [name, bytes] : all)
      EXPECT_FALSE(original.count(name) == 0 && name.find(".XRB") != std::string::npos) << name << " is left";
    fs::remove_all(root);
  }
}

}  // namespace

TEST(ConversionKill, RerunAfterSigkillMatchesAnUninterruptedRun) {
  if (convtest::BuildDir().empty()) GTEST_SKIP() << "the build directory is not known";
  ASSERT_TRUE(fs::exists(ChildPath())) << ChildPath();
  TempDir tmp;
  const std::string pristine = tmp / "pristine";
  dataroot::MakeDataRoot(pristine, {.Firms = 2, .Months = 3, .Records = 3000});
  ExpectKilledRunsRerunToTheReference(tmp, pristine, {0.05, 0.2, 0.35, 0.5, 0.65, 0.8, 0.95});
}

// Tables whose keys and maintained indexes hold the repaired fields: the run
// moves records and writes indexes; killed before any one of its writes and
// run again, it still ends as the uninterrupted run.
TEST(ConversionKill, RerunAfterSigkillAtEveryWriteOfAKeyedRootMatchesAnUninterruptedRun) {
  if (convtest::BuildDir().empty()) GTEST_SKIP() << "the build directory is not known";
  ASSERT_TRUE(fs::exists(ChildPath())) << ChildPath();
  TempDir tmp;
  const std::string pristine = tmp / "pristine";
  dataroot::MakeDataRoot(pristine, {.Firms = 1, .Months = 1, .Records = 30, .Extras = false, .KeyedRepairs = true});
  ExpectKilledRunsRerunToTheReference(tmp, pristine, {});
}

// The same beside another program that has every table open: each repair
// that moves a record or that an index follows is written at once, through
// its marker. Only SURSA1 holds records, keyed on TG first, enough that its
// repaired records move to other blocks. Killed before each of the writes of
// its first repairs (between a record's new place and its old one among
// them) and run again beside the other program, the run ends as the
// uninterrupted one: no record under two keys, no key violation.
TEST(ConversionKill, RerunBesideAnotherUserAfterSigkillInAKeyMoveMatchesAnUninterruptedRun) {
  if (convtest::BuildDir().empty()) GTEST_SKIP() << "the build directory is not known";
  ASSERT_TRUE(fs::exists(ChildPath())) << ChildPath();
  TempDir tmp;
  const std::string pristine = tmp / "pristine";
  dataroot::MakeDataRoot(pristine, {.Firms = 1, .Months = 1, .Records = 0, .Extras = false, .HugeTable = "SURSA1",
                                    .HugeRecords = 600, .KeyedRepairs = true});
  ExpectKilledRunsRerunToTheReference(tmp, pristine, {}, true, 24);
}
