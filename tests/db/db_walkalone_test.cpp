// A walk alone (the conversion's repair walk, the table its only user) that
// changes keys and indexed fields: the key changes wait for the walk's end,
// when the table is written anew in key order and its indexes once; the
// indexed changes reach the file with the window, the indexes at the end.
// Meanwhile the file keeps every record it had, where it was.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/db/dbtables.h"
#include "platform/db/paradox/pxerror.h"
#include "platform/db/paradox/pxlock.h"
#include "platform/db/paradox/pxsecondary.h"
#include "platform/db/paradox/pxtable.h"
#include "tests/common/process.h"
#include "tests/db/db_fixture.h"
#include "tests/db/px_indexcheck.h"
#include "tests/db/px_testutil.h"

using namespace paradox;

namespace {

using pxcheck::Errors;

// Keyed on Id; Name has a maintained index. 1 KiB blocks of 10 records.
std::string MakeNamed(const dbtest::TempDir& dir, int records, const std::string& sortOrder = "") {
  const std::string path = dir.File("W.DB");
  CreateOptions o;
  o.KeyFields = 1;
  o.BlockSize = 1024;
  o.Overwrite = true;
  o.SortOrderName = sortOrder;
  {
    TableBuilder b(path, {{"Id", 'I', 0}, {"Name", 'A', 12}, {"Pad", 'A', 84}}, o);
    for (int i = 1; i <= records; ++i) {
      auto rec = b.NewRecord();
      SetInt(b.Info().Fields[0], rec.data(), i * 10);
      b.SetString(rec.data(), 1, "N" + std::to_string(i % 7));
      b.Add(rec.data());
    }
    b.Finish();
  }
  CreateSecondaryIndex(path, {{"Name"}, "", true});
  return path;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Id -> Name of every record in the file's chain as the independent reader
// sees it, without opening the table (which would end a walk alone of this
// program); a record seen twice counts as an error.
std::map<int, std::string> InFile(const std::string& path) {
  pxcheck::DataFile d;
  std::vector<std::string> errs;
  EXPECT_TRUE(pxcheck::ReadData(path, &d, &errs));
  EXPECT_EQ(errs, std::vector<std::string>{});
  std::map<int, std::string> out;
  for (const auto& b : d.chain)
    for (const auto& r : b.records) {
      const int id = static_cast<int>(((r[0] << 24) | (r[1] << 16) | (r[2] << 8) | r[3]) ^ 0x80000000u);
      EXPECT_EQ(out.count(id), 0u) << "record " << id << " twice";
      out[id] = std::string(reinterpret_cast<const char*>(r.data()) + 4, 12).c_str();
    }
  return out;
}

// The same through a fresh open.
std::map<int, std::string> Contents(const std::string& path) {
  auto t = Table::Open(path);
  std::map<int, std::string> out;
  Cursor c(*t);
  for (bool ok = c.First(); ok; ok = c.Next()) {
    const int id = *GetInt(t->Info().Fields[0], c.Data());
    EXPECT_EQ(out.count(id), 0u) << "record " << id << " twice";
    out[id] = t->GetString(c.Data(), 1);
  }
  return out;
}

// Opens W in DIR for a walk alone.
void OpenWalk(TTable& t, const std::string& dir) {
  dbtest::PointAt(t, dir, "W");
  t.Open();
  t.SetWalkAlone(true);
}

}  // namespace

// A walk that moves every third record far ahead in key order and renames
// every fifth: before its end the file holds the old keys, every record
// once, and the renames; at its end the table is in key order with every
// change, its .PX and index valid, and no marker left.
TEST(WalkAlone, KeyChangesWaitForTheEndAndTheTableIsThenWrittenInKeyOrder) {
  dbtest::TempDir dir;
  const std::string path = MakeNamed(dir, 200);
  std::map<int, std::string> expected = Contents(path);
  TTable t(nullptr);
  OpenWalk(t, dir.Path());
  TField* id = t.FieldByName("Id");
  TField* name = t.FieldByName("Name");
  std::set<int> seen;
  for (t.First(); !t.Eof(); t.Next()) {
    const int n = id->AsInteger();
    ASSERT_TRUE(seen.insert(n).second) << "the walk met " << n << " twice";
    if (n <= 2000 && n % 30 == 0) {
      t.Edit();
      id->SetAsInteger(n + 5000);  // past every other record
      expected[n + 5000] = expected[n];
      expected.erase(n);
    } else if (n % 50 == 0) {
      t.Edit();
      name->SetAsString("R" + std::to_string(n));
      expected[n] = "R" + std::to_string(n);
    }
    if (n == 1500) {
      // Mid-walk the file has every record where it was: the renames written
      // back with the window, the key changes not.
      t.RecordCount();  // writes the window back
      const auto now = InFile(path);
      for (int m = 30; m <= 1500; m += 30) EXPECT_TRUE(now.count(m) && !now.count(m + 5000)) << m;
      EXPECT_EQ(now.at(50), "R50");
      EXPECT_EQ(now.size(), expected.size());
      EXPECT_TRUE(Exists(dir.File("W.XRB"))) << "no marker while the index waits";
    }
  }
  EXPECT_EQ(seen.size(), 200u) << "a moved record came round again, or one was missed";
  t.Close();
  EXPECT_EQ(Contents(path), expected);
  EXPECT_EQ(Errors(path), "");
  EXPECT_FALSE(Exists(dir.File("W.XRB")));
}

// A walk that comes back to records it changed sees its changes, also those
// waiting for its end, and changes them again: by a step back into a block
// it left (read again from the file), and by going back to the first record
// (every block read again).
TEST(WalkAlone, AWalkSeesItsWaitingChangesAndChangesThemAgain) {
  dbtest::TempDir dir;
  const std::string path = MakeNamed(dir, 50);  // ids 10 to 100 in block 1
  {
    auto t = Table::Open(path);
    const FieldDef& idf = t->Info().Fields[0];
    Cursor c(*t);
    ASSERT_TRUE(t->BeginSoleWalk(c));
    ASSERT_TRUE(c.First());
    while (*GetInt(idf, c.Data()) != 100) ASSERT_TRUE(c.Next());
    std::vector<uint8_t> before(c.Data(), c.Data() + t->Info().RecordSize), after = before;
    SetInt(idf, after.data(), 1000);
    t->SetString(after.data(), 1, "moved");
    ASSERT_TRUE(c.PostInWindow(c.Pos(), before.data(), after.data()));
    ASSERT_TRUE(c.Next());
    ASSERT_EQ(*GetInt(idf, c.Data()), 110);
    ASSERT_TRUE(c.Prior());
    EXPECT_EQ(*GetInt(idf, c.Data()), 1000);
    EXPECT_EQ(t->GetString(c.Data(), 1), "moved");
    t->EndSoleWalk();
  }
  // Through the table class, going back to the start in one walk alone.
  TTable t(nullptr);
  OpenWalk(t, dir.Path());
  TField* id = t.FieldByName("Id");
  TField* name = t.FieldByName("Name");
  for (t.First(); id->AsInteger() != 200; t.Next()) {
    if (id->AsInteger() == 110) {
      t.Edit();
      id->SetAsInteger(2000);
      name->SetAsString("moved");
    }
  }
  std::map<int, std::string> shown;
  for (t.First(); !t.Eof(); t.Next()) {
    shown[id->AsInteger()] = name->AsString();
    if (id->AsInteger() == 2000) {
      t.Edit();
      name->SetAsString("again");
    }
  }
  EXPECT_EQ(shown.count(110), 0u);
  EXPECT_EQ(shown[2000], "moved");
  t.Close();
  const auto after = Contents(path);
  EXPECT_EQ(after.at(1000), "moved");
  EXPECT_EQ(after.at(2000), "again");
  EXPECT_EQ(after.count(110), 0u);
  EXPECT_EQ(Errors(path), "");
}

// A key change that would meet another record's key is refused at its post,
// nothing of it kept: a record that keeps the key, or another waiting change
// that takes it. A key a waiting change gives up is free.
TEST(WalkAlone, AKeyAnotherRecordKeepsOrTakesIsRefusedAtThePost) {
  dbtest::TempDir dir;
  const std::string path = MakeNamed(dir, 30);
  TTable t(nullptr);
  OpenWalk(t, dir.Path());
  TField* id = t.FieldByName("Id");
  auto moveTo = [&](int to) {
    t.Edit();
    id->SetAsInteger(to);
    t.Post();
  };
  t.First();  // 10
  EXPECT_EQ(dbtest::EngineCode([&] { moveTo(20); }), code::kKeyViolation);  // 20 stays
  t.Cancel();
  t.Next();  // 20
  moveTo(9999);
  t.Next();  // 30
  moveTo(20);  // given up by the record that had it
  t.Next();  // 40
  EXPECT_EQ(dbtest::EngineCode([&] { moveTo(9999); }), code::kKeyViolation);  // taken by a waiting change
  t.Cancel();
  t.Close();
  auto after = Contents(path);
  EXPECT_EQ(after.count(9999), 1u);
  EXPECT_EQ(after.count(20), 1u);
  EXPECT_EQ(after.count(30), 0u);
  EXPECT_EQ(after.count(10), 1u);
  EXPECT_EQ(after.count(40), 1u);
  EXPECT_EQ(after.size(), 30u);
  EXPECT_EQ(Errors(path), "");
}

// While changes wait for the walk's end (a key change, or an indexed one),
// the walk keeps the table to itself: another process's open waits, and the
// walker, at its next window, does not let it in, so it meets the table as
// busy. After changes of other fields only, the walker lets it in there.
TEST(WalkAlone, AnotherProcessOpensDuringAWalkOnlyWhenNothingWaits) {
  dbtest::TempDir dir;
  const std::string path = MakeNamed(dir, 900);  // 90 blocks: two windows
  for (const char* field : {"Id", "Name", "Pad"}) {
    SCOPED_TRACE(field);
    const bool waits = std::string(field) != "Pad";
    TTable t(nullptr);
    OpenWalk(t, dir.Path());
    TField* id = t.FieldByName("Id");
    t.First();
    t.Edit();
    if (std::string(field) == "Id")
      id->SetAsInteger(id->AsInteger() + 100000);
    else
      t.FieldByName(field)->SetAsString("x");
    t.Next();  // posts
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t opener = fork();
    if (opener == 0) {
      char r = 'o';
      try {
        Table::Open(path);
      } catch (const EngineError& e) {
        r = e.Code() == code::kTableBusy ? 'b' : 'e';
      }
      _exit(write(report[1], &r, 1) == 1 ? 0 : 2);
    }
    ASSERT_TRUE(pxtest::SeesAnOpenerWaiting(path));
    for (int k = 0; k < 650 && !t.Eof(); ++k) t.Next();  // into the second window (64 blocks of 10)
    char r = 0;
    ASSERT_EQ(read(report[0], &r, 1), 1);
    waitpid(opener, nullptr, 0);
    close(report[0]);
    close(report[1]);
    EXPECT_EQ(r, waits ? 'b' : 'o');
    t.Close();
  }
  EXPECT_EQ(Errors(path), "");
}

// Another use of the table in the middle of the walk (here another open in
// this program) writes what waits, and the walk goes on from its place in
// key order: every record it had not reached yet, once. The walk goes on as
// the conversion's does after a key change: with the record that followed
// the changed one (a post now moves its record at once).
TEST(WalkAlone, AWalkInterruptedByAnotherUseGoesOnFromItsPlace) {
  dbtest::TempDir dir;
  const std::string path = MakeNamed(dir, 100);
  TTable t(nullptr);
  OpenWalk(t, dir.Path());
  TField* id = t.FieldByName("Id");
  std::map<int, int> seen;
  for (t.First(); !t.Eof();) {
    const int n = id->AsInteger();
    ++seen[n];
    if (n == 500) {
      auto other = Table::Open(path);  // ends the walk alone
      EXPECT_EQ(Errors(path), "");
    }
    if (n < 5000 && n % 20 == 0) {
      std::vector<uint8_t> follower;
      const bool last = DbiGetNextRecordBytes(t.Handle(), follower) != DBIERR_NONE;
      t.Edit();
      id->SetAsInteger(n + 5000);
      t.Post();
      if (last || DbiSetToFollower(t.Handle(), follower) != DBIERR_NONE) break;
      t.Resync(TResyncMode{});
      continue;
    }
    t.Next();
  }
  t.Close();
  for (int n = 10; n <= 1000; n += 10) EXPECT_EQ(seen[n], 1) << n;
  const auto after = Contents(path);
  for (int n = 20; n <= 1000; n += 20) EXPECT_TRUE(after.count(n + 5000) && !after.count(n)) << n;
  EXPECT_EQ(after.size(), 100u);
  EXPECT_EQ(Errors(path), "");
}

// Under a sort order other than byte order a key change cannot wait (its
// place is checked against its neighbours first): it is in the file at once.
TEST(WalkAlone, UnderAnotherSortOrderAKeyChangeIsWrittenAtOnce) {
  dbtest::TempDir dir;
  const std::string path = MakeNamed(dir, 30, "DBWINUS0");
  TTable t(nullptr);
  OpenWalk(t, dir.Path());
  TField* id = t.FieldByName("Id");
  t.First();
  t.Edit();
  id->SetAsInteger(7777);
  t.Post();
  EXPECT_EQ(InFile(path).count(7777), 1u);
  t.Close();
  EXPECT_EQ(Errors(path), "");
}

// A change through the table in the middle of a walk whose index upkeep
// waits (here an insert) has the indexes written first: killed right after
// it, before the walk's end, the table reopens with indexes that hold both
// the walk's change and the insert.
TEST(WalkAlone, AChangeDuringAWalkHasTheWaitingIndexUpkeepDoneFirst) {
  dbtest::TempDir dir;
  const std::string path = MakeNamed(dir, 40);
  dctest::SecondUser walker([&](dctest::SecondUser& me) {
    TTable t(nullptr);
    OpenWalk(t, dir.Path());
    t.First();
    t.Edit();
    t.FieldByName("Name")->SetAsString("renamed");
    t.Next();  // posts: the index upkeep waits for the walk's end
    t.Insert();
    t.FieldByName("Id")->SetAsInteger(5);
    t.FieldByName("Name")->SetAsString("inserted");
    t.Post();
    me.Holding();
    _exit(0);  // killed, as it were, before the walk's end
  });
  ASSERT_TRUE(walker.Ready());
  EXPECT_EQ(walker.Wait(), 0);
  auto t = Table::Open(path);  // finds whatever marker is left
  t.reset();
  EXPECT_EQ(Errors(path), "");
  const auto after = Contents(path);
  EXPECT_EQ(after.at(10), "renamed");
  EXPECT_EQ(after.at(5), "inserted");
}

namespace {

// A walk alone over W in DIR that moves every record whose id is a multiple
// of 30 far ahead in key order: its end writes the table anew in key order.
void MoveEveryThirtieth(const dbtest::TempDir& dir) {
  TTable t(nullptr);
  OpenWalk(t, dir.Path());
  TField* id = t.FieldByName("Id");
  for (t.First(); !t.Eof(); t.Next())
    if (id->AsInteger() % 30 == 0) {
      t.Edit();
      id->SetAsInteger(id->AsInteger() + 7000);
    }
  t.Close();
}

// The same walk in a second process that stops dead once its journal is whole
// in the marker file, before the table is written.
void StopWithTheJournalWhole(const dbtest::TempDir& dir) {
  dctest::SecondUser walker([&](dctest::SecondUser& me) {
    static dctest::SecondUser* self;
    self = &me;
    detail::SetCrashHook([](const char* point) {
      if (std::string(point) == "walk: journal written") {
        self->Holding();
        _exit(0);
      }
    });
    MoveEveryThirtieth(dir);
  });
  ASSERT_TRUE(walker.Ready());
  walker.Wait();
}

// PATH written from WANT (the table as the walk leaves it) up to its half,
// as a copy cut off there leaves it; the rest as it was.
void TearHalfWay(const std::string& path, const std::vector<uint8_t>& want) {
  auto torn = dbtest::ReadBytes(path);
  ASSERT_NE(torn, want);
  torn.resize(std::max(torn.size(), want.size()));
  std::copy(want.begin(), want.begin() + static_cast<long>(want.size() / 2), torn.begin());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(torn.data()), static_cast<std::streamsize>(torn.size()));
}

}  // namespace

// A walk's rewrite in key order goes whole into the marker file before it
// goes into the table: a table written only in part (a power cut in the
// middle of the copy) is whole again, as the uninterrupted walk left it,
// once opened.
TEST(WalkAlone, ATableCopiedInPartFromTheJournalIsWholeAfterTheNextOpen) {
  dbtest::TempDir reference, cut;
  const std::string path = MakeNamed(cut, 300);
  for (const char* f : {"W.DB", "W.PX", "W.X02", "W.Y02"})
    std::filesystem::copy_file(cut.File(f), reference.File(f));
  MoveEveryThirtieth(reference);
  StopWithTheJournalWhole(cut);
  const auto want = dbtest::ReadBytes(reference.File("W.DB"));
  TearHalfWay(path, want);
  Table::Open(path);
  EXPECT_EQ(dbtest::ReadBytes(path), want);
  EXPECT_EQ(Errors(path), "");
  EXPECT_FALSE(Exists(cut.File("W.XRB")));
}

// Beside an index that ignores case and holds values whose order is not
// known here, a walk alone changes what it can certainly keep: a field only
// a byte-ordered index covers waits, and only that index is written anew at
// the end; a key change (which every index's records hold) takes the way of
// every edit, which places it among its neighbours. The walk ends without an
// error and the table opens again, its indexes in step.
TEST(WalkAlone, BesideAnIndexOfUncertainOrderAWalkWritesOnlyWhatItCanKeep) {
  for (const char* field : {"City", "Id"}) {
    SCOPED_TRACE(field);
    dbtest::TempDir dir;
    const std::string path = pxtest::MakeCaselessTable(dir, "W", 60);
    const auto caseless = dbtest::ReadBytes(dir.File("W.XG0"));
    std::map<int, std::string> expected;
    {
      TTable t(nullptr);
      OpenWalk(t, dir.Path());
      TField* id = t.FieldByName("Id");
      for (t.First(); !t.Eof();) {
        const int n = id->AsInteger();
        if (n % 40 != 0 || n > 5000) {
          t.Next();
          continue;
        }
        // As the conversion walks: on with the record that followed this one.
        std::vector<uint8_t> follower;
        const bool last = DbiGetNextRecordBytes(t.Handle(), follower) != DBIERR_NONE;
        t.Edit();
        if (std::string(field) == "Id") {
          id->SetAsInteger(n + 5000);
        } else {
          t.FieldByName("City")->SetAsString("Z" + std::to_string(n));
        }
        EXPECT_NO_THROW(t.Post()) << n;
        if (last || DbiSetToFollower(t.Handle(), follower) != DBIERR_NONE) break;
        t.Resync(TResyncMode{});
      }
      EXPECT_NO_THROW(t.Close());
    }
    EXPECT_FALSE(Exists(dir.File("W.XRB")));
    auto t = Table::Open(path);
    const auto rows = pxtest::AllRecords(*t);
    EXPECT_EQ(rows.size(), 60u);
    t.reset();
    EXPECT_EQ(Errors(path), "");
    if (std::string(field) == "City") {
      EXPECT_EQ(dbtest::ReadBytes(dir.File("W.XG0")), caseless);
    }
    const auto after = Contents(path);
    for (int n = 40; n <= 600; n += 40)
      EXPECT_EQ(after.count(std::string(field) == "Id" ? n + 5000 : n), 1u) << n;
  }
}

// An index the walk's end could not write (here a descending one, which
// this engine does not keep) refuses the post that would need it at once,
// with nothing written and no marker left: the walk's end never finds it.
TEST(WalkAlone, APostWhoseIndexTheEndCouldNotWriteIsRefusedAtOnce) {
  dbtest::TempDir dir;
  const std::string path = MakeNamed(dir, 40);
  auto x = dbtest::ReadBytes(dir.File("W.X02"));
  x[0x55] |= 0x10;  // descending
  std::ofstream(dir.File("W.X02"), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(x.size()));
  const auto table = dbtest::ReadBytes(path);
  const auto index = dbtest::ReadBytes(dir.File("W.X02"));
  {
    auto t = Table::Open(path);
    Cursor c(*t);
    ASSERT_TRUE(t->BeginSoleWalk(c));
    ASSERT_TRUE(c.First());
    std::vector<uint8_t> after(c.Data(), c.Data() + t->Info().RecordSize);
    t->SetString(after.data(), 1, "renamed");
    try {
      c.PostInWindow(c.Pos(), c.Data(), after.data());
      ADD_FAILURE() << "the post was taken";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.Code(), code::kNotSupported);
      EXPECT_NE(e.Message.find("W.X02"), std::string::npos) << e.Message;
    }
    EXPECT_FALSE(Exists(dir.File("W.XRB")));
    ASSERT_TRUE(c.Next());  // a later window write-back has nothing of it
    t->EndSoleWalk();
  }
  EXPECT_EQ(dbtest::ReadBytes(path), table);
  EXPECT_EQ(dbtest::ReadBytes(dir.File("W.X02")), index);
  EXPECT_FALSE(Exists(dir.File("W.XRB")));
  EXPECT_NO_THROW(Table::Open(path));
}

// A journal that starts as one but is not whole (cut short, its end word or
// magic word damaged, a length that is not its own) beside a table its copy
// may have torn is damage: the open says so, naming both files, and leaves
// every file as it was.
TEST(WalkAlone, ADamagedJournalIsReportedAndNothingIsRewrittenOrDeleted) {
  dbtest::TempDir reference, pristine;
  MakeNamed(pristine, 300);
  const std::vector<std::string> files = {"W.DB", "W.PX", "W.X02", "W.Y02"};
  for (const std::string& f : files) std::filesystem::copy_file(pristine.File(f), reference.File(f));
  MoveEveryThirtieth(reference);
  const auto want = dbtest::ReadBytes(reference.File("W.DB"));
  struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
  } damages[] = {
      {"cut short", [](std::vector<uint8_t>& j) { j.resize(j.size() / 2); }},
      {"its end word damaged", [](std::vector<uint8_t>& j) { j[j.size() - 2] ^= 0xFF; }},
      {"its magic word damaged", [](std::vector<uint8_t>& j) { j[1] ^= 0xFF; }},
      {"a length not its own", [](std::vector<uint8_t>& j) { j[5] ^= 0x01; }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    dbtest::TempDir cut;
    for (const std::string& f : files) std::filesystem::copy_file(pristine.File(f), cut.File(f));
    StopWithTheJournalWhole(cut);
    TearHalfWay(cut.File("W.DB"), want);
    auto journal = dbtest::ReadBytes(cut.File("W.XRB"));
    d.apply(journal);
    std::ofstream(cut.File("W.XRB"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(journal.data()), static_cast<std::streamsize>(journal.size()));
    std::map<std::string, std::vector<uint8_t>> before;
    for (const auto& e : std::filesystem::directory_iterator(cut.Path()))
      before[e.path().filename()] = dbtest::ReadBytes(e.path());
    try {
      Table::Open(cut.File("W.DB"));
      ADD_FAILURE() << "the open took the damaged journal";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.Code(), code::kFileCorrupt);
      EXPECT_NE(e.Message.find(cut.File("W.XRB")), std::string::npos) << e.Message;
      EXPECT_NE(e.Message.find(cut.File("W.DB")), std::string::npos) << e.Message;
    }
    std::map<std::string, std::vector<uint8_t>> after;
    for (const auto& e : std::filesystem::directory_iterator(cut.Path()))
      after[e.path().filename()] = dbtest::ReadBytes(e.path());
    EXPECT_EQ(after, before);
  }
}
