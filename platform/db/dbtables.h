#pragma once
// The engine side of the class library's data access: the engine's error
// stack (EDBEngineError), the session with the alias configuration, named
// databases, and TTable over the Paradox storage engine.
//
// The alias configuration is an INI-style text file, one [ALIAS] section
// per alias and NAME=VALUE lines below it. It is the file named by the
// environment variable DBENGINE_CONFIG, else
// $XDG_CONFIG_HOME/dataconv/dbengine.ini (~/.config/dataconv/dbengine.ini).
// The session reads it when it starts: at the first connected TDatabase
// (or the first alias question).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/db.h"
#include "platform/db/paradox/pxerror.h"

namespace paradox {
struct FieldDef;
}

// Codes the database layer raises itself; the storage engine's codes
// (key violation $2601, lock conflicts $28xx, too many open files $2506 ...)
// reach the caller unchanged. Two of its own are the engine's codes too.
namespace dbcode {
inline constexpr uint16_t kEngineNotLoaded = 0x2101;   // configuration missing or unreadable
inline constexpr uint16_t kUnknownDatabase = 0x2202;   // no such alias, database or directory
inline constexpr uint16_t kRecordMoved = paradox::code::kRecordNotFound;  // the record changed place meanwhile
inline constexpr uint16_t kNoCurrentRecord = 0x2208;
inline constexpr uint16_t kNoPrimaryKey = 0x2717;      // FindKey on a table without key
inline constexpr uint16_t kConfigError = 0x3101;       // malformed configuration
inline constexpr uint16_t kNotSupported = paradox::code::kNotSupported;  // a table type or index the engine lacks
}  // namespace dbcode

// One entry of the engine's error stack.
class TDBError : public TObject {
 public:
  TDBError(uint16_t ErrorCode, std::string Message, int NativeError = 0)
      : code_(ErrorCode), message_(std::move(Message)), native_(NativeError) {}
  uint16_t ErrorCode() const { return code_; }
  uint8_t Category() const { return static_cast<uint8_t>(code_ >> 8); }
  uint8_t SubCode() const { return static_cast<uint8_t>(code_ & 0xFF); }
  const std::string& Message() const { return message_; }
  int NativeError() const { return native_; }

 private:
  uint16_t code_;
  std::string message_;
  int native_;
};

// An error of the engine: its error stack, entry 0 being the error itself.
// Message holds the entries' messages, one per line.
class EDBEngineError : public EDatabaseError {
 public:
  EDBEngineError(uint16_t ErrorCode, const std::string& Message);
  explicit EDBEngineError(std::vector<TDBError> Errors);
  int ErrorCount() const { return static_cast<int>(errors_.size()); }
  // Raises EListError for an index outside 0 .. ErrorCount - 1.
  const TDBError& Errors(int Index) const;

 private:
  std::vector<TDBError> errors_;
};

class TDatabase;

// The session: the engine's configuration and the named databases.
class TSession : public TObject {
 public:
  constexpr TSession() = default;
  ~TSession() override;
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  std::string SessionName() const { return "Default"; }
  // Started: the alias configuration has been read.
  bool Active() const;
  // Reads the alias configuration ("loads the engine"); raises EDBEngineError
  // when the file is missing, unreadable or malformed. Nothing when active.
  void Open();
  // Disconnects every database and forgets the configuration; the next
  // Open reads the file again.
  void Close();

  // The alias's parameters as NAME=VALUE lines, in the file's order; starts
  // the session. An unknown alias raises EDBEngineError.
  void GetAliasParams(const std::string& AliasName, TStrings* List);
  bool IsAlias(const std::string& Name);

  // The database of that DatabaseName (case-insensitive), connected or not; nullptr when none.
  TDatabase* FindDatabase(const std::string& DatabaseName) const;
  int DatabaseCount() const;
  TDatabase* Databases(int Index) const;

  // The configuration file the session reads (environment first).
  static std::string ConfigFileName();

 private:
  friend class TDatabase;
  struct Impl;
  Impl& State();
  Impl* impl_ = nullptr;  // made at first use, so that the default session needs no start-up code
};

// The default session, named "Default".
extern TSession* const Session;

// A named database on an alias, known to its session by its DatabaseName.
// Owned by the session given as owner, which frees it at its end; without
// an owner it belongs to the default session and is freed by its creator.
class TDatabase : public TObject {
 public:
  explicit TDatabase(TSession* Owner = nullptr);
  ~TDatabase() override;
  TDatabase(const TDatabase&) = delete;
  TDatabase& operator=(const TDatabase&) = delete;

  TSession* Owner() const { return owner_; }
  const std::string& AliasName() const { return alias_; }
  void SetAliasName(const std::string& Value);
  const std::string& DatabaseName() const { return name_; }
  void SetDatabaseName(const std::string& Value);
  bool Connected() const { return connected_; }
  // Connecting starts the session (the first connection loads the engine)
  // and raises EDBEngineError when the configuration or the alias is missing.
  void SetConnected(bool Value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  // The directory of the database: its alias's PATH, while connected.
  const std::string& Directory() const { return directory_; }

 private:
  TSession* owner_;
  TSession* session_;
  std::string alias_;
  std::string name_;
  std::string directory_;
  bool connected_ = false;
};

enum TTableType { ttDefault, ttParadox, ttDBase, ttASCII };
enum TLockType { ltReadLock, ltWriteLock };

// The engine cursor of an open table.
struct TDBCursor;
using HDBICur = TDBCursor*;
using DBIResult = uint16_t;  // 0: success, else an engine code
inline constexpr DBIResult DBIERR_NONE = 0;

// The current record's sequence number in table order (1-based), and
// moving the cursor to one; the dataset shows the move after Resync.
DBIResult DbiGetSeqNo(HDBICur hCursor, int32_t& SeqNo);
DBIResult DbiSetToSeqNo(HDBICur hCursor, int32_t SeqNo);
// Keyed tables: the bytes of the record after the current one, the cursor
// staying where it is (kNoCurrentRecord at the last); and moving the cursor
// to the record that followed its own before a post changed that one's key:
// the next record when the post left its record in place, else the first
// record whose key is not below FOLLOWER's (kNoCurrentRecord when none is).
DBIResult DbiGetNextRecordBytes(HDBICur hCursor, std::vector<uint8_t>& Record);
DBIResult DbiSetToFollower(HDBICur hCursor, const std::vector<uint8_t>& Follower);

// Before the program waits for its user (a question box, a wait window):
// each walk alone of its tables (TTable::WalkAlone) lets go of its table, so
// that another user's open need not wait for the answer, and goes on as a
// walk beside others; one whose changes wait for its end keeps its table to
// that end (paradox::Table::HandOverWalksAlone).
void HandOverWalksAlone();

// A Paradox table: DatabaseName is a directory, the DatabaseName of a
// TDatabase or an alias; TableName without extension names NAME.DB there.
// Opening is shared unless Exclusive; it starts on the first record in
// primary-key order.
class TTable : public TDataSet {
  DC_CLASS(TTable, TDataSet)

 public:
  explicit TTable(TObject* Owner = nullptr);
  ~TTable() override;

  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& Value);
  const std::string& TableName() const { return tableName_; }
  void SetTableName(const std::string& Value);
  TTableType TableType() const { return tableType_; }
  void SetTableType(TTableType Value);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool Value);
  // The index that orders the records: "" for the primary index (the only
  // order the engine offers).
  const std::string& IndexName() const { return indexName_; }
  void SetIndexName(const std::string& Value);
  TIndexDefs* IndexDefs() const { return indexDefs_.get(); }
  // For a walk from First to the end that changes records as it goes (a
  // conversion's repairs): while this program is the table's only user, the
  // posts are written back a window of blocks at a time instead of one by
  // one (the engine's walk alone: paradox::Table::BeginSoleWalk says when
  // others see them); while others have it open too, or once one opens it,
  // each edit locks its record and each post is written at once, as without
  // it. Off unless set.
  bool WalkAlone() const { return walkAlone_; }
  void SetWalkAlone(bool Value) { walkAlone_ = Value; }

  // The engine cursor; nullptr while closed.
  HDBICur Handle() const { return handle_.get(); }
  // The path of the table's .DB file, as the open would use it.
  std::string TableFileName() const;

  int RecordCount() override;
  // Moves to the record whose primary key equals the values (one per key
  // field, in key order); False and no move when there is none.
  bool FindKey(const std::vector<TVarRec>& KeyValues);
  // Moves to the record on which Table stands (the same table); raises
  // "Source and destination tables are incompatible" otherwise.
  void GotoCurrent(TTable* Table);
  void LockTable(TLockType LockType);
  void UnlockTable(TLockType LockType);
  // Creates the table from FieldDefs and IndexDefs (the primary index on the
  // leading fields), replacing a table of that name. The table must be closed.
  void CreateTable();
  // Deletes the closed table with every companion file.
  void DeleteTable();

 protected:
  // Obtains the engine cursor for the open; nullptr when none was obtained.
  virtual HDBICur CreateHandle();

  void InternalOpen() override;
  void InternalClose() override;
  const std::vector<paradox::FieldDef>& EngineFields() const override;
  int EngineRecordSize() const override;
  bool InternalReadOnly() const override;
  // A table the engine opened for reading only, because its file cannot be
  // opened for writing, names the file below the class library's text.
  [[noreturn]] void ReadOnlyError() const override;
  bool InternalFirst() override;
  bool InternalNext() override;
  const uint8_t* CurrentData() const override;
  void InternalEdit(uint8_t* Buffer) override;
  void InternalPostEdit(const uint8_t* Before, const uint8_t* After) override;
  void InternalPostInsert(const uint8_t* Record) override;
  void InternalReleaseEdit() override;
  bool InternalRefresh() override;
  std::string GetText(int FieldIndex, const uint8_t* Record) const override;
  void SetText(int FieldIndex, uint8_t* Record, std::string_view Utf8) const override;
  std::string GetBlob(int FieldIndex, const uint8_t* Record) const override;
  std::string GetMemo(int FieldIndex, const uint8_t* Record) const override;

 private:
  friend class TIndexDefs;
  std::string ResolveDirectory() const;
  std::string databaseName_;
  std::string tableName_;
  std::string indexName_;
  TTableType tableType_ = ttDefault;
  bool exclusive_ = false;
  bool walkAlone_ = false;
  std::unique_ptr<TIndexDefs> indexDefs_;
  std::unique_ptr<TDBCursor> handle_;
};
