// A conversion killed at any moment and then run again leaves every table
// byte for byte as an uninterrupted run does.
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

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

}  // namespace

TEST(ConversionKill, RerunAfterSigkillMatchesAnUninterruptedRun) {
  if (convtest::BuildDir().empty()) GTEST_SKIP() << "the build directory is not known";
  ASSERT_TRUE(fs::exists(ChildPath())) << ChildPath();
  TempDir tmp;
  const std::string pristine = tmp / "pristine";
  dataroot::Options o;
  o.Firms = 2;
  o.Months = 3;
  o.Records = 3000;
  dataroot::MakeDataRoot(pristine, o);
  const auto original = convtest::TakeSnapshot(pristine);

  // The uninterrupted run, and how long it takes.
  const std::string reference = tmp / "reference";
  fs::copy(pristine, reference, fs::copy_options::recursive);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(convtest::RunCommand({ChildPath(), reference}), 0);
  auto full = std::chrono::steady_clock::now() - start;
  const auto expected = TableFiles(reference, original);
  ASSERT_NE(expected, original);

  int killedMidway = 0, partlyRepaired = 0;
  for (double fraction : {0.05, 0.2, 0.35, 0.5, 0.65, 0.8, 0.95}) {
    SCOPED_TRACE(fraction);
    const std::string root = tmp / ("kill-" + std::to_string(static_cast<int>(fraction * 100)));
    fs::copy(pristine, root, fs::copy_options::recursive);
    {
      convtest::Child child({ChildPath(), root});
      std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(full * fraction));
      if (child.Running()) {
        child.Kill();
        EXPECT_EQ(child.Wait(10000), 128 + 9);
        ++killedMidway;
      } else {
        // This run was quicker than the first: aim the later kills earlier.
        full /= 2;
      }
    }
    const auto interrupted = TableFiles(root, original);
    if (interrupted != original && interrupted != expected) ++partlyRepaired;
    ASSERT_EQ(convtest::RunCommand({ChildPath(), root}), 0);
    const auto after = TableFiles(root, original);
    ASSERT_EQ(after.size(), original.size());
    EXPECT_TRUE(after == expected) << convtest::Compare(expected, after).size() << " differences";
  }
  // The kills must have hit runs in progress, not only finished ones (the
  // points are fractions of the measured run time, so a loaded machine may
  // move a few of them past the end).
  EXPECT_GE(killedMidway, 3);
  EXPECT_GE(partlyRepaired, 2);
}
