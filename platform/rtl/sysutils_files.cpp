// File names, file tests and directory search of the run-time library.
#include "platform/rtl/sysutils.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "platform/base/ascii.h"
#include "platform/base/filecase.h"

// ---------------------------------------------------------------------------
// Files and directories
// ---------------------------------------------------------------------------

std::string ResolveFileNameCase(const std::string& Path) { return base::ResolvePathCase(Path); }

// An empty name is refused before any lookup. stat follows symbolic links, so a link to a regular
// file counts as a file.
bool FileExists(const std::string& FileName) {
  struct stat st;
  if (FileName.empty()) return false;
  const std::string name = ResolveFileNameCase(FileName);
  return stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Unlike FileExists, the name is tested exactly as written, with no case matching.
bool DirectoryExists(const std::string& Name) {
  struct stat st;
  return !Name.empty() && stat(Name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& FileName) { return unlink(FileName.c_str()) == 0; }

// "/data/LUNAINI.DB" gives "/data/"; "LUNAINI.DB" gives "".
std::string ExtractFilePath(const std::string& FileName) {
  auto p = FileName.rfind(PathDelim);
  return p == std::string::npos ? std::string() : FileName.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& FileName) {
  auto p = FileName.rfind(PathDelim);
  return p == std::string::npos ? FileName : FileName.substr(p + 1);
}

// The extension is taken from the last name only and keeps its dot: "dir.v2/file" gives "" and
// "a.tar.gz" gives ".gz".
std::string ExtractFileExt(const std::string& FileName) {
  std::string name = ExtractFileName(FileName);
  auto p = name.rfind('.');
  return p == std::string::npos ? std::string() : name.substr(p);
}

// An empty S gives "/".
std::string IncludeTrailingPathDelimiter(const std::string& S) {
  if (!S.empty() && S.back() == PathDelim) return S;
  return S + PathDelim;
}

// An embedded NUL is also refused, since the C calls that take the path would cut it short. The
// error carries ErrorCode 3.
std::string ConcatPath(const std::string& Dir, const std::string& Name) {
  if (Name.empty() || Name == "." || Name == ".." || Name.find(PathDelim) != std::string::npos ||
      Name.find('\0') != std::string::npos)
    throw EInOutError("Invalid file name '" + Name + "'", 3);
  if (!Dir.empty() && Dir.back() == PathDelim) return Dir + Name;
  return Dir + PathDelim + Name;
}

std::string ParamStr(int Index) {
  if (Index != 0) return {};
  char buf[4096];
  // readlink adds no terminating NUL, so the string is built from the returned length; a failure
  // or an empty result gives "".
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

namespace {

// Holds one search's accepted entries, already sorted, and the index of the entry Fill hands out
// next; the TSearchRec's FindHandle owns it.
struct FindState {
  std::vector<TSearchRec> entries;
  size_t next = 0;
};

// Greedy match with backtracking: on a mismatch after a '*', that star takes one more character of
// name and matching resumes just after it. For example "*.db" against "a.b.db" retries from each
// '.' until the final ".db" fits.
bool WildMatch(std::string_view pat, std::string_view name) {
  // Case-insensitive for a to z; '*' any run, '?' any one character.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == '?' || base::AsciiUpper(pat[p]) == base::AsciiUpper(name[n]))) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

bool MatchPattern(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*" || pattern == "*") return true;
  // "name.*" also finds a name without an extension, as the class library does.
  if (pattern.size() > 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      WildMatch(pattern.substr(0, pattern.size() - 2), name))
    return true;
  return WildMatch(pattern, name);
}

// Packs local time as DOS does: years since 1980 from bit 25, month from bit 21, day from bit 16,
// hour from bit 11, minute from bit 5, and seconds halved in the low bits. Times before 1980 give
// 0.
int DosTime(time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) return 0;
  return ((tm.tm_year - 80) << 25) | ((tm.tm_mon + 1) << 21) | (tm.tm_mday << 16) | (tm.tm_hour << 11) |
         (tm.tm_min << 5) | (tm.tm_sec / 2);
}

// Copies the next entry into F and advances; 18 when there is no search or it is used up, leaving
// F's earlier fields as they were.
int Fill(TSearchRec& F) {
  auto* st = static_cast<FindState*>(F.FindHandle.get());
  if (!st || st->next >= st->entries.size()) return 18;
  TSearchRec& e = st->entries[st->next++];
  F.Name = e.Name;
  F.Attr = e.Attr;
  F.Size = e.Size;
  F.Time = e.Time;
  return 0;
}

}  // namespace

int FindFirst(const std::string& Path, int Attr, TSearchRec& F) {
  // Drops any search the record still holds from a previous call.
  FindClose(F);
  auto slash = Path.rfind(PathDelim);
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : Path.substr(0, slash);
  std::string pattern = slash == std::string::npos ? Path : Path.substr(slash + 1);
  // Only the hidden, system, volume and directory bits that Attr leaves out are excluded, so
  // read-only and archive entries always pass.
  F.ExcludeAttr = ~Attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  DIR* d = opendir(dir.c_str());
  if (!d) return 3;
  auto state = std::make_shared<FindState>();
  bool matched = false;
  while (dirent* ent = readdir(d)) {
    std::string name = ent->d_name;
    if (!MatchPattern(pattern, name)) continue;
    // Set before stat and the attribute filter so the result can tell "matched but filtered out"
    // (18) from "nothing matched" (2).
    matched = true;
    std::string full = dir == "/" ? "/" + name : dir + PathDelim + name;
    struct stat st;
    TSearchRec r;
    r.Name = name;
    // A dangling symbolic link fails stat; lstat then describes the link itself, which counts as a
    // system file.
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) r.Attr |= faDirectory;
    else if (S_ISREG(st.st_mode)) r.Attr |= faArchive;
    else r.Attr |= faSysFile;
    if (!(st.st_mode & S_IWUSR)) r.Attr |= faReadOnly;
    if (name[0] == '.' && name != "." && name != "..") r.Attr |= faHidden;
    r.Size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    r.Time = DosTime(st.st_mtime);
    if (r.Attr & F.ExcludeAttr) continue;
    state->entries.push_back(std::move(r));
  }
  closedir(d);
  // "." and ".." come first, then the rest in byte order, so case is not folded here.
  std::sort(state->entries.begin(), state->entries.end(), [](const TSearchRec& a, const TSearchRec& b) {
    auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
    int ra = rank(a.Name), rb = rank(b.Name);
    if (ra != rb) return ra < rb;
    return a.Name < b.Name;
  });
  if (state->entries.empty()) return matched ? 18 : 2;
  // The state is shared, so a copy of F continues the same search and FindClose on one copy leaves
  // the other's intact.
  F.FindHandle = state;
  return Fill(F);
}

int FindNext(TSearchRec& F) { return Fill(F); }

void FindClose(TSearchRec& F) { F.FindHandle.reset(); }
