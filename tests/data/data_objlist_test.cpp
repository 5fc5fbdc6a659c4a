// The global object list frees what it holds at exit, in list order.
#include <gtest/gtest.h>

#include <vector>

#include "data/objlist.h"
#include "platform/rtl/system.h"

namespace {

struct Recorder : TObject {
  Recorder(std::vector<int>& log, int id) : Log(log), Id(id) {}
  ~Recorder() override { Log.push_back(Id); }
  std::vector<int>& Log;
  int Id;
};

TEST(Objlist, ExitFreesEveryObjectInListOrderThenTheList) {
  std::vector<int> freed;
  ObjlistStartup();
  ASSERT_NE(GlobalObjects, nullptr);
  EXPECT_EQ(GlobalObjects->Count(), 0);
  for (int id : {3, 1, 2}) GlobalObjects->Add(new Recorder(freed, id));

  RunExitProcs();

  EXPECT_EQ(freed, (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(GlobalObjects, nullptr);
}

TEST(Objlist, NilEntriesAreSkippedWithoutHarm) {
  std::vector<int> freed;
  ObjlistStartup();
  GlobalObjects->Add(nullptr);
  GlobalObjects->Add(new Recorder(freed, 7));
  FreeGlobalObjects();
  EXPECT_EQ(freed, (std::vector<int>{7}));
  FreeGlobalObjects();  // a second call finds no list and does nothing
  EXPECT_EQ(freed, (std::vector<int>{7}));
}

}  // namespace
