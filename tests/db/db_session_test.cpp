// The session's alias configuration, databases and how a table's
// DatabaseName finds its directory.
#include <sys/stat.h>

#include "tests/db/db_fixture.h"

using dbtest::ConfigScope;
using dbtest::EngineCode;
using dbtest::TempDir;

namespace {

// Alias text that covers the parser's cases: a ';' comment, spaces around a key and its value
// (read back as "TYPE=STANDARD"), a blank line, a '#' comment, section names in mixed case, and a
// CRLF ending on the last line that must not reach the value "PATH=/srv/luna".
const char* kConfig =
    "; engine aliases\n"
    "[DARVEL]\n"
    "PATH=/srv/books\n"
    "  TYPE = STANDARD  \n"
    "\n"
    "[FirmaAlias]\n"
    "PATH=/srv/firma\n"
    "# a comment\n"
    "[LunaAlias]\n"
    "PATH=/srv/luna\r\n";

// Copies the list into a vector so a single EXPECT_EQ can compare, and print, all the lines at
// once.
std::vector<std::string> Lines(const TStrings& s) {
  std::vector<std::string> v;
  for (int i = 0; i < s.Count(); ++i) v.push_back(s.Strings(i));
  return v;
}

}  // namespace

TEST(DbSession, AliasParamsAreTheAliasLinesInOrderAndNamesIgnoreCase) {
  TempDir dir;
  ConfigScope cfg(dir, kConfig);
  TStringList list;
  // A stale entry put in first: the expected results show that GetAliasParams replaces the list's
  // contents rather than appending to them.
  list.Add("left over");
  Session->GetAliasParams("darvel", &list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"PATH=/srv/books", "TYPE=STANDARD"}));
  // The second call also replaces the DARVEL lines left by the first call, and the lookup ignores
  // letter case.
  Session->GetAliasParams("LUNAALIAS", &list);
  EXPECT_EQ(Lines(list), std::vector<std::string>{"PATH=/srv/luna"});
  EXPECT_TRUE(Session->IsAlias("firmaalias"));
  EXPECT_FALSE(Session->IsAlias("Missing"));
  EXPECT_EQ(Session->SessionName(), "Default");
}

TEST(DbSession, UnknownAliasRaisesNamingItAndTheFile) {
  TempDir dir;
  ConfigScope cfg(dir, kConfig);
  TStringList list;
  std::string msg;
  // The unknown alias must raise kUnknownDatabase, and the message must name both the alias and
  // the configuration file's full path.
  EXPECT_EQ(EngineCode([&] { Session->GetAliasParams("NOPE", &list); }, &msg), dbcode::kUnknownDatabase);
  EXPECT_NE(msg.find("NOPE"), std::string::npos) << msg;
  EXPECT_NE(msg.find(dir.File("engine.ini")), std::string::npos) << msg;
}

// The configuration is read when the first database connects; every way
// in which it cannot be used raises there, naming the file.
TEST(DbSession, ConnectRaisesForAMissingUnreadableOrMalformedConfiguration) {
  TempDir dir;
  // Each case leaves engine.ini in another unusable state, then states the engine code expected
  // and a phrase the message must contain.
  struct Case {
    const char* what;
    std::function<void()> make;
    uint16_t code;
    const char* says;
  } cases[] = {
      {"missing", [] {}, dbcode::kEngineNotLoaded, "does not exist"},
      {"a directory", [&] { mkdir(dir.File("engine.ini").c_str(), 0700); }, dbcode::kEngineNotLoaded,
       "cannot be read"},
      {"line without =", [&] { dbtest::WriteText(dir.File("engine.ini"), "[A]\nPATH /x\n"); }, dbcode::kConfigError,
       "line 2"},
      {"parameter before any alias", [&] { dbtest::WriteText(dir.File("engine.ini"), "PATH=/x\n[A]\n"); },
       dbcode::kConfigError, "line 1"},
      {"unclosed section", [&] { dbtest::WriteText(dir.File("engine.ini"), "[A\n"); }, dbcode::kConfigError,
       "line 1"},
  };
  // The cases share one directory, so each one first removes what the case before it left behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all also removes the directory that the "a directory" case made, which plain remove
    // would refuse to do for a non-empty directory.
    std::filesystem::remove_all(dir.File("engine.ini"));
    c.make();
    // The scope is pointed at the file path only, so the file that make left, or its absence, is
    // what the engine reads.
    ConfigScope cfg(dir.File("engine.ini"));
    TDatabase db;
    db.SetAliasName("A");
    db.SetDatabaseName("X");
    std::string msg;
    // The configuration is read only when the database connects, so the error comes from
    // SetConnected.
    EXPECT_EQ(EngineCode([&] { db.SetConnected(true); }, &msg), c.code);
    EXPECT_NE(msg.find(dir.File("engine.ini")), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
    // A failed connect must leave the database disconnected and the session inactive, so the next
    // case starts from scratch.
    EXPECT_FALSE(db.Connected());
    EXPECT_FALSE(Session->Active());
  }
}

TEST(DbSession, ConnectingOnAMissingAliasRaisesAndEarlierConnectionsStay) {
  TempDir dir;
  ConfigScope cfg(dir, "[FirmaAlias]\nPATH=" + dir.Path() + "\n");
  TDatabase firma, luna;
  firma.SetAliasName("FirmaAlias");
  firma.SetDatabaseName("FIRMA");
  firma.SetConnected(true);
  EXPECT_TRUE(Session->Active());
  // The connected database's directory is the PATH value of its alias.
  EXPECT_EQ(firma.Directory(), dir.Path());
  luna.SetAliasName("LunaAlias");
  luna.SetDatabaseName("LUNA");
  std::string msg;
  // LunaAlias is not in this configuration, so the connect fails, while FIRMA, which is already
  // connected, must stay connected.
  EXPECT_EQ(EngineCode([&] { luna.SetConnected(true); }, &msg), dbcode::kUnknownDatabase);
  EXPECT_NE(msg.find("LunaAlias"), std::string::npos) << msg;
  EXPECT_TRUE(firma.Connected());
  EXPECT_FALSE(luna.Connected());
}

TEST(DbSession, DatabaseNamesAreUniqueAmongConnectedDatabases) {
  TempDir dir;
  ConfigScope cfg(dir, "[LunaAlias]\nPATH=" + dir.Path() + "\n");
  TDatabase a, b;
  a.SetAliasName("LunaAlias");
  a.SetDatabaseName("LUNA");
  b.SetAliasName("LunaAlias");
  // "luna" differs from "LUNA" only in letter case, and that still counts as the same database
  // name.
  b.SetDatabaseName("luna");
  a.Open();
  EXPECT_THROW(b.Open(), EDatabaseError);
  // The alias cannot change while the database is connected.
  EXPECT_THROW(a.SetAliasName("Other"), EDatabaseError);  // not while connected
  a.Close();
  // Once a is closed, the name is free for b.
  b.Open();
  EXPECT_TRUE(b.Connected());
}

// The file comes from DBENGINE_CONFIG, else from the XDG configuration
// directory, else from ~/.config.
TEST(DbSession, ConfigFileNameFollowsTheEnvironment) {
  // The values are copied into strings before any setenv, because later setenv calls may
  // invalidate the pointers that getenv returned.
  const char* saved[] = {getenv("DBENGINE_CONFIG"), getenv("XDG_CONFIG_HOME"), getenv("HOME")};
  std::string keep[3];
  for (int i = 0; i < 3; ++i) keep[i] = saved[i] ? saved[i] : "";
  setenv("DBENGINE_CONFIG", "/etc/x.ini", 1);
  setenv("XDG_CONFIG_HOME", "/xdg", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(TSession::ConfigFileName(), "/etc/x.ini");
  // An empty DBENGINE_CONFIG counts as unset, so the XDG directory is used next.
  setenv("DBENGINE_CONFIG", "", 1);
  EXPECT_EQ(TSession::ConfigFileName(), "/xdg/dataconv/dbengine.ini");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(TSession::ConfigFileName(), "/home/u/.config/dataconv/dbengine.ini");
  const char* names[] = {"DBENGINE_CONFIG", "XDG_CONFIG_HOME", "HOME"};
  // Variables that were absent before the test are unset again, so later tests see the environment
  // as they found it.
  for (int i = 0; i < 3; ++i)
    if (saved[i]) setenv(names[i], keep[i].c_str(), 1);
    else unsetenv(names[i]);
}

TEST(DbSession, ASessionFreesTheDatabasesItOwnsAtItsEnd) {
  // Static, because a local class cannot refer to the function's automatic variables from its
  // destructor.
  static int freed = 0;
  struct Counted : TDatabase {
    using TDatabase::TDatabase;
    ~Counted() override { ++freed; }
  };
  TempDir dir;
  ConfigScope cfg(dir, "[A]\nPATH=" + dir.Path() + "\n");
  const int before = Session->DatabaseCount();
  {
    TSession other;
    // Passing &other makes that session the database's owner, not the global Session.
    auto* a = new Counted(&other);
    a->SetAliasName("A");
    a->SetDatabaseName("ONE");
    a->Open();
    // A second database, never named or connected, that is still owned and must still be freed.
    new Counted(&other);
    EXPECT_EQ(other.DatabaseCount(), 2);
    EXPECT_EQ(other.FindDatabase("one"), a);
    // Databases of another session are not counted in the global Session.
    EXPECT_EQ(Session->DatabaseCount(), before);
  }
  // Both owned databases are destroyed when other goes out of scope, whether they are connected or
  // not.
  EXPECT_EQ(freed, 2);
}

// A table's DatabaseName may name a connected database, an alias, or a directory.
TEST(DbSession, TableDirectoryComesFromDatabaseAliasOrPath) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("month"));
  dbtest::MakeTable(dir.File("month/COMAND.DB"), {{"Nr", 'I', 0}}, 1, 2,
                    [](paradox::TableBuilder& b, uint8_t* rec, int row) { paradox::SetInt(dbtest::Def(b, 0), rec, row + 1); });
  ConfigScope cfg(dir, "[LunaAlias]\nPATH=" + dir.File("month") + "\n");
  TDatabase luna;
  luna.SetAliasName("LunaAlias");
  luna.SetDatabaseName("LUNA");
  luna.Open();
  // Three spellings of the same directory: a connected database name, an alias name in another
  // case, and the path itself.
  for (const std::string& name : {std::string("LUNA"), std::string("lunaalias"), dir.File("month")}) {
    SCOPED_TRACE(name);
    TTable t;
    t.SetDatabaseName(name);
    t.SetTableName("COMAND");
    t.Open();
    EXPECT_EQ(t.RecordCount(), 2);
    // Each spelling resolves to the same .DB file inside month.
    EXPECT_EQ(t.TableFileName(), dir.File("month/COMAND.DB"));
  }
  TTable t;
  t.SetDatabaseName("NoSuchThing");
  t.SetTableName("COMAND");
  // A name that is neither a database, an alias nor a directory raises kUnknownDatabase.
  EXPECT_EQ(EngineCode([&] { t.Open(); }), dbcode::kUnknownDatabase);
}
