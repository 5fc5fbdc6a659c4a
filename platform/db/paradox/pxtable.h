#pragma once
// The Paradox storage engine: tables (.DB) with their primary index (.PX),
// secondary indexes (.Xnn/.Ynn, .XGn/.YGn) and blob file (.MB).
//
// Reading walks the data-block chain a window of blocks (64 KiB) at a time.
// Writing changes records in place (only the bytes of changed fields, one
// positioned write), moves records whose key changes, inserts records in key
// order, keeping the .PX and the maintained secondary indexes in step, and
// creates and deletes tables. Locks between processes are kernel byte-range
// locks, so a crashed holder releases them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/paradox/pxcodepage.h"
#include "platform/db/paradox/pxerror.h"
#include "platform/db/paradox/pxfield.h"

namespace paradox {

namespace detail {
struct ChainFile;
class IndexTree;
class SecondaryEditor;
struct RecordChange;
struct IndexRow;
struct PxLeaf;
struct UpkeepNote;
class WriteSet;
}  // namespace detail

struct TableInfo {
  int VersionId = 0;        // header byte 0x39: 3, 4, 5..9, 0x0A..0x0C
  std::string Version;      // "3.0", "3.5", "4.x", "5.x", "7"
  int FileType = 0;         // 0 keyed, 2 unkeyed
  bool Keyed = false;
  uint32_t RecordCount = 0;
  int RecordSize = 0;
  int HeaderSize = 0;
  int BlockSize = 0;        // bytes
  int KeyFields = 0;        // leading fields that form the primary key
  int CodePage = 0;         // as stated by the table, 0 when it states none
  int SortOrder = 0;        // language-driver id (0x29)
  std::string SortOrderName;  // driver name, 4.x and later
  std::string TableName;    // name stored in the header
  uint32_t AutoInc = 0;     // last autoincrement value issued
  uint16_t UsedBlocks = 0, FileBlocks = 0, FirstBlock = 0, LastBlock = 0, FirstFreeBlock = 0;
  std::vector<FieldDef> Fields;

  // Field number (0-based) by name, case-insensitive; -1 when none.
  int FieldIndex(std::string_view name) const;
};

// Description of one index of a table, read from the index files.
struct IndexDesc {
  std::string Name;          // "" for the primary index; the file's extension or name otherwise
  std::string File;          // path of the .PX / .Xnn / .XGn
  bool Primary = false;
  bool Maintained = false;   // secondary indexes kept up to date on writes
  bool CaseInsensitive = false;
  bool Descending = false;
  std::vector<int> Fields;   // 0-based table field numbers, in key order
};

// Where a record sits: data block, slot in that block, and its ordinal in
// table order (1-based, 0 when not known).
struct RecordPos {
  uint16_t Block = 0;
  uint16_t Slot = 0;
  uint32_t SeqNo = 0;
  bool operator==(const RecordPos& o) const { return Block == o.Block && Slot == o.Slot; }
};

enum class LockKind { Read, Write };

struct FieldSpec {
  std::string Name;
  char Type = 'A';  // type letter
  int Size = 0;     // Alpha/Bytes/blob length, BCD decimals; 0 for fixed-size types
};

struct CreateOptions {
  int KeyFields = 0;
  int VersionId = 0;   // 0: the lowest of 4.x/5.x/7 that holds the fields (7 when asked "7")
  int CodePage = 1252;
  int BlockSize = 2048;  // 1024 .. 32768, a multiple of 1024 (16384 at most for 3.x)
  std::string SortOrderName;  // "" : "ascii", whatever the code page
  bool Overwrite = false;
};

class Table;

// A walk over a table's records in table order (data-block chain order,
// which is primary-key order for keyed tables). Reads a window of blocks at
// a time, each read under the writer mutex held shared while others may
// write, so every record it shows was whole in the file at one moment. A
// walk that others' changes overtake meanwhile can show a moved record twice
// or not at all; that is no damage (only a chain that disagrees with its
// header under the mutex raises kFileCorrupt). A block the walk comes to
// that has left the chain since its predecessor was read (emptied, or linked
// elsewhere) is not followed: the walk finds its place again, by key after
// the last record it showed (keyed tables, whose records move) or at its
// own record read again (unkeyed ones, whose records stay), and goes on to
// the end; so does a step back from a block others split meanwhile.
class Cursor {
 public:
  explicit Cursor(Table& table);
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  bool First();   // false when the table is empty (then Eof)
  bool Next();    // false when it moved past the last record (then Eof)
  bool Last();
  bool Prior();   // false when it moved before the first record (then Bof)
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  bool HasRecord() const { return !eof_ && !bof_ && count_ > 0; }

  // The current record's bytes (Info().RecordSize of them); valid until the cursor moves.
  const uint8_t* Data() const;
  RecordPos Pos() const;
  // Moves to a record found earlier. false (and Eof) when the block no longer
  // holds a record at that slot.
  bool GoTo(const RecordPos& pos);
  // Moves to the n-th record in table order (1-based).
  bool GoToSeqNo(uint32_t n);
  // Re-reads the current block from disk (after writes by others).
  void Reload();
  // The bytes of the record after the current one, the cursor staying where
  // it is; false when the current one is the last.
  bool PeekNext(std::vector<uint8_t>* rec);
  // Keyed tables: moves to the first record whose key is not below KEY's (a
  // record's bytes); false (and Eof) when there is none.
  bool Seek(const uint8_t* key);
  // Puts REC in place of the record at POS in the block the cursor holds,
  // after this program wrote it there; false when the cursor is elsewhere.
  bool Patch(const RecordPos& pos, const uint8_t* rec);
  // In a walk alone (Table::BeginSoleWalk): changes the record at POS, which
  // the cursor holds and which equals BEFORE, to AFTER in the cursor's
  // window; the window is written back when the cursor leaves it. A change
  // of an indexed field leaves the indexes' upkeep to the walk's end, a
  // change of a key waits whole for it (pxdefer.cpp). False, and nothing
  // changed, when the cursor does not walk alone, does not hold POS, a blob
  // changes, or the change cannot wait (it is placed by a sort order other
  // than byte order): UpdateRecord is the way then. A key that another record
  // keeps, or takes in a change that waits, raises kKeyViolation.
  bool PostInWindow(const RecordPos& pos, const uint8_t* before, const uint8_t* after);
  // Writes back the changes kept in the window.
  void WriteBack();

 private:
  friend class Table;
  int BlockCount(uint16_t block, size_t got) const;  // records of the block at blk_, checked
  // FRESH: read the block from disk even when the window holds it.
  void LoadBlock(uint16_t block, uint32_t firstSeq, bool fresh = false);
  void Invalidate() {
    WriteBack();
    winCount_ = 0;
  }
  // Starts afresh from the chain's first block (FROMFIRST) or its last, with
  // what others committed since: no window, no position. Returns that block,
  // 0 when the table is empty (the cursor then stands at both ends).
  uint16_t Restart(bool fromFirst);
  // Seek(KEY) in the middle of a walk, finding its place again: the blocks
  // it reads count toward the walk's bound on blocks, so a damaged chain that
  // sends the walk back again and again is caught as a loop.
  bool SeekOnTheWay(const uint8_t* key);
  // After the table was written anew in key order: Seek(KEY), the record
  // found shown by the next Next() unless it has that very key.
  void Resume(const std::vector<uint8_t>& key);
  // Puts the posts waiting for the walk's end (key changes) of blocks FROM
  // to TO (not included) into the window, which was read from the file.
  void ShowWaitingPosts(uint16_t from, uint32_t to);
  // The forward link of block N as the file has it now.
  uint16_t LinkOnDisk(uint16_t n);
  // Whether the window holds block N.
  bool InWindow(uint16_t n) const;
  // PeekNext where others changed the chain after the current block: the
  // first record whose key is above the current one's, read afresh.
  bool FollowerByKey(std::vector<uint8_t>* rec);
  // In a walk alone: hands the table over to an opener that waits for it
  // (pxwalk.cpp). NOW: look at once; else at most once in a while, by the
  // coarse clock, so that a look costs the walk next to nothing.
  void LookForOpener(bool now);
  int64_t nextLook_ = 0;  // when LookForOpener looks next, in coarse-clock ms
  std::vector<uint8_t> shown_;  // Next(): the last record shown before a move to another block
  bool stay_ = false;  // Next() shows the record the cursor stands on
  size_t dirtyFrom_ = 0, dirtyTo_ = 0;  // window bytes changed and not yet written
  Table& table_;
  // Blocks are read a window at a time (a few blocks that follow each other
  // in the file); blk_ points at the current block inside it.
  std::vector<uint8_t> window_;
  uint16_t winFirst_ = 0;
  int winCount_ = 0;
  size_t winBytes_ = 0;
  const uint8_t* blk_ = nullptr;
  uint16_t block_ = 0;
  int count_ = 0;
  int slot_ = 0;
  uint32_t firstSeq_ = 0;  // SeqNo of slot 0 of the block
  uint32_t steps_ = 0;     // blocks visited since First/Last, to catch loops
  bool countKnown_ = false;  // whether SeqNo counting started at the first record
  bool eof_ = true;
  bool bof_ = true;
};

class Table {
 public:
  // Opens PATH (the .DB file). Shared opens meet exclusive ones with a lock
  // conflict. A table that cannot be written is opened for reading only.
  static std::unique_ptr<Table> Open(const std::string& path, bool exclusive = false);
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const std::string& Path() const { return path_; }
  const TableInfo& Info() const { return info_; }
  bool ReadOnly() const { return readOnly_; }
  const CodePage& Codec() const { return *codec_; }
  // Takes in what other users changed in the header (record and block
  // counts): one read of its fixed part, parsed again only when it changed.
  void Refresh();

  // ---- walks alone ----
  // A walk that changes records as it goes (a conversion's repairs) may run
  // at the pace of the disk while this process is the table's only user:
  // BeginSoleWalk takes a lease that other processes' opens wait for, and
  // C then keeps the changes posted with PostInWindow in its window. The
  // rule that makes them visible to others: the window is written back when
  // the cursor leaves it or moves other than forward, at Refresh, FindKey,
  // every table lock operation and every change made through the table, at
  // EndSoleWalk and at close; and an open by another process waits (250 ms
  // at most, or the mutex wait limit when that is shorter) until the walker
  // has written back and let go of the lease, which it does at its next
  // window or at its next step once a few milliseconds have passed, and
  // before the program waits for its user (HandOverWalksAlone). From then
  // on the walk's edits take the way of every edit (LockRecord,
  // UpdateRecord). While changes wait for the walk's end it keeps the table
  // to that end. False when another process has the table open (then
  // nothing changes).
  bool BeginSoleWalk(Cursor& c);
  // Writes back, writes what waited for the walk's end, and lets go of the
  // lease; record locks kept in our books meanwhile become real ones first
  // (one that cannot be had raises the lock conflict and is no longer ours).
  // True when the table was written anew in key order (the walker's places
  // are gone).
  bool EndSoleWalk();
  bool SoleWalkBy(const Cursor& c) const;
  // Before this process waits for its user (a question box, a wait window):
  // each of its walks alone writes back and lets go of its table, so that
  // another user's open need not wait for the answer; the walk goes on beside
  // others. A walk whose changes wait for its end keeps its table to that end.
  static void HandOverWalksAlone();

  // ---- values of one record (rec = a record's bytes) ----
  // Alpha as UTF-8; other types as text the way a grid would show them.
  std::string GetString(const uint8_t* rec, int field) const;
  // Alpha from UTF-8; raises EngineError when it does not fit or the code page lacks a character.
  void SetString(uint8_t* rec, int field, std::string_view utf8) const;
  // Whole blob bytes (leader or .MB); memo text as UTF-8 with MemoText.
  std::string ReadBlob(const uint8_t* rec, int field) const;
  std::string MemoText(const uint8_t* rec, int field) const;

  // ---- locks (conflicts raise EngineError of category 0x28, naming the holder after "User:") ----
  // Table locks count: every LockTable needs an UnlockTable; one too many
  // raises kNotLocked.
  void LockTable(LockKind kind);
  void UnlockTable(LockKind kind);
  bool TableLocked(LockKind kind) const;
  // A record lock names the record by its primary key in keyed tables (the
  // key of REC, else of the record now at POS) and by its place in unkeyed
  // ones, so it stays with its record while others insert (pxlock.h).
  void LockRecord(const RecordPos& pos, const uint8_t* rec = nullptr);
  void UnlockRecord(const RecordPos& pos, const uint8_t* rec = nullptr);
  void UnlockAllRecords();

  // ---- writes ----
  // Writes the fields that differ between BEFORE (the record as read) and
  // AFTER, in one positioned write, and writes anew every maintained
  // secondary index that covers a changed field. A changed primary key moves
  // the record to its place in key order (a key that exists already:
  // kKeyViolation, nothing written). A keyed record that others' inserts
  // moved from POS is found by its key. Returns where the record is now.
  // Fails with kRecordNotFound when the record on disk no longer equals
  // BEFORE, and before writing anything when a changed field is a blob or the
  // order of a changed key under the table's sort order is not known here.
  RecordPos UpdateRecord(const RecordPos& pos, const uint8_t* before, const uint8_t* after);
  // Inserts a record: keyed tables in key order (duplicate key: kKeyViolation,
  // nothing written), unkeyed tables at the end. A blank autoincrement field
  // gets the next value. Returns where it went.
  RecordPos InsertRecord(const uint8_t* rec);
  // Finds the record whose primary key equals the key fields of KEYREC.
  std::optional<RecordPos> FindKey(const uint8_t* keyRec);
  // Compares the primary keys of two records as the table orders them.
  int CompareKeys(const uint8_t* a, const uint8_t* b) const;

  std::vector<IndexDesc> Indexes() const;

  struct Impl;  // engine internals

 private:
  friend class Cursor;
  Table() = default;
  void ReadHeader();
  // Key edits and indexed edits (pxupkeep.cpp), as CHANGE says.
  RecordPos UpdateKeyOrIndexed(const RecordPos& pos, const uint8_t* before, const uint8_t* after,
                               const detail::RecordChange& change);
  // The .DB as a chain file in key order with the .PX as its tree (HEAD: the
  // header image its changes write; WRITE: a change that writes the .PX anew
  // when it is stale or missing).
  detail::ChainFile DataChain(std::unique_ptr<detail::IndexTree>* tree, uint8_t* head, bool write);
  // The path of the .PX (found once: its letter case follows the file's).
  const std::string& PxPath();
  // Editors of the maintained secondary indexes at positions WHICH of the index list.
  std::vector<std::unique_ptr<detail::SecondaryEditor>> SecondaryEditors(const std::vector<size_t>& which);
  void CheckPrimaryPlace(const uint8_t* rec, const uint8_t* skipKey);
  // Raises kNotSupported, naming the index and why, when one of WHICH was
  // left behind the table by a change that did not end and still cannot be
  // written anew (it is tried again first).
  void RefuseIndexesBehind(const std::vector<size_t>& which);
  // Writes a change whose writes were captured: the marker with them first,
  // then the files; the indexes ANEW (found lacking a row) written anew from
  // the table; the marker goes, or keeps naming the indexes left behind.
  void CommitChange(const detail::WriteSet& writes, const std::vector<size_t>& anew);
  // What a change made with its writes captured alters in this open's view
  // of the table (the header as last read, its block facts): held before it
  // and put back when it is refused, nothing having been written. The field
  // list stays as it is (callers hold references into it).
  struct HeldFacts {
    uint32_t records = 0, autoInc = 0;
    uint16_t used = 0, fileBlocks = 0, first = 0, last = 0, firstFree = 0;
    uint8_t head[0x58] = {};
    bool midChange = false;
  };
  HeldFacts HoldFacts() const;
  void PutBack(const HeldFacts& facts);
  // What the marker keeps naming between changes: the indexes left behind,
  // and those whose upkeep waits for a walk alone's end.
  detail::UpkeepNote StandingNote() const;
  // The .PX anew from the chain, or from LEAVES (the blocks of a table written anew).
  void RewritePrimaryIndex();
  void WritePrimaryIndexOf(const std::vector<detail::PxLeaf>& leaves);
  // Writes the maintained secondary indexes at positions WHICH anew from the
  // table (from ROWS); one whose order is not certain here, or whose file
  // does not fit, is left behind, named in impl_->left with why.
  void RewriteSecondaries(const std::vector<size_t>& which);
  void WriteSecondariesFrom(const std::vector<detail::IndexRow>& rows, const std::vector<size_t>& which);
  // At the open: what a change of this engine cut off left (its marker) is
  // finished, under the writer lock and mutex, when this open may write;
  // else, and when another user's change holds the table, it is left for the
  // next writer, and look-ups go by the chain meanwhile.
  void RecoverLeftChanges();
  // Finishes what a change cut off left (under the writer lock and mutex):
  // a walk's journal copied into the table, or a change's marked writes
  // written again; the counts and the .PX from the chain where the marker
  // says so; the maintained indexes it names written anew. A damaged marker
  // raises kFileCorrupt with every file as it was.
  void FinishLeftChanges();
  uint64_t RecordLockRegion(const RecordPos& pos, const uint8_t* rec);
  // Makes the record locks kept in our books kernel locks (AGAIN: a lock met
  // is waited out); one that cannot be had leaves our books, and the first
  // such failure is returned.
  std::optional<EngineError> TakeBookedRecordLocks(bool again);
  // A walk alone's post that waits for the walk's end (pxdefer.cpp): No (the
  // post takes the way of every edit), Indexes (its bytes go into the window,
  // the indexes it reaches are written anew at the end) or Move (a key
  // change, written at the end with the table anew in key order). Refusals
  // come before anything is kept.
  enum class WaitKind { No, Indexes, Move };
  WaitKind DeferToWalkEnd(const RecordPos& pos, const uint8_t* before, const uint8_t* after,
                          const detail::RecordChange& change);
  bool ApplyWaiting();
  void RewriteInKeyOrder();
  void CopyImage(const std::vector<uint8_t>& image);
  // Writes back a walk alone's window. What waits for the walk's end is
  // written first when it matters to what comes: key changes (to anything),
  // the indexes' upkeep (to a change: INDEXES); that ends the walk alone, and
  // the walker goes on from its place in key order. END: the walk ends in any
  // case.
  enum class Settle { Keys, Indexes, End };
  void SettleWalk(Settle what = Settle::Keys);
  // Ends the walks alone of this process over the file open as FD (another
  // open of it in this process could not wait for them).
  static void EndWalksAloneOf(int fd);
  // What is wrong with the block chain as the file has it now (read under the
  // writer mutex): a loop, a block outside the file, another last block or
  // another record count than the header's; "" when nothing is, or a change
  // is under way or was cut off.
  std::string ChainDamage();
  // The records and the last block of the chain as the file has it (read
  // by the caller's guard); what is wrong with it when it cannot be walked.
  std::string ChainFacts(uint32_t* records, uint16_t* last);
  // Counts the block chain again after a change that was cut off (under the
  // writer mutex) and mends the back links it left stale.
  void RecoverInterruptedChange();
  std::string path_;
  TableInfo info_;
  bool readOnly_ = false;
  bool exclusive_ = false;
  int fd_ = -1;
  uint64_t fileSize_ = 0;
  std::unique_ptr<CodePage> codec_;
  std::unique_ptr<Impl> impl_;
};

// Reads the header of a table without opening it for records: what
// `dump --info` shows. Raises EngineError like Open.
TableInfo ReadTableInfo(const std::string& path);
// Raises the lock conflict kTableBusy, naming the holder, when another user
// has the table open exclusively.
void CheckNotHeldExclusively(const std::string& path);
// Index descriptions of a closed table (primary index first).
std::vector<IndexDesc> ReadIndexDescs(const std::string& path);
// The same, for a table whose INFO was just read by ReadTableInfo.
std::vector<IndexDesc> ReadIndexDescs(const std::string& path, const TableInfo& info);

// How long a change waits for another user's change of the same table to
// end before it fails with a lock conflict naming a writer (a holder that
// froze). 5000 ms unless set.
void SetMutexWaitLimit(int milliseconds);

// For tests of interrupted changes: HOOK runs before each write the engine
// makes to a table's files (nullptr: none).
void SetWriteHook(void (*hook)());

// Creates an empty table (and its .PX when keyed). Raises kTableExists when
// the file exists and Overwrite is not set.
void CreateTable(const std::string& path, const std::vector<FieldSpec>& fields,
                 const CreateOptions& options);
// Deletes a closed table with every file that belongs to it (.DB, .PX,
// .Xnn/.Ynn, .XGn/.YGn, .MB, .VAL, .TV, .FAM ...).
void DeleteTable(const std::string& path);
// The companion files of a table that exist on disk, the .DB included.
std::vector<std::string> TableFiles(const std::string& path);

// Writes a whole new table in one pass: records given in key order (keyed
// tables) go straight into full blocks, and the .PX is written at the end.
// Faster than InsertRecord for building large tables.
class TableBuilder {
 public:
  TableBuilder(const std::string& path, const std::vector<FieldSpec>& fields,
               const CreateOptions& options);
  ~TableBuilder();
  const TableInfo& Info() const { return info_; }
  const CodePage& Codec() const { return *codec_; }
  // A zeroed record buffer to fill with the Set* codecs.
  std::vector<uint8_t> NewRecord() const { return std::vector<uint8_t>(info_.RecordSize, 0); }
  void SetString(uint8_t* rec, int field, std::string_view utf8) const;
  // Stores BYTES as the value of blob field FIELD: in the record when it fits
  // its leader (memos), else in the table's .MB file.
  void SetBlob(uint8_t* rec, int field, std::string_view bytes);
  // Appends a record; keyed tables require strictly ascending keys.
  void Add(const uint8_t* rec);
  // Writes the last block, the header and the .PX; nothing is usable before.
  void Finish();

 private:
  struct Impl;
  std::string path_;
  TableInfo info_;
  std::unique_ptr<CodePage> codec_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace paradox
