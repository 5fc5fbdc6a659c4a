// Text files with I/O results, directory search with attribute masks, file tests.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "platform/rtl/system.h"
#include "platform/rtl/sysutils.h"
#include "tests/common/tempdir.h"

namespace {

namespace fs = std::filesystem;

using dctest::TempDir;

// Creates or overwrites path with the given content. The default single byte serves entries whose
// contents no test reads.
void Touch(const std::string& path, const std::string& content = "x") { dctest::WriteFile(path, content); }

// ---------------------------------------------------------------------------
// Text files
// ---------------------------------------------------------------------------

TEST(TextFile, LinesAreWrittenAppendedAndCompleteAtOnce) {
  TempDir dir;
  std::string name = dir / "trace.txt";
  TextFile f;
  AssignFile(f, name);
  Rewrite(f);
  Writeln(f, "first");
  // Writeln puts the line into the file at once, so it can be read back before CloseFile.
  EXPECT_EQ(dctest::ReadFile(name), "first\n");  // in the file before the close
  CloseFile(f);
  // Append reopens the assigned name at its end. Write adds no newline, so "se" and "cond" form
  // one line, and a bare Writeln adds an empty line.
  Append(f);
  Write(f, "se");
  Writeln(f, "cond");
  Writeln(f);
  CloseFile(f);
  EXPECT_EQ(dctest::ReadFile(name), "first\nsecond\n\n");
  // Rewrite on an existing file empties it.
  Rewrite(f);
  CloseFile(f);
  EXPECT_EQ(dctest::ReadFile(name), "");
}

TEST(TextFile, UnassignedFileGivesResult102WithoutRaising) {
  TextFile f;
  // While TIOChecksOff lives, failures are stored for IOResult instead of raising. Here 102 is the
  // unassigned-file code ("File not assigned" below).
  TIOChecksOff off;
  Append(f);
  EXPECT_EQ(IOResult(), 102);
  // IOResult returns the stored code and clears it, so each failure has to be read before the next
  // check.
  EXPECT_EQ(IOResult(), 0);  // reading clears it
  Writeln(f, "x");
  EXPECT_EQ(IOResult(), 102);
  CloseFile(f);
  // Closing an unassigned file reports 102, not the 103 of a file that is assigned but not open.
  EXPECT_EQ(IOResult(), 102);
}

TEST(TextFile, ResultsOfFailedOpensAndWrites) {
  TempDir dir;
  Touch(dir / "plain");
  fs::create_directory(dir / "sub");
  // Expected codes: 2 when Append's file is missing, 3 when a directory on the path is missing or
  // is a plain file, and 5 when a directory is opened as a file.
  struct Case {
    std::string name;
    bool append;
    int result;
  } cases[] = {
      {dir / "missing.txt", true, 2},         // Append needs an existing file
      {dir / "nodir/x.txt", false, 3},        // a missing directory on the way
      {dir / "plain/x.txt", false, 3},        // a file where a directory should be
      {dir / "sub", false, 5},                // a directory is not writable as a file
      {dir / "sub", true, 5},
  };
  for (const auto& c : cases) {
    TextFile f;
    AssignFile(f, c.name);
    // A new TIOChecksOff is made for each case, so each loop pass has its own scope.
    TIOChecksOff off;
    if (c.append) Append(f);
    else Rewrite(f);
    EXPECT_EQ(IOResult(), c.result) << c.name;
    EXPECT_FALSE(f.IsOpen());
    Writeln(f, "x");
    // A failed open leaves the file closed, so the write reports 103 and not the open's code.
    EXPECT_EQ(IOResult(), 103) << "a write after a failed open";
  }
}

TEST(TextFile, UnwritableDirectory) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
  TempDir dir;
  // With only owner read and execute, the directory can be entered and listed but no file can be
  // created in it, so Rewrite gives 5.
  fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
  TextFile f;
  AssignFile(f, dir / "x.txt");
  TIOChecksOff off;
  Rewrite(f);
  EXPECT_EQ(IOResult(), 5);
}

TEST(TextFile, WriteFailureShowsInTheLinesResult) {
  // Opening /dev/full succeeds, but every write to it fails for lack of space.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TextFile f;
  AssignFile(f, "/dev/full");
  TIOChecksOff off;
  Append(f);
  ASSERT_EQ(IOResult(), 0);
  Writeln(f, "line");
  // The failure shows as 101 on the Writeln itself, because the line is written at once. The close
  // afterwards gives 0.
  EXPECT_EQ(IOResult(), 101);
  CloseFile(f);
  EXPECT_EQ(IOResult(), 0);
}

TEST(TextFile, ChecksOnRaiseInOutError) {
  TextFile f;
  // Checks are on outside any TIOChecksOff scope, so a failure raises EInOutError carrying the
  // code and its message.
  try {
    Append(f);
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, 102);
    EXPECT_EQ(e.Message, "File not assigned");
  }
  // A failure that raised stores no code, so IOResult stays 0.
  EXPECT_EQ(IOResult(), 0);  // a raised error leaves no result behind
  TempDir dir;
  AssignFile(f, dir / "x.txt");
  try {
    CloseFile(f);
    FAIL() << "closing a file that is not open";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, 103);
    EXPECT_EQ(e.Message, "File not open");
  }
  {
    // The scopes nest: the end of an inner TIOChecksOff leaves checks off, and only the end of the
    // outermost one turns them back on.
    TIOChecksOff outer;
    {
      TIOChecksOff inner;
    }
    CloseFile(f);  // still off after the inner scope
    EXPECT_EQ(IOResult(), 103);
  }
  EXPECT_THROW(CloseFile(f), EInOutError);  // on again after the outer scope
  EXPECT_EQ(InOutErrorText(2), "File not found");
  // A code with no known text falls back to "I/O error" and the number.
  EXPECT_EQ(InOutErrorText(77), "I/O error 77");
}

// ---------------------------------------------------------------------------
// Directory search
// ---------------------------------------------------------------------------

// Name -> attributes of every entry found.
std::map<std::string, int> Search(const std::string& path, int attr, int* first = nullptr) {
  // Results go into a map so they come out sorted by name, whatever order the directory yields.
  std::map<std::string, int> out;
  TSearchRec r;
  int res = FindFirst(path, attr, r);
  if (first) *first = res;
  // FindFirst and FindNext return 0 while they have an entry and a nonzero code once they stop.
  while (res == 0) {
    out[r.Name] = r.Attr;
    res = FindNext(r);
  }
  // A search that found something must end with 18. If FindFirst itself failed and the caller
  // asked for that code, the loop never ran, so the final result is that first code.
  EXPECT_EQ(res, first && *first != 0 ? *first : 18);
  // FindClose runs even after FindFirst failed.
  FindClose(r);
  return out;
}

std::vector<std::string> Names(const std::map<std::string, int>& m) {
  std::vector<std::string> v;
  for (const auto& [n, a] : m) v.push_back(n);
  return v;
}

class DirSearch : public ::testing::Test {
 protected:
  // The fixture holds a 5-byte file, a dot-named file, a read-only file, a directory, a dot-named
  // directory and a FIFO.
  void SetUp() override {
    Touch(dir / "a.txt", "hello");
    Touch(dir / ".hidden");
    Touch(dir / "ro.txt");
    // Only read permission remains, which the search reports as faReadOnly.
    fs::permissions(dir / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
    fs::create_directory(dir / "2003_04");
    fs::create_directory(dir / ".hdir");
    // The FIFO is neither a regular file nor a directory, and the search reports it as faSysFile.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  }
  TempDir dir;
};

TEST_F(DirSearch, MasksSelectEntries) {
  using V = std::vector<std::string>;
  // Mask 0 finds only regular files, and a.txt and ro.txt appear under every mask. faDirectory
  // adds directories, including . and ..; faHidden adds dot-named files; faSysFile adds the FIFO;
  // faVolumeID adds nothing. .hdir needs both faDirectory and faHidden.
  struct Case {
    int mask;
    V names;
  } cases[] = {
      {faAnyFile, V{".", "..", ".hdir", ".hidden", "2003_04", "a.txt", "pipe", "ro.txt"}},
      {0, V{"a.txt", "ro.txt"}},  // read-only and archive entries are always found
      {faReadOnly | faArchive, V{"a.txt", "ro.txt"}},
      {faDirectory, V{".", "..", "2003_04", "a.txt", "ro.txt"}},
      {faHidden, V{".hidden", "a.txt", "ro.txt"}},
      {faDirectory | faHidden, V{".", "..", ".hdir", ".hidden", "2003_04", "a.txt", "ro.txt"}},
      {faSysFile, V{"a.txt", "pipe", "ro.txt"}},
      {faVolumeID, V{"a.txt", "ro.txt"}},
  };
  // "*.*" also matches names with no dot, since 2003_04 and pipe are listed.
  for (const auto& c : cases) EXPECT_EQ(Names(Search(dir / "*.*", c.mask)), c.names) << "mask " << c.mask;
}

TEST_F(DirSearch, AttributesOfEntries) {
  auto all = Search(dir / "*.*", faAnyFile);
  EXPECT_EQ(all["."], faDirectory);
  EXPECT_EQ(all[".."], faDirectory);
  EXPECT_EQ(all["2003_04"], faDirectory);
  EXPECT_EQ(all[".hdir"], faDirectory | faHidden);
  // Regular files carry faArchive, and a dot-named entry adds faHidden to its other bits.
  EXPECT_EQ(all["a.txt"], faArchive);
  EXPECT_EQ(all["ro.txt"], faArchive | faReadOnly);
  EXPECT_EQ(all[".hidden"], faArchive | faHidden);
  EXPECT_EQ(all["pipe"], faSysFile);
  TSearchRec r;
  ASSERT_EQ(FindFirst(dir / "a.txt", 0, r), 0);
  // Size is the five bytes of "hello" written in SetUp, and Time is set.
  EXPECT_EQ(r.Size, 5);
  EXPECT_NE(r.Time, 0);
  FindClose(r);
}

TEST_F(DirSearch, PatternsAndResults) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Names(Search(dir / "*.txt", faAnyFile)), (V{"a.txt", "ro.txt"}));
  // Patterns match case-insensitively, and '?' matches exactly one character.
  EXPECT_EQ(Names(Search(dir / "A.TXT", faAnyFile)), (V{"a.txt"}));  // case-insensitive
  EXPECT_EQ(Names(Search(dir / "?.txt", faAnyFile)), (V{"a.txt"}));
  EXPECT_EQ(Names(Search(dir / "*", faDirectory)), (V{".", "..", "2003_04", "a.txt", "ro.txt"}));
  // The ".*" part matches an empty extension.
  EXPECT_EQ(Names(Search(dir / "2003_04.*", faDirectory)), (V{"2003_04"}));
  int first = -1;
  EXPECT_TRUE(Search(dir / "*.db", faAnyFile, &first).empty());
  // 2 means no entry matched in an existing directory. The next case gives 3 for a missing
  // directory.
  EXPECT_EQ(first, 2);
  EXPECT_TRUE(Search(dir / "nodir/*.*", faAnyFile, &first).empty());
  EXPECT_EQ(first, 3);
  // The FIFO matches by name but is filtered out by mask 0, so the result is 18 rather than 2.
  EXPECT_TRUE(Search(dir / "pipe", 0, &first).empty());  // found but excluded
  EXPECT_EQ(first, 18);
}

TEST_F(DirSearch, FileTests) {
  EXPECT_TRUE(FileExists(dir / "a.txt"));
  EXPECT_TRUE(FileExists(dir / "ro.txt"));
  // FileExists is false for a directory; DirectoryExists is the test for those.
  EXPECT_FALSE(FileExists(dir / "2003_04"));
  EXPECT_FALSE(FileExists(dir / "2003_4"));
  // Names from DOS machines come in any case.
  EXPECT_TRUE(FileExists(dir / "A.TXT"));
  EXPECT_TRUE(FileExists(dir / "Ro.Txt"));
  EXPECT_FALSE(FileExists(dir / "none"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(DirectoryExists(dir / "2003_04"));
  EXPECT_FALSE(DirectoryExists(dir / "a.txt"));
  EXPECT_TRUE(DeleteFile(dir / "a.txt"));
  EXPECT_FALSE(FileExists(dir / "a.txt"));
  // Deleting a file that is gone returns false instead of raising.
  EXPECT_FALSE(DeleteFile(dir / "a.txt"));
}

TEST(Paths, SplittingAndJoining) {
  EXPECT_EQ(ExtractFilePath("/data/firma/LunaIni.DB"), "/data/firma/");
  EXPECT_EQ(ExtractFilePath("LunaIni.DB"), "");
  EXPECT_EQ(ExtractFileName("/data/firma/LunaIni.DB"), "LunaIni.DB");
  // The extension is taken only from the last name, so the dot in "a.b" is ignored. A last name
  // with no dot gives "".
  EXPECT_EQ(ExtractFileExt("/data/a.b/LunaIni.DB"), ".DB");
  EXPECT_EQ(ExtractFileExt("/data/a.b/noext"), "");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/data"), "/data/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/data/"), "/data/");
  EXPECT_EQ(ConcatPath("/data", "2003_04"), "/data/2003_04");
  EXPECT_EQ(ConcatPath("/data/", "firma"), "/data/firma");
  // A delimiter is always inserted between the parts, so an empty directory gives "/x".
  EXPECT_EQ(ConcatPath("", "x"), "/x");
  // Refused names are empty, "." or "..", contain '/', or are absolute. The EInOutError message
  // names the refused name, and no result reaches outside the given directory.
  for (const char* bad : {"", ".", "..", "../etc", "a/b", "/abs"}) {
    try {
      ConcatPath("/data", bad);
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message, "Invalid file name '" + std::string(bad) + "'");
    }
  }
  std::string exe = ParamStr(0);
  // ParamStr(0) must name an existing file, and ParamStr(1) is empty because no argument is
  // passed.
  EXPECT_TRUE(FileExists(exe)) << exe;
  EXPECT_EQ(ParamStr(1), "");
}

}  // namespace
