/*
 * Implements the session, named databases and TTable over the Paradox engine. The session builds
 * its state on first use and reads the alias configuration file on Open. Each TDatabase registers
 * with a session when it is constructed, and connecting it turns its alias into a PATH directory.
 * TTable turns DatabaseName into a directory and TableName into a .DB path, then opens the engine
 * table and cursor into a TDBCursor, which its Internal* overrides drive. An edit locks its
 * record, reads it again and follows it by key when it has moved; a post goes to the walk-alone
 * window or through UpdateRecord. Engine errors become EDBEngineError through Engine(), while the
 * Dbi* functions return codes instead of throwing.
 */
#include "platform/db/dbtables.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <cstring>
#include <sstream>

#include "platform/db/paradox/pxtable.h"

namespace {

// Marked noreturn so callers can use it in place of a throw statement.
[[noreturn]] void DatabaseError(const std::string& message) { throw EDatabaseError(message); }

// Runs an engine call, turning the engine's errors into EDBEngineError.
template <class F>
decltype(auto) Engine(F&& f) {
  // decltype(auto) passes on f's own return type, void included, so one wrapper serves calls with
  // and without a result; only paradox::EngineError is translated, and any other exception passes
  // through unchanged.
  try {
    return f();
  } catch (const paradox::EngineError& e) {
    throw EDBEngineError(e.Code(), e.Message);
  }
}

// Strips spaces, tabs and carriage returns from both ends, so CRLF lines read by getline lose
// their trailing '\r'; "  PATH=x\r" becomes "PATH=x", and an all-blank input becomes "".
std::string TrimText(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  // The size check comes first, so strncasecmp compares the whole of both strings: "path" equals
  // "PATH", but "PATH" and "PATHS" differ.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Avoids a doubled slash: ("/a/", "b") and ("/a", "b") both give "/a/b"; an empty dir leaves name
// relative.
std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// ---- the alias configuration ----

struct Alias {
  // The section name without brackets or surrounding blanks; lookups compare it
  // case-insensitively.
  std::string Name;
  std::vector<std::string> Params;  // NAME=VALUE
};

// File is kept only for error messages; Aliases holds one entry per distinct section name, in
// order of first appearance.
struct Config {
  std::string File;
  std::vector<Alias> Aliases;
  // Linear, case-insensitive search; the pointer stays valid only while Aliases is neither
  // modified nor replaced (Close and Open replace it).
  const Alias* Find(const std::string& name) const {
    for (const Alias& a : Aliases)
      if (EqualNoCase(a.Name, name)) return &a;
    return nullptr;
  }
};

// line counts every line read, blank and comment lines included, starting at 1.
[[noreturn]] void ConfigError(const std::string& file, int line, const std::string& what) {
  throw EDBEngineError(dbcode::kConfigError, "Error in the alias configuration " + file + ", line " +
                                                 std::to_string(line) + ": " + what + ".");
}

// Reads the whole file with POSIX calls, drops a leading UTF-8 byte order mark, then parses it
// line by line into sections and NAME=VALUE parameters.
Config ReadConfig(const std::string& file) {
  // Always throws, with kEngineNotLoaded, which ResolveDirectory tells apart from other errors so
  // it can fall back to a plain directory.
  auto cannot = [&](const std::string& why) -> void {
    throw EDBEngineError(dbcode::kEngineNotLoaded,
                         "Cannot load the database engine: the alias configuration " + file + " " + why);
  };
  // O_CLOEXEC keeps the descriptor out of child processes.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // A missing file or path component gets its own message; every other errno is reported through
    // strerror.
    if (err == ENOENT || err == ENOTDIR)
      cannot("does not exist (the variable DBENGINE_CONFIG names another file).");
    cannot(std::string("cannot be read: ") + std::strerror(err) + ".");
  }
  std::string text;
  struct stat st;
  // A failing fstat is not treated as an error; only a successful one that shows a non-regular
  // file (a directory, say) is rejected, and the descriptor is closed before throwing.
  if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    close(fd);
    cannot("cannot be read: it is not a file.");
  }
  char buf[8192];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is retried; any other failure closes the descriptor and
      // throws.
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      cannot(std::string("cannot be read: ") + std::strerror(err) + ".");
    }
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  Config c;
  c.File = file;
  // The section that following parameters belong to; null until the first header, so a parameter
  // before any header is an error.
  Alias* cur = nullptr;
  std::istringstream lines(text);
  std::string raw;
  int n = 0;
  while (std::getline(lines, raw)) {
    ++n;
    const std::string line = TrimText(raw);
    // Comments are recognised only at the start of a trimmed line: a ';' further along stays part
    // of the value.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // line is non-empty here, so back() is valid.
      if (line.back() != ']') ConfigError(file, n, "a section name must end with ']'");
      // "[ Data ]" gives the name "Data".
      const std::string name = TrimText(std::string_view(line).substr(1, line.size() - 2));
      if (name.empty()) ConfigError(file, n, "empty alias name");
      cur = nullptr;
      // Sections merge case-insensitively: a later "[data]" appends its parameters to an earlier
      // "[DATA]".
      for (Alias& a : c.Aliases)
        if (EqualNoCase(a.Name, name)) cur = &a;  // a repeated section adds to the alias
      if (!cur) {
        c.Aliases.push_back({name, {}});
        // cur is reassigned at every header, so a pointer left stale by a later push_back
        // reallocation is never used.
        cur = &c.Aliases.back();
      }
      continue;
    }
    // Only the first '=' splits: "PATH=/d/a=b" gives the name PATH and the value "/d/a=b".
    const size_t eq = line.find('=');
    if (eq == std::string::npos) ConfigError(file, n, "expected NAME=VALUE or [ALIAS]");
    const std::string name = TrimText(std::string_view(line).substr(0, eq));
    if (name.empty()) ConfigError(file, n, "a parameter needs a name before '='");
    if (!cur) ConfigError(file, n, "parameter " + name + " stands before the first [ALIAS]");
    // Stored normalised as "NAME=VALUE", both sides trimmed; repeated names are all kept, in file
    // order.
    cur->Params.push_back(name + "=" + TrimText(std::string_view(line).substr(eq + 1)));
  }
  return c;
}

// Every stored parameter contains '=', so eq is never npos; the loop keeps overwriting, so the
// last PATH (in any case) wins, and an alias without one yields "".
std::string AliasPath(const Alias& a) {
  std::string path;
  for (const std::string& p : a.Params) {
    const size_t eq = p.find('=');
    if (EqualNoCase(p.substr(0, eq), "PATH")) path = p.substr(eq + 1);
  }
  return path;
}

[[noreturn]] void UnknownAlias(const std::string& name, const std::string& file) {
  throw EDBEngineError(dbcode::kUnknownDatabase,
                       "Unknown database alias '" + name + "': the alias configuration " + file +
                           " has no section [" + name + "].");
}

}  // namespace

// ===========================================================================
// EDBEngineError
// ===========================================================================

EDBEngineError::EDBEngineError(uint16_t ErrorCode, const std::string& Message)
    : EDBEngineError(std::vector<TDBError>{TDBError(ErrorCode, Message)}) {}

// The base is built with an empty message, and the entries' messages are then joined by newlines:
// two entries "A" and "B" give "A\nB", and no entries give "".
EDBEngineError::EDBEngineError(std::vector<TDBError> Errors) : EDatabaseError(""), errors_(std::move(Errors)) {
  for (size_t i = 0; i < errors_.size(); ++i) {
    if (i) this->Message += "\n";
    this->Message += errors_[i].Message();
  }
}

const TDBError& EDBEngineError::Errors(int Index) const {
  // Same exception and text as the class library's list index errors.
  if (Index < 0 || Index >= ErrorCount()) throw EListError(Format(SListIndexError, Index));
  return errors_[Index];
}

// ===========================================================================
// TSession
// ===========================================================================

struct TSession::Impl {
  // Set only after the configuration has been read successfully.
  bool active = false;
  Config config;
  std::vector<TDatabase*> databases;  // every database of the session, in creation order
};

namespace {
// TSession's constexpr constructor leaves impl_ null, so constinit makes this static
// initialisation that no start-up order can disturb.
constinit TSession DefaultSession;
}
TSession* const Session = &DefaultSession;

// A session that never built its state owns nothing to free.
TSession::~TSession() {
  if (!impl_) return;
  Close();
  // The session frees the databases it owns; the others only forget it.
  std::vector<TDatabase*> dbs = impl_->databases;
  for (TDatabase* d : dbs)
    if (d->Owner() == this) delete d;
  delete impl_;
  impl_ = nullptr;
}

// Allocates the state on first use; every later member that needs it comes through here.
TSession::Impl& TSession::State() {
  if (!impl_) impl_ = new Impl();
  return *impl_;
}

// Order of lookup: a non-empty DBENGINE_CONFIG; then XDG_CONFIG_HOME, but only if it is absolute;
// then HOME or the passwd entry. With neither, home is empty and the result is the relative
// ".config/dataconv/dbengine.ini".
std::string TSession::ConfigFileName() {
  if (const char* e = std::getenv("DBENGINE_CONFIG"); e && *e) return e;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return JoinPath(x, "dataconv/dbengine.ini");
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) home = h;
  else if (const passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
  return JoinPath(JoinPath(home, ".config"), "dataconv/dbengine.ini");
}

bool TSession::Active() const { return impl_ && impl_->active; }

// Repeated calls do nothing; because active and config are set only after ReadConfig returns, a
// failed read leaves the session inactive, and the next Open tries the file again.
void TSession::Open() {
  Impl& s = State();
  if (s.active) return;
  s.config = ReadConfig(ConfigFileName());
  s.active = true;
}

void TSession::Close() {
  if (!impl_) return;
  // Databases stay registered with the session; they are only disconnected.
  for (TDatabase* d : impl_->databases) d->Close();
  impl_->active = false;
  impl_->config = Config();
}

void TSession::GetAliasParams(const std::string& AliasName, TStrings* List) {
  // Starts the session, so a missing or malformed configuration throws here before any alias
  // lookup.
  Open();
  const Alias* a = State().config.Find(AliasName);
  if (!a) UnknownAlias(AliasName, State().config.File);
  List->BeginUpdate();
  // BeginUpdate and EndUpdate stay paired even when Clear or Add throws.
  try {
    List->Clear();
    for (const std::string& p : a->Params) List->Add(p);
  } catch (...) {
    List->EndUpdate();
    throw;
  }
  List->EndUpdate();
}

bool TSession::IsAlias(const std::string& Name) {
  // A missing configuration throws here rather than returning false.
  Open();
  return State().config.Find(Name) != nullptr;
}

TDatabase* TSession::FindDatabase(const std::string& DatabaseName) const {
  // An empty name never matches, even a database whose own name is empty.
  if (!impl_ || DatabaseName.empty()) return nullptr;
  for (TDatabase* d : impl_->databases)
    if (EqualNoCase(d->DatabaseName(), DatabaseName)) return d;
  return nullptr;
}

int TSession::DatabaseCount() const { return impl_ ? static_cast<int>(impl_->databases.size()) : 0; }

TDatabase* TSession::Databases(int Index) const {
  if (Index < 0 || Index >= DatabaseCount()) throw EListError(Format(SListIndexError, Index));
  return impl_->databases[Index];
}

// ===========================================================================
// TDatabase
// ===========================================================================

TDatabase::TDatabase(TSession* Owner) : owner_(Owner), session_(Owner ? Owner : Session) {
  // Without an owner the database joins the default session with owner_ null, so no session
  // destructor deletes it.
  session_->State().databases.push_back(this);
}

TDatabase::~TDatabase() {
  auto& dbs = session_->State().databases;
  // Removes only this database's entry, leaving the order of the others unchanged.
  dbs.erase(std::remove(dbs.begin(), dbs.end(), this), dbs.end());
}

void TDatabase::SetAliasName(const std::string& Value) {
  // Renaming a connected database is refused.
  if (connected_) DatabaseError("Cannot perform this operation on an open database");
  alias_ = Value;
}

void TDatabase::SetDatabaseName(const std::string& Value) {
  if (connected_) DatabaseError("Cannot perform this operation on an open database");
  name_ = Value;
}

// Disconnecting clears the directory. Connecting requires a name, refuses a second connected
// database of the same name (case-insensitive; unconnected namesakes are allowed), starts the
// session and looks up alias_, or name_ when alias_ is empty. connected_ is set last, so any throw
// leaves the database disconnected.
void TDatabase::SetConnected(bool Value) {
  if (Value == connected_) return;
  if (!Value) {
    connected_ = false;
    directory_.clear();
    return;
  }
  if (name_.empty()) DatabaseError("Missing DatabaseName property");
  for (TDatabase* d : session_->State().databases)
    if (d != this && d->connected_ && EqualNoCase(d->name_, name_))
      DatabaseError("Duplicate database name '" + name_ + "'");
  session_->Open();  // the first connection loads the engine
  const Config& c = session_->State().config;
  // With an empty AliasName, a database named "Sales" uses the section [Sales].
  const Alias* a = c.Find(alias_.empty() ? name_ : alias_);
  if (!a) UnknownAlias(alias_.empty() ? name_ : alias_, c.File);
  // May be "" when the alias has no PATH; ResolveDirectory reports that case.
  directory_ = AliasPath(*a);
  connected_ = true;
}

// ===========================================================================
// The engine cursor and the sequence numbers
// ===========================================================================

struct TDBCursor {
  // Declared before cursor, so the cursor built on *table is destroyed first.
  std::unique_ptr<paradox::Table> table;
  std::unique_ptr<paradox::Cursor> cursor;
  std::vector<paradox::FieldDef> fields;  // the layout the fields read (the engine's own may be rebuilt)
  // Where the edited record stood when locked; it follows the record when a post moves it.
  paradox::RecordPos editPos;
  std::vector<uint8_t> editRec;  // the record the edit's lock names (its key, in keyed tables)
  // Whether an UnlockRecord is still owed for editPos and editRec.
  bool editLocked = false;
  bool posted = false;  // the cursor holds what the last post wrote: no need to read it back
};

// Returns codes instead of throwing. A SeqNo of 0 means the position carries no number, so a
// second cursor counts from the first record: a match on the third record gives 3. No match gives
// kRecordMoved.
DBIResult DbiGetSeqNo(HDBICur hCursor, int32_t& SeqNo) {
  if (!hCursor || !hCursor->cursor->HasRecord()) return dbcode::kNoCurrentRecord;
  try {
    paradox::RecordPos p = hCursor->cursor->Pos();
    if (p.SeqNo == 0) {
      // The position came from a key search: count the records before it.
      paradox::Cursor c(*hCursor->table);
      uint32_t n = 0;
      for (bool ok = c.First(); ok; ok = c.Next()) {
        ++n;
        if (c.Pos() == p) {
          p.SeqNo = n;
          break;
        }
      }
      if (p.SeqNo == 0) return dbcode::kRecordMoved;
    }
    SeqNo = static_cast<int32_t>(p.SeqNo);
    return DBIERR_NONE;
  } catch (const paradox::EngineError& e) {
    return e.Code();
  }
}

DBIResult DbiGetNextRecordBytes(HDBICur hCursor, std::vector<uint8_t>& Record) {
  if (!hCursor || !hCursor->cursor->HasRecord()) return dbcode::kNoCurrentRecord;
  try {
    // PeekNext fills Record without moving the cursor.
    return hCursor->cursor->PeekNext(&Record) ? DBIERR_NONE : dbcode::kNoCurrentRecord;
  } catch (const paradox::EngineError& e) {
    return e.Code();
  }
}

// If the next record's key equals Follower's, the cursor just steps to it; otherwise Seek places
// it on the first record whose key is not below Follower's.
DBIResult DbiSetToFollower(HDBICur hCursor, const std::vector<uint8_t>& Follower) {
  if (!hCursor) return dbcode::kNoCurrentRecord;
  try {
    paradox::Cursor& c = *hCursor->cursor;
    std::vector<uint8_t> next;
    if (c.PeekNext(&next) && hCursor->table->CompareKeys(next.data(), Follower.data()) == 0)
      return c.Next() ? DBIERR_NONE : dbcode::kNoCurrentRecord;
    return c.Seek(Follower.data()) ? DBIERR_NONE : dbcode::kNoCurrentRecord;
  } catch (const paradox::EngineError& e) {
    return e.Code();
  }
}

DBIResult DbiSetToSeqNo(HDBICur hCursor, int32_t SeqNo) {
  if (!hCursor) return dbcode::kNoCurrentRecord;
  try {
    // Values below 1 are rejected before the cast, so a negative number never wraps to a huge
    // unsigned one.
    if (SeqNo < 1 || !hCursor->cursor->GoToSeqNo(static_cast<uint32_t>(SeqNo))) return dbcode::kNoCurrentRecord;
    return DBIERR_NONE;
  } catch (const paradox::EngineError& e) {
    return e.Code();
  }
}

void HandOverWalksAlone() {
  Engine([] { paradox::Table::HandOverWalksAlone(); });
}

// ===========================================================================
// TIndexDefs
// ===========================================================================

void TIndexDefs::Update() {
  // Takes indexes and field names from the open cursor, or else from the file without opening it,
  // after the same exclusive-use check an open would meet. Each index's field numbers become names
  // joined by ';': fields 0 and 2 of (ID, NAME, CITY) give "ID;CITY".
  std::vector<paradox::IndexDesc> descs;
  std::vector<std::string> names;
  if (HDBICur h = table_->Handle()) {
    descs = Engine([&] { return h->table->Indexes(); });
    for (const auto& f : h->fields) names.push_back(f.Name);
  } else {
    const std::string path = table_->TableFileName();
    Engine([&] { paradox::CheckNotHeldExclusively(path); });  // what an open would meet
    paradox::TableInfo info = Engine([&] { return paradox::ReadTableInfo(path); });
    descs = Engine([&] { return paradox::ReadIndexDescs(path, info); });
    for (const auto& f : info.Fields) names.push_back(f.Name);
  }
  // Cleared only after every engine read has succeeded, so a failure leaves the previous
  // definitions intact.
  Clear();
  for (const paradox::IndexDesc& d : descs) {
    std::string fields;
    for (int k : d.Fields) {
      if (!fields.empty()) fields += ';';
      if (k >= 0 && k < static_cast<int>(names.size())) fields += names[k];
    }
    TIndexOptions o;
    // A primary index is reported as unique too.
    if (d.Primary) o += TIndexOptions{ixPrimary, ixUnique};
    if (d.CaseInsensitive) o += ixCaseInsensitive;
    if (d.Descending) o += ixDescending;
    Add(d.Name, fields, o);
  }
}

// ===========================================================================
// TTable
// ===========================================================================

TTable::TTable(TObject* Owner) : TDataSet(Owner), indexDefs_(std::make_unique<TIndexDefs>(this)) {}

// Closes an open table while the object is destroyed.
TTable::~TTable() { DestroyClose(); }

void TTable::SetDatabaseName(const std::string& Value) {
  // The setters refuse to change these while the dataset is open.
  CheckInactive();
  databaseName_ = Value;
}

void TTable::SetTableName(const std::string& Value) {
  CheckInactive();
  tableName_ = Value;
}

void TTable::SetTableType(TTableType Value) {
  CheckInactive();
  tableType_ = Value;
}

void TTable::SetExclusive(bool Value) {
  CheckInactive();
  exclusive_ = Value;
}

void TTable::SetIndexName(const std::string& Value) {
  // While open only "" is accepted; while closed any name is stored, and InternalOpen then rejects
  // it.
  if (Active() && !Value.empty())
    throw EDBEngineError(dbcode::kNotSupported,
                         "Index '" + Value + "' cannot order table " + tableName_ + ": only the primary index can.");
  indexName_ = Value;
}

// A database of the session, a path, an alias, or a directory relative to
// the working directory, in this order.
std::string TTable::ResolveDirectory() const {
  const std::string& name = databaseName_;
  // No DatabaseName means the current directory.
  if (name.empty()) return ".";
  // A session database takes priority over an alias of the same name; it is connected here if it
  // is not already.
  if (TDatabase* db = Session->FindDatabase(name)) {
    db->Open();
    if (db->Directory().empty())
      throw EDBEngineError(dbcode::kUnknownDatabase, "Database " + name + " (alias " + db->AliasName() +
                                                         ") has no PATH parameter.");
    return db->Directory();
  }
  // Any name containing '/' is taken as a path; it is not checked for existence here.
  if (name.find('/') != std::string::npos) return name;
  try {
    if (Session->IsAlias(name)) {
      TStringList params;
      Session->GetAliasParams(name, &params);
      const std::string path = params.Values("PATH");
      if (path.empty())
        throw EDBEngineError(dbcode::kUnknownDatabase, "Alias " + name + " has no PATH parameter.");
      return path;
    }
  } catch (const EDBEngineError& e) {
    // Only a missing or malformed configuration is passed over, and only when something of that
    // name exists: DatabaseName "data" with no configuration file but a ./data directory gives
    // "data".
    if (e.Errors(0).ErrorCode() != dbcode::kEngineNotLoaded && e.Errors(0).ErrorCode() != dbcode::kConfigError) throw;
    if (access(name.c_str(), F_OK) != 0) throw;  // no configuration, and no such directory either
  }
  struct stat st;
  // Whatever is left must be an existing directory.
  if (stat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw EDBEngineError(dbcode::kUnknownDatabase, "Unknown database '" + name +
                                                       "': no database, alias or directory has that name.");
  return name;
}

std::string TTable::TableFileName() const {
  if (tableName_.empty()) DatabaseError("Missing TableName property");
  // Rejected before any file name is built.
  if (tableType_ == ttDBase || tableType_ == ttASCII)
    throw EDBEngineError(dbcode::kNotSupported, "Table " + tableName_ + ": only Paradox tables are supported.");
  std::string file = tableName_;
  const size_t slash = file.find_last_of('/');
  const size_t dot = file.find_last_of('.');
  // ".DB" is appended when the name has no dot after its last slash: "sub.v1/orders" becomes
  // "sub.v1/orders.DB", while "orders.db" stays as it is.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) file += ".DB";
  // file is non-empty here; an absolute TableName skips ResolveDirectory entirely.
  if (file[0] != '/') file = JoinPath(ResolveDirectory(), file);
  return ResolveFileNameCase(file);
}

HDBICur TTable::CreateHandle() {
  const std::string path = TableFileName();
  // Held in a unique_ptr so a failing open frees it; release hands ownership to the caller.
  auto h = std::make_unique<TDBCursor>();
  Engine([&] {
    h->table = paradox::Table::Open(path, exclusive_);
    h->cursor = std::make_unique<paradox::Cursor>(*h->table);
  });
  // A copy of the field layout taken at open time, which EngineFields serves from then on.
  h->fields = h->table->Info().Fields;
  return h.release();
}

void TTable::InternalOpen() {
  // Checked before any file is touched.
  if (!indexName_.empty())
    throw EDBEngineError(dbcode::kNotSupported,
                         "Index '" + indexName_ + "' cannot order table " + tableName_ + ": only the primary index can.");
  std::unique_ptr<TDBCursor> h(CreateHandle());
  // Covers an override of CreateHandle that returns nullptr.
  if (!h) DatabaseError("Error creating cursor handle");
  handle_ = std::move(h);
}

void TTable::InternalClose() {
  // A walk alone writes back what it kept before the file closes, and says so when that fails.
  std::unique_ptr<TDBCursor> h = std::move(handle_);
  if (h) Engine([&] { h->table->EndSoleWalk(); });
}  // closing the file drops its locks

const std::vector<paradox::FieldDef>& TTable::EngineFields() const { return handle_->fields; }
int TTable::EngineRecordSize() const { return handle_->table->Info().RecordSize; }
// A closed table counts as read-only.
bool TTable::InternalReadOnly() const { return !handle_ || handle_->table->ReadOnly(); }

void TTable::ReadOnlyError() const {
  // Only a table the engine opened read-only gets the path appended; other cases fall to the base
  // class.
  if (handle_ && handle_->table->ReadOnly())
    throw EDatabaseError(std::string(SDataSetReadOnly) + "\nTable: " + handle_->table->Path());
  TDataSet::ReadOnlyError();
}

bool TTable::InternalFirst() {
  return Engine([&] {
    // A walk alone can begin only at First.
    if (walkAlone_) handle_->table->BeginSoleWalk(*handle_->cursor);  // refused while others have it open
    return handle_->cursor->First();
  });
}

bool TTable::InternalNext() {
  paradox::Cursor& c = *handle_->cursor;
  return Engine([&] {
    // Saved so the cursor can return to the last record when Next fails.
    const paradox::RecordPos last = c.Pos();
    if (c.Next()) return true;
    // The walk is over: others see all of it. The cursor stays on the last
    // record, as Eof expects (the table's last when the walk wrote it anew).
    if (handle_->table->EndSoleWalk())
      c.Last();
    else if (last.Block)
      c.GoTo(last);
    return false;
  });
}

const uint8_t* TTable::CurrentData() const { return handle_->cursor->Data(); }

// Copies the record into Buffer under a record lock, recording editPos and editRec for the post
// and the release. Without a walk alone it reads the record again under the lock and, in keyed
// tables, follows it by key when another program moved it.
void TTable::InternalEdit(uint8_t* Buffer) {
  TDBCursor& h = *handle_;
  h.posted = false;
  const int size = h.table->Info().RecordSize;
  const int keys = h.table->Info().KeyFields;
  // The key's byte length is the end of the last key field: with two key fields, the second at
  // offset 4 and 10 bytes long, keyLen is 14. A table without a key gives 0, so the memcmp checks
  // below compare nothing and only the position counts.
  const int keyLen = keys > 0 ? h.fields[keys - 1].Offset + h.fields[keys - 1].Length : 0;
  // The record as this cursor last saw it. Its lock names it by its key in
  // keyed tables, so the lock holds wherever another program's insert moves it.
  std::vector<uint8_t> seen(h.cursor->Data(), h.cursor->Data() + size);
  auto moved = [&]() -> void {
    throw EDBEngineError(dbcode::kRecordMoved,
                         "The record was moved or deleted by another user (" + h.table->Path() + ").");
  };
  paradox::RecordPos pos = h.cursor->Pos();
  // Copies into Buffer before seen is moved into editRec.
  auto locked = [&](const uint8_t* current) {
    std::memcpy(Buffer, current, size);
    h.editPos = pos;
    h.editRec = std::move(seen);
    h.editLocked = true;
  };
  if (h.table->SoleWalkBy(*h.cursor)) {
    // Nobody else writes meanwhile: the record the cursor holds is the record.
    Engine([&] { h.table->LockRecord(pos, seen.data()); });
    locked(seen.data());
    return;
  }
  // The lock comes before the reload, so the record that is read cannot be changed by others
  // before the post.
  Engine([&] { h.table->LockRecord(pos, seen.data()); });
  try {
    // Read the record again under the lock: another program may have changed or moved it.
    Engine([&] { h.cursor->Reload(); });
    bool same = h.cursor->HasRecord() && h.cursor->Pos() == pos &&
                std::memcmp(seen.data(), h.cursor->Data(), keyLen) == 0;
    // Moved by another user's insert: its key finds it (again, should it
    // move between the search and the read of its block).
    for (int attempt = 0; !same && keys > 0 && attempt < 100; ++attempt) {
      const auto found = Engine([&] { return h.table->FindKey(seen.data()); });
      if (!found) break;
      same = Engine([&] { return h.cursor->GoTo(*found); }) &&
             std::memcmp(seen.data(), h.cursor->Data(), keyLen) == 0;
      // The lock named the key, so it still covers the record at its new place.
      if (same) pos = *found;
    }
    if (!same) moved();
    std::memcpy(Buffer, h.cursor->Data(), size);
  } catch (...) {
    // An unlock failure is swallowed so that the original exception is the one rethrown.
    try {
      h.table->UnlockRecord(pos, seen.data());
    } catch (...) {
    }
    throw;
  }
  h.editPos = pos;
  h.editRec = std::move(seen);
  h.editLocked = true;
}

void TTable::InternalPostEdit(const uint8_t* Before, const uint8_t* After) {
  TDBCursor& h = *handle_;
  h.posted = false;
  // When PostInWindow returns true, the post has been taken care of without UpdateRecord.
  if (Engine([&] { return h.cursor->PostInWindow(h.editPos, Before, After); })) {
    h.posted = true;  // a walk alone keeps it in the cursor's window
    return;
  }
  // UpdateRecord returns where the record stands after the write.
  const paradox::RecordPos now = Engine([&] { return h.table->UpdateRecord(h.editPos, Before, After); });
  if (!(now == h.editPos)) {
    // A changed key moved the record, or others' inserts had moved it: the
    // cursor follows it to its place.
    h.editPos = now;
    h.posted = Engine([&] { return h.cursor->GoTo(now); });
    return;
  }
  // The write succeeded only where the record on disk still equalled BEFORE,
  // so AFTER is what the file now holds there.
  h.posted = h.cursor->Patch(h.editPos, After);
}

// The flag is cleared before unlocking, so an unlock that throws is not attempted again by a later
// release.
void TTable::InternalReleaseEdit() {
  TDBCursor& h = *handle_;
  if (!h.editLocked) return;
  h.editLocked = false;
  Engine([&] { h.table->UnlockRecord(h.editPos, h.editRec.data()); });
}

void TTable::InternalPostInsert(const uint8_t* Record) {
  TDBCursor& h = *handle_;
  Engine([&] {
    const paradox::RecordPos pos = h.table->InsertRecord(Record);
    // A key the engine completes (an autoincrement) is not the caller's to compare.
    bool byKey = h.table->Info().KeyFields > 0;
    for (int i = 0; i < h.table->Info().KeyFields; ++i)
      byKey = byKey && h.fields[i].Type != paradox::FieldType::AutoInc;
    if (h.cursor->GoTo(pos) && (!byKey || h.table->CompareKeys(h.cursor->Data(), Record) == 0)) return;
    // Another user's insert moved it on already: its key finds it.
    for (int attempt = 0; byKey && attempt < 100; ++attempt) {
      const auto found = h.table->FindKey(Record);
      if (found && h.cursor->GoTo(*found) && h.table->CompareKeys(h.cursor->Data(), Record) == 0) return;
    }
    throw EDBEngineError(dbcode::kRecordMoved, "The new record of " + h.table->Path() + " cannot be found.");
  });
}

bool TTable::InternalRefresh() {
  TDBCursor& h = *handle_;
  // std::exchange always clears posted; the re-read is skipped only when the last post left the
  // cursor on the edited record.
  if (std::exchange(h.posted, false) && h.cursor->HasRecord() && h.cursor->Pos() == h.editPos) return true;
  return Engine([&] {
    // What other users committed since; walking alone, nobody else did.
    if (!h.table->SoleWalkBy(*h.cursor)) {
      h.table->Refresh();
      h.cursor->Reload();
    }
    return h.cursor->HasRecord();
  });
}

std::string TTable::GetText(int FieldIndex, const uint8_t* Record) const {
  return Engine([&] { return handle_->table->GetString(Record, FieldIndex); });
}

void TTable::SetText(int FieldIndex, uint8_t* Record, std::string_view Utf8) const {
  Engine([&] { handle_->table->SetString(Record, FieldIndex, Utf8); });
}

std::string TTable::GetBlob(int FieldIndex, const uint8_t* Record) const {
  return Engine([&] { return handle_->table->ReadBlob(Record, FieldIndex); });
}

std::string TTable::GetMemo(int FieldIndex, const uint8_t* Record) const {
  return Engine([&] { return handle_->table->MemoText(Record, FieldIndex); });
}

int TTable::RecordCount() {
  CheckActive();
  // Refreshes first, so the count includes records other users have committed since the last read.
  Engine([&] { handle_->table->Refresh(); });
  return static_cast<int>(handle_->table->Info().RecordCount);
}

// Builds a record-sized, zero-filled key through the fields, between BeginKeyBuffer and
// EndKeyBuffer, then searches the primary key and moves the cursor there.
bool TTable::FindKey(const std::vector<TVarRec>& KeyValues) {
  CheckBrowseMode();
  TDBCursor& h = *handle_;
  const int keys = h.table->Info().KeyFields;
  if (keys == 0)
    throw EDBEngineError(dbcode::kNoPrimaryKey, "Table " + h.table->Path() + " has no primary key to search.");
  // Exactly one value per key field: a two-field key needs two values.
  if (KeyValues.empty() || static_cast<int>(KeyValues.size()) != keys)
    DatabaseError("FindKey on " + tableName_ + " needs " + std::to_string(keys) + " key value" +
                  (keys == 1 ? "" : "s") + ", one per field of the primary key");
  std::vector<uint8_t> key(h.table->Info().RecordSize, 0);
  BeginKeyBuffer(key.data());
  try {
    for (int i = 0; i < keys; ++i) Fields(i)->AssignValue(KeyValues[i]);
  } catch (...) {
    EndKeyBuffer();  // puts the state back, which runs its change events: no guard
    throw;
  }
  EndKeyBuffer();
  // Another user's insert may move the record between the search and the
  // cursor's read of its block: the cursor must stand on the key searched.
  for (int attempt = 0;; ++attempt) {
    const auto pos = Engine([&] { return h.table->FindKey(key.data()); });
    if (!pos) return false;
    const bool there = Engine([&] {
      return h.cursor->GoTo(*pos) && h.table->CompareKeys(h.cursor->Data(), key.data()) == 0;
    });
    if (there) break;
    // Searches up to 101 times, attempts 0 through 100, before giving up.
    if (attempt == 100)
      throw EDBEngineError(dbcode::kRecordMoved, "The record found in " + h.table->Path() + " keeps moving.");
  }
  // Reached only once the cursor stands on a record whose key equals the one searched.
  CursorPositioned();
  return true;
}

void TTable::GotoCurrent(TTable* Table) {
  CheckBrowseMode();
  Table->CheckBrowseMode();
  // Names are compared case-insensitively; the same table under different names is refused.
  if (AnsiCompareText(databaseName_, Table->databaseName_) != 0 || AnsiCompareText(tableName_, Table->tableName_) != 0)
    DatabaseError("Source and destination tables are incompatible");
  const paradox::Cursor& other = *Table->handle_->cursor;
  // A source without a current record sends this table to its first record.
  if (!other.HasRecord()) {
    First();
    return;
  }
  const paradox::RecordPos pos = other.Pos();
  Engine([&] {
    if (!handle_->cursor->GoTo(pos))
      throw EDBEngineError(dbcode::kRecordMoved, "The record of " + handle_->table->Path() + " is gone.");
  });
  CursorPositioned();
}

void TTable::LockTable(TLockType LockType) {
  CheckActive();
  Engine([&] {
    // Every type other than ltWriteLock maps to a read lock.
    handle_->table->LockTable(LockType == ltWriteLock ? paradox::LockKind::Write : paradox::LockKind::Read);
  });
}

void TTable::UnlockTable(TLockType LockType) {
  CheckActive();
  Engine([&] {
    handle_->table->UnlockTable(LockType == ltWriteLock ? paradox::LockKind::Write : paradox::LockKind::Read);
  });
}

void TTable::DeleteTable() {
  CheckInactive();
  const std::string path = TableFileName();
  // Refused while open; the path is resolved exactly as an open would resolve it.
  Engine([&] { paradox::DeleteTable(path); });
}

// Maps each FieldDef to a Paradox type letter, setting Size only for the sized types; the
// blob-like types get their defined size plus 10. With Overwrite set, an existing table of that
// name is replaced.
void TTable::CreateTable() {
  CheckInactive();
  const std::string path = TableFileName();
  std::vector<paradox::FieldSpec> specs;
  for (int i = 0; i < FieldDefs()->Count(); ++i) {
    const TFieldDef* d = FieldDefs()->Items(i);
    paradox::FieldSpec s;
    s.Name = d->Name();
    s.Size = 0;
    switch (d->DataType()) {
      case ftString: s.Type = 'A'; s.Size = d->Size(); break;
      case ftSmallint: s.Type = 'S'; break;
      case ftInteger: s.Type = 'I'; break;
      case ftBoolean: s.Type = 'L'; break;
      case ftFloat: s.Type = 'N'; break;
      case ftCurrency: s.Type = '$'; break;
      case ftBCD: s.Type = '#'; s.Size = d->Size(); break;
      case ftDate: s.Type = 'D'; break;
      case ftTime: s.Type = 'T'; break;
      case ftDateTime: s.Type = '@'; break;
      case ftBytes: s.Type = 'Y'; s.Size = d->Size(); break;
      case ftAutoInc: s.Type = '+'; break;
      case ftBlob: s.Type = 'B'; s.Size = d->Size() + 10; break;
      case ftMemo: s.Type = 'M'; s.Size = d->Size() + 10; break;
      case ftGraphic: s.Type = 'G'; s.Size = d->Size() + 10; break;
      case ftFmtMemo: s.Type = 'F'; s.Size = d->Size() + 10; break;
      case ftParadoxOle: s.Type = 'O'; s.Size = d->Size() + 10; break;
      default:
        throw EDBEngineError(dbcode::kNotSupported,
                             "Field " + d->Name() + " of " + path + " has a type Paradox tables cannot hold.");
    }
    specs.push_back(s);
  }
  paradox::CreateOptions o;
  o.Overwrite = true;
  for (int i = 0; i < IndexDefs()->Count(); ++i) {
    const TIndexDef* x = IndexDefs()->Items(i);
    // Only primary indexes are accepted.
    if (!x->Options().Contains(ixPrimary))
      throw EDBEngineError(dbcode::kNotSupported,
                           "Index " + x->Name() + " of " + path + ": only a primary index can be created.");
    // The primary key is made of the leading fields, in table order.
    std::vector<std::string> keys;
    std::stringstream ss(x->Fields());
    // Names are split at ';' and trimmed; an empty Fields string yields no names and a KeyFields
    // of 0.
    for (std::string k; std::getline(ss, k, ';');) keys.push_back(TrimText(k));
    // With fields ID, NAME, CITY, the index "ID; NAME" passes and sets KeyFields to 2, while
    // "NAME" alone is refused.
    for (size_t k = 0; k < keys.size(); ++k)
      if (k >= specs.size() || !EqualNoCase(keys[k], specs[k].Name))
        throw EDBEngineError(dbcode::kNotSupported, "The primary index of " + path +
                                                        " must consist of the leading fields, in order.");
    // When several primary indexes are given, each is checked, and the last one sets KeyFields.
    o.KeyFields = static_cast<int>(keys.size());
  }
  Engine([&] { paradox::CreateTable(path, specs, o); });
}
