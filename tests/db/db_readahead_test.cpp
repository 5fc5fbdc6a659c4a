// A walk reads several blocks ahead at once. What another open writes into
// those blocks meanwhile must still reach an edit, and a post must leave the
// walk showing the record as written, without losing later changes of others.
#include <gtest/gtest.h>

#include "tests/db/db_fixture.h"

using namespace dbtest;

namespace {

const std::vector<paradox::FieldSpec> kFields = {{"Nr", 'I', 0}, {"Tip", 'A', 10}, {"Val", 'N', 0}};
constexpr int kRows = 300;  // about seven 1 KiB blocks: one read covers them all

class DbReadAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeTable(dir.File("LINII.DB"), kFields, 1, kRows,
              [](paradox::TableBuilder& b, uint8_t* rec, int r) {
                paradox::SetInt(Def(b, 0), rec, r + 1);
                b.SetString(rec, 1, "T" + std::to_string(r + 1));
                paradox::SetDouble(Def(b, 2), rec, r + 1);
              },
              1024);
    for (TTable* x : {&walk, &other}) {
      dbtest::PointAt(*x, dir.Path(), "LINII");
      x->Open();
    }
    ASSERT_GT(paradox::ReadTableInfo(dir.File("LINII.DB")).UsedBlocks, 3);
  }
  // Moves T to the record with key NR.
  static void Seek(TTable& t, int nr) {
    for (t.First(); !t.Eof() && t.FieldByName("Nr")->AsInteger() != nr; t.Next()) {
    }
    ASSERT_FALSE(t.Eof());
  }
  TempDir dir;
  TTable walk, other;
};

}  // namespace

TEST_F(DbReadAhead, AnEditSeesWhatAnotherOpenWroteAfterTheBlockWasReadAhead) {
  walk.First();  // reads the blocks ahead, record 250 among them
  Seek(other, 250);
  other.Edit();
  other.FieldByName("Tip")->SetAsString("ALTUL");
  other.Post();

  while (walk.FieldByName("Nr")->AsInteger() != 250) walk.Next();  // inside what was read ahead
  EXPECT_EQ(walk.FieldByName("Tip")->AsString(), "T250");  // browsing shows what was read
  walk.Edit();
  EXPECT_EQ(walk.FieldByName("Tip")->AsString(), "ALTUL");
  walk.FieldByName("Val")->SetAsFloat(-1);
  walk.Post();
  EXPECT_EQ(walk.FieldByName("Tip")->AsString(), "ALTUL");
  EXPECT_EQ(walk.FieldByName("Val")->AsFloat(), -1);

  // A later change by the other open still shows on Refresh after our post.
  other.Edit();
  other.FieldByName("Tip")->SetAsString("IAR");
  other.Post();
  walk.Refresh();
  EXPECT_EQ(walk.FieldByName("Tip")->AsString(), "IAR");
  EXPECT_EQ(walk.FieldByName("Val")->AsFloat(), -1);

  // The rest of the walk reads on unharmed, then a fresh open sees both writers.
  int seen = 250;
  for (walk.Next(); !walk.Eof(); walk.Next()) {
    ++seen;
    ASSERT_EQ(walk.FieldByName("Nr")->AsInteger(), seen);
    ASSERT_EQ(walk.FieldByName("Tip")->AsString(), "T" + std::to_string(seen));
  }
  EXPECT_EQ(seen, kRows);
  walk.Close();
  other.Close();
  walk.Open();
  Seek(walk, 250);
  EXPECT_EQ(walk.FieldByName("Tip")->AsString(), "IAR");
  EXPECT_EQ(walk.FieldByName("Val")->AsFloat(), -1);
}

// The converter's pattern: an edit per record, each posted by the move to the
// next one, over several blocks; every record ends as assigned.
TEST_F(DbReadAhead, EditsPostedByTheWalkLandOnTheirOwnRecords) {
  for (walk.First(); !walk.Eof(); walk.Next()) {
    const int nr = walk.FieldByName("Nr")->AsInteger();
    if (nr % 3 == 0) {
      walk.Edit();
      walk.FieldByName("Val")->SetAsFloat(-nr);
    }
  }
  walk.Close();
  for (other.First(); !other.Eof(); other.Next()) {
    const int nr = other.FieldByName("Nr")->AsInteger();
    ASSERT_EQ(other.FieldByName("Val")->AsFloat(), nr % 3 == 0 ? -nr : nr) << nr;
  }
}
