// The alias path, the start-up connections, table open and close, the
// table class's temporary tables and its permission check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "data/access.h"
#include "data/aliaspath.h"
#include "data/dbconn.h"
#include "data/debug.h"
#include "data/stable.h"
#include "data/tabtools.h"
#include "platform/rtl/layout.h"
#include "tests/common/process.h"
#include "tests/data/data_db_support.h"

namespace stable_detail {
// Declared here so tests can pass fixed time parts instead of the current time.
std::string UniqueTableNameAt(const std::string& Dir, const std::string& Ext, int Hour, int Min, int Sec, int MSec);
}

namespace {

namespace fs = std::filesystem;
using datatest::TempDir;

// The alias's section is read from the configuration. A line containing PATH= in any case counts,
// and the last such line in the section gives the value.
TEST(AliasPath, PathParameterOfTheAlias) {
  TempDir Dir;
  datatest::UseConfig(Dir,
                      "[DARVEL]\nTYPE=STANDARD\nPATH=/date/Radacina\n"
                      "[LOWER]\npath=/Mixed/Case\n"
                      "[TWICE]\nPATH=/first\nDEFAULT DRIVER=PARADOX\nPATH=/second\n"
                      "[INNER]\nPATH=/real\nOLDPATH=/old\n"
                      "[NOPATH]\nTYPE=STANDARD\n");
  struct Case {
    const char* Alias;
    const char* Path;
  } cases[] = {
      {"DARVEL", "/date/Radacina"},
      {"darvel", "/date/Radacina"},  // alias names are not case-sensitive
      {"LOWER", "/Mixed/Case"},      // a lower-case name matches; the value keeps its case
      {"TWICE", "/second"},          // the later line wins
      {"INNER", "TH=/old"},          // the copy starts at the sixth character of the line
      {"NOPATH", ""},
      {"MISSING", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetAliasPath(c.Alias), c.Path) << c.Alias;
}

// With no configuration file, every alias yields an empty path rather than an error.
TEST(AliasPath, MissingConfigurationGivesEmptyPath) {
  TempDir Dir;
  datatest::UseConfig(Dir, "", false);
  EXPECT_EQ(GetAliasPath("DARVEL"), "");
}

// The five global database pointers are nulled before each test, so it can tell which ones
// start-up created. TearDown closes the session that owns them.
class Dbconn : public ::testing::Test {
 protected:
  void SetUp() override {
    FirmaDatabase = LunaDatabase = TempDatabase = LunaIniDatabase = PrevDatabase = nullptr;
  }
  void TearDown() override { Session->Close(); }
};

// FIRMA comes first on FirmaAlias, then four databases on LunaAlias. Each is connected and owned
// by the session, in this order.
TEST_F(Dbconn, FiveDatabasesConnectInOrder) {
  TempDir Dir;
  datatest::UseConfig(Dir, "[FirmaAlias]\nPATH=" + Dir.Path() + "\n[LunaAlias]\nPATH=" + Dir.Path() + "\n");
  DbconnStartup();
  TDatabase* expected[] = {FirmaDatabase, LunaDatabase, TempDatabase, LunaIniDatabase, PrevDatabase};
  const char* names[] = {"FIRMA", "LUNA", "TEMP", "LUNAINI", "PREV"};
  const char* aliases[] = {"FirmaAlias", "LunaAlias", "LunaAlias", "LunaAlias", "LunaAlias"};
  ASSERT_EQ(Session->DatabaseCount(), 5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_NE(expected[i], nullptr);
    EXPECT_EQ(Session->Databases(i), expected[i]);
    EXPECT_EQ(expected[i]->DatabaseName(), names[i]);
    EXPECT_EQ(expected[i]->AliasName(), aliases[i]);
    EXPECT_TRUE(expected[i]->Connected());
    EXPECT_EQ(expected[i]->Owner(), Session);
  }
}

// Start-up stops at the first failed connection. FIRMA is connected and the LUNA object exists but
// is unconnected; TEMP and the later ones are never made.
TEST_F(Dbconn, MissingLunaAliasFailsAfterFirmaIsConnected) {
  TempDir Dir;
  datatest::UseConfig(Dir, "[FirmaAlias]\nPATH=" + Dir.Path() + "\n");
  EXPECT_THROW(DbconnStartup(), EDBEngineError);
  ASSERT_NE(FirmaDatabase, nullptr);
  EXPECT_TRUE(FirmaDatabase->Connected());
  ASSERT_NE(LunaDatabase, nullptr);
  EXPECT_FALSE(LunaDatabase->Connected());
  EXPECT_EQ(TempDatabase, nullptr);
}

// With no configuration, even FIRMA fails to connect, and nothing after it is created.
TEST_F(Dbconn, MissingConfigurationFailsAtTheFirstConnection) {
  TempDir Dir;
  datatest::UseConfig(Dir, "", false);
  EXPECT_THROW(DbconnStartup(), EDBEngineError);
  ASSERT_NE(FirmaDatabase, nullptr);
  EXPECT_FALSE(FirmaDatabase->Connected());
  EXPECT_EQ(LunaDatabase, nullptr);
}

class Tables : public ::testing::Test {
 protected:
  // LunaAlias points at the test directory, which holds COMAND with three rows.
  void SetUp() override {
    datatest::UseConfig(Dir, "[LunaAlias]\nPATH=" + Dir.Path() + "\n");
    datatest::MakeTable(Dir.Path(), "COMAND", {{1, "unu"}, {2, "doi"}, {3, "trei"}});
  }
  TempDir Dir;
};

// Given a directory, OpenMTable returns an active, unowned, non-temporary table on its first
// record. CloseMTable accepts null.
TEST_F(Tables, OpenMTableOpensTheDirectorysTableOnItsFirstRecord) {
  TMTable* T = OpenMTable("COMAND", Dir.Path());
  ASSERT_NE(T, nullptr);
  EXPECT_TRUE(T->Active());
  EXPECT_EQ(T->Owner(), nullptr);
  EXPECT_EQ(T->RecordCount(), 3);
  EXPECT_EQ(T->FieldByName("Nume")->AsString(), "unu");
  EXPECT_FALSE(T->Temporary());
  CloseMTable(T);
  CloseMTable(nullptr);  // nothing to close
}

// The lower-case name still opens COMAND. CloseMTable cancels the pending edit instead of posting
// it, so reopening shows "unu".
TEST_F(Tables, CloseMTableDiscardsAPendingEdit) {
  TMTable* T = OpenMTable("comand", Dir.Path());
  T->Edit();
  T->FieldByName("Nume")->SetAsString("schimbat");
  CloseMTable(T);
  TMTable* Again = OpenMTable("COMAND", Dir.Path());
  EXPECT_EQ(Again->FieldByName("Nume")->AsString(), "unu");
  CloseMTable(Again);
}

// The second argument may also be a database name registered on the session. The session is closed
// at the end to drop the database made here.
TEST_F(Tables, OpenMTableOnADatabaseName) {
  TDatabase* Db = new TDatabase(Session);
  Db->SetAliasName("LunaAlias");
  Db->SetDatabaseName("LUNATEST");
  Db->SetConnected(true);
  TMTable* T = OpenMTable("COMAND", "LUNATEST");
  EXPECT_EQ(T->RecordCount(), 3);
  CloseMTable(T);
  Session->Close();
}

// A permissions object that the test builds, as the suite's other code would.
class PermissionCheck : public Tables {
 protected:
  // The trace file is emptied and tracing starts at depth 0, so every line in it comes from a
  // permission query. FACTURI allows view and edit; VIZUAL allows view only.
  void SetUp() override {
    Tables::SetUp();
    datatest::WriteFile(TraceName, "");
    TraceOn = true;
    TraceDepth = 0;
    AssignFile(TraceFile, TraceName);
    Permissions = new TPermissions();
    Permissions->Entries->AddObject("FACTURI", new TPermissionEntry(true, TEditMode{eoView, eoEdit}));
    Permissions->Entries->AddObject("VIZUAL", new TPermissionEntry(true, TEditMode{eoView}));
  }
  void TearDown() override { FreePermissions(); }
  std::unique_ptr<TMTable> Table(const std::string& PermissionName) {
    auto T = std::make_unique<TMTable>();
    T->SetTableName("COMAND");
    T->SetDatabaseName(Dir.Path());
    T->SetPermissionName(PermissionName);
    return T;
  }
  std::string TraceName = Dir / "trace.txt";
};

// The lower-case name matches the FACTURI entry. Edit mode becomes that entry's set, and exactly
// one query line is traced.
TEST_F(PermissionCheck, OpenNarrowsEditModeToTheEntry) {
  auto T = Table("facturi");
  T->Open();
  EXPECT_EQ(T->EditMode(), (TEditMode{eoView, eoEdit}));
  EXPECT_EQ(datatest::ReadLines(TraceName), (std::vector<std::string>{std::string(10, ' ') + "GetEditMode facturi"}));
}

// Opening intersects edit mode with the entry: {Add, Edit, Delete} ∩ {View, Edit} = {Edit}.
// Closing does not restore it, so the VIZUAL open gives {Edit} ∩ {View} = {}.
TEST_F(PermissionCheck, EachOpenCanOnlyNarrowFurther) {
  auto T = Table("FACTURI");
  T->SetEditMode(TEditMode{eoAdd, eoEdit, eoDelete});
  T->Open();
  EXPECT_EQ(T->EditMode(), TEditMode{eoEdit});
  T->Close();
  T->SetPermissionName("VIZUAL");
  T->Open();
  EXPECT_EQ(T->EditMode(), TEditMode{});
}

// An unknown name is queried but narrows nothing. An empty name and a designing table are not
// queried at all.
TEST_F(PermissionCheck, UnknownNameEmptyNameAndDesignStateLeaveEditModeAlone) {
  auto Unknown = Table("ALTCEVA");
  Unknown->Open();
  EXPECT_EQ(Unknown->EditMode(), AllEditOperations);

  auto Empty = Table("");
  Empty->Open();
  EXPECT_EQ(Empty->EditMode(), AllEditOperations);

  auto Designing = Table("FACTURI");
  Designing->SetDesigning(true);
  Designing->Open();
  EXPECT_EQ(Designing->EditMode(), AllEditOperations);
  // Only the unknown name was asked.
  EXPECT_EQ(datatest::ReadLines(TraceName).size(), 1u);
}

// With the permissions object freed, opening queries nothing, traces nothing and keeps every
// operation.
TEST_F(PermissionCheck, WithoutPermissionsObjectNothingIsAsked) {
  FreePermissions();
  auto T = Table("FACTURI");
  T->Open();
  EXPECT_EQ(T->EditMode(), AllEditOperations);
  EXPECT_EQ(datatest::ReadFile(TraceName), "");
}

// A view of the suite's kind: a query view, with handlers a layout binds.
class TQueryView : public TMTable {
  DC_CLASS(TQueryView, TMTable)

 public:
  explicit TQueryView(TObject* Owner = nullptr) : TMTable(Owner) {}
  // The read-only ViewMode property reports this value.
  TViewMode GetViewMode() const override { return vmQuery; }
  // Records each handler call, so the bindings from the layout can be checked.
  std::vector<std::string> Calls;

 private:
  void CheckRecord(TDataSet* DataSet) { Calls.push_back(DataSet == this ? "validate self" : "validate other"); }
  void FollowView(TMTable* Table, TMTable* View, bool Append) {
    Calls.push_back(std::string("update ") + (Table == this ? "self" : "other") + (View ? " view" : " nil") +
                    (Append ? " append" : " edit"));
  }
  // Registers the two handlers by name, which lets a layout line such as "OnValidate =
  // CheckRecord" bind them.
  static void Publish(TClassBuilder<TQueryView>& c) {
    c.Method("CheckRecord", &TQueryView::CheckRecord);
    c.Method("FollowView", &TQueryView::FollowView);
  }
};

// Handlers and string properties bind from the layout text. ViewMode and Acces can be read through
// run-time type information but not set, whether by SetOrdProp or by a layout.
TEST(TableProperties, EventsBindFromALayoutAndViewModeAndAccesAreReadOnly) {
  TQueryView Q;
  ReadLayout(&Q,
             "object Q: TQueryView\n"
             "  IdName = 'IdComanda'\n"
             "  OnValidate = CheckRecord\n"
             "  OnUpdateView = FollowView\n"
             "  PermissionName = 'FACTURI'\n"
             "end\n");
  ASSERT_TRUE(static_cast<bool>(Q.OnValidate));
  ASSERT_TRUE(static_cast<bool>(Q.OnUpdateView));
  Q.OnValidate(&Q);
  TMTable View;
  Q.OnUpdateView(&Q, &View, true);
  EXPECT_EQ(Q.Calls, (std::vector<std::string>{"validate self", "update self view append"}));
  EXPECT_EQ(Q.IdName(), "IdComanda");
  EXPECT_EQ(Q.PermissionName(), "FACTURI");

  // The two read-only properties answer through run-time type information.
  EXPECT_EQ(GetOrdProp(&Q, GetPropInfo(&Q, "ViewMode")), vmQuery);
  EXPECT_EQ(GetOrdProp(&View, GetPropInfo(&View, "viewmode")), vmTable);
  EXPECT_EQ(GetOrdProp(&Q, GetPropInfo(&Q, "Acces")), 0);
  EXPECT_THROW(SetOrdProp(&Q, GetPropInfo(&Q, "ViewMode"), vmTable), EPropertyError);
  EXPECT_THROW(SetOrdProp(&Q, GetPropInfo(&Q, "Acces"), 1), EPropertyError);
  for (const char* line : {"  ViewMode = vmTable\n", "  Acces = True\n"}) {
    TQueryView Other;
    try {
      ReadLayout(&Other, std::string("object Q: TQueryView\n") + line + "end\n");
      ADD_FAILURE() << line << " was accepted";
    } catch (const EReadError& E) {
      EXPECT_NE(E.Message.find("read-only"), std::string::npos) << E.Message;
    }
  }

  // In declaration order after the engine table's own; the read-only two are
  // not written, so that what is written reads back.
  std::vector<std::string> Names;
  // TMTable's own nine properties come last, after the inherited ones.
  for (const TPropInfo* P : TMTable::StaticClass()->Properties()) Names.push_back(P->Name);
  const std::vector<std::string> Own = {"EditMode", "AutoRecordIds", "AutoDetailsDelete", "IdName", "OnValidate",
                                        "OnUpdateView", "ViewMode", "PermissionName", "Acces"};
  ASSERT_GE(Names.size(), Own.size());
  EXPECT_EQ(std::vector<std::string>(Names.end() - Own.size(), Names.end()), Own);
  // ViewMode and Acces are left out of the stored list, so WriteLayout's output reads back without
  // a read-only error.
  std::vector<std::string> Stored;
  for (const TLayoutProperty& P : StoredProperties(&Q)) Stored.push_back(P.Name);
  EXPECT_EQ(std::count(Stored.begin(), Stored.end(), "ViewMode"), 0);
  EXPECT_EQ(std::count(Stored.begin(), Stored.end(), "Acces"), 0);
  EXPECT_EQ(std::count(Stored.begin(), Stored.end(), "PermissionName"), 1);
  TQueryView Copy;
  EXPECT_NO_THROW(ReadLayout(&Copy, WriteLayout(&Q)));
  EXPECT_EQ(Copy.PermissionName(), "FACTURI");
}

// A name is the hour's letter (0 gives A, 23 gives X), then minute and second in two digits and
// milliseconds in three. So 0:05:07.009 gives "A0507009". A taken name moves the milliseconds on:
// 003 and 004 exist, so 005 is used.
TEST(TemporaryNames, TimeOfDayNamesMoveOnPastExistingFiles) {
  TempDir Dir;
  using stable_detail::UniqueTableNameAt;
  EXPECT_EQ(UniqueTableNameAt(Dir.Path(), "DB", 0, 5, 7, 9), "A0507009");
  EXPECT_EQ(UniqueTableNameAt(Dir.Path(), "DB", 23, 59, 59, 999), "X5959999");

  datatest::WriteFile(Dir / "B0102003.DB", "");
  datatest::WriteFile(Dir / "B0102004.DB", "");
  EXPECT_EQ(UniqueTableNameAt(Dir.Path(), "DB", 1, 1, 2, 3), "B0102005");
  // Another extension is another name.
  EXPECT_EQ(UniqueTableNameAt(Dir.Path(), "TXT", 1, 1, 2, 3), "B0102003");

  // Past millisecond 999 the second goes on, also beyond 59.
  datatest::WriteFile(Dir / "C1059999.DB", "");
  // C1059999 is taken, so millisecond 999 rolls over to second 60: "C1060000". Second 99 rolls to
  // 100, and the name grows to nine characters.
  EXPECT_EQ(UniqueTableNameAt(Dir.Path(), "DB", 2, 10, 59, 999), "C1060000");
  datatest::WriteFile(Dir / "C1099999.DB", "");
  EXPECT_EQ(UniqueTableNameAt(Dir.Path(), "DB", 2, 10, 99, 999), "C10100000");
}

// At the current time the name is one letter from A to X followed by seven digits.
TEST(TemporaryNames, NowNameHasTheHourLetterAndEightCharacters) {
  TempDir Dir;
  std::string Name;
  UniqueTableName(Dir.Path(), "DB", Name);
  ASSERT_EQ(Name.size(), 8u);
  EXPECT_GE(Name[0], 'A');
  EXPECT_LE(Name[0], 'X');
  EXPECT_EQ(Name.find_first_not_of("0123456789", 1), std::string::npos);
}

// Every use of the directory beside the executable is in this one test, so
// that parallel tests never meet there.
TEST(TemporaryTables, LiveInPrivateBesideTheExecutable) {
  // Removing PRIVATE first checks that a missing directory is made again by the next temporary
  // open.
  const std::string Private = PrivateDirectory();
  EXPECT_EQ(fs::path(Private).parent_path(), fs::canonical("/proc/self/exe").parent_path());
  EXPECT_EQ(fs::path(Private).filename(), "PRIVATE");
  std::error_code ec;
  fs::remove(Private, ec);  // only when empty: the directory is made again when missing

  // A table without name and directory: a new name in PRIVATE; the engine
  // finds no such table, so no cursor was obtained and nothing is deleted.
  auto Temp = std::make_unique<TMTable>();
  // The open throws because no table file exists under the new name, but by then the name,
  // directory and temporary settings are already set.
  EXPECT_THROW(Temp->Open(), EDBEngineError);
  EXPECT_TRUE(fs::is_directory(Private));
  EXPECT_EQ(Temp->DatabaseName(), Private);
  EXPECT_EQ(Temp->TableName().size(), 8u);
  EXPECT_TRUE(Temp->Temporary());
  EXPECT_TRUE(Temp->Exclusive());
  EXPECT_EQ(Temp->TableType(), ttParadox);
  EXPECT_FALSE(Temp->HandleCreated());
  const std::string Name = Temp->TableName();
  // A file with the same stem but another extension must not be removed when the table is freed.
  datatest::WriteFile(Private + "/" + Name + ".TXT", "not a table");  // must survive
  Temp.reset();
  EXPECT_TRUE(fs::exists(Private + "/" + Name + ".TXT"));

  // Made under its generated name, it opens (keeping that name and running
  // no checks) and its files go when it is freed.
  auto Made = std::make_unique<TMTable>();
  EXPECT_THROW(Made->Open(), EDBEngineError);
  const std::string MadeName = Made->TableName();
  datatest::MakeTable(Private, MadeName, {{1, "x"}});
  ASSERT_TRUE(fs::exists(Private + "/" + MadeName + ".DB"));
  // The same object opens once a table exists under its generated name. Freeing it leaves no file
  // with that stem, apart from any .TXT.
  Made->Open();
  EXPECT_TRUE(Made->HandleCreated());
  EXPECT_EQ(Made->TableName(), MadeName);
  EXPECT_EQ(Made->RecordCount(), 1);
  Made.reset();
  for (const auto& e : fs::directory_iterator(Private)) {
    if (e.path().stem().string() == MadeName) {
      EXPECT_EQ(e.path().extension(), ".TXT") << e.path();
    }
  }

  // Another user has it open when it is freed: the engine refuses to delete
  // it, its files stay, and standard error names the table and the reason.
  auto Held = std::make_unique<TMTable>();
  EXPECT_THROW(Held->Open(), EDBEngineError);
  const std::string HeldName = Held->TableName();
  datatest::MakeTable(Private, HeldName, {{1, "x"}});
  Held->Open();
  Held->Close();
  // A second process keeps the table open until released, so freeing Held cannot delete it.
  dctest::SecondUser other([&](dctest::SecondUser& me) {
    TTable T;
    T.SetDatabaseName(Private);
    T.SetTableName(HeldName);
    T.Open();
    me.Holding();
    me.AwaitRelease();
    T.Close();
  });
  EXPECT_TRUE(other.Ready()) << "the other process could not open the table";
  testing::internal::CaptureStderr();
  Held.reset();
  const std::string Said = testing::internal::GetCapturedStderr();
  // Released only after stderr is captured, so the refusal happens while the other process still
  // holds the table.
  other.Release();
  EXPECT_EQ(other.Wait(), 0);
  EXPECT_NE(Said.find("Temporary table " + Private + "/" + HeldName + " was not deleted: "), std::string::npos)
      << Said;
  EXPECT_TRUE(fs::exists(Private + "/" + HeldName + ".DB"));

  // A named table without directory opens in PRIVATE and is kept.
  const std::string Kept = "K" + std::to_string(getpid());
  datatest::MakeTable(Private, Kept, {{5, "y"}});
  auto Named = std::make_unique<TMTable>();
  Named->SetTableName(Kept);
  Named->Open();
  EXPECT_FALSE(Named->Temporary());
  EXPECT_EQ(Named->DatabaseName(), Private);
  Named.reset();
  EXPECT_TRUE(fs::exists(Private + "/" + Kept + ".DB"));

  // Removes what this test left in PRIVATE: the kept table, the .TXT beside the first name, and
  // the undeleted held table.
  for (const auto& e : fs::directory_iterator(Private)) {
    const std::string stem = e.path().stem().string();
    if (stem == Kept || stem == Name || stem == HeldName) fs::remove(e.path());
  }
}

// Kinds are indexed 1 to 10, each with its index as Code. TabtoolsShutdown empties the names but
// keeps the codes.
TEST(ReceiptKinds, TenKindsAndShutdownReleasesTheirNames) {
  EXPECT_EQ(ReceiptKinds[1].Code, 1);
  EXPECT_EQ(ReceiptKinds[4].Name, "Intare de la persoane fizice");
  EXPECT_EQ(ReceiptKinds[10].Name, "Servicii furnizor");
  TabtoolsShutdown();
  EXPECT_EQ(ReceiptKinds[10].Name, "");
  EXPECT_EQ(ReceiptKinds[10].Code, 10);
}

}  // namespace
