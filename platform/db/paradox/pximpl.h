#pragma once
// State of an open table shared by the engine's read, write and create
// units. Internal to the engine.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/filecase.h"
#include "platform/db/paradox/pxheader.h"
#include "platform/db/paradox/pxkeyorder.h"
#include "platform/db/paradox/pxlock.h"
#include "platform/db/paradox/pxmarker.h"
#include "platform/db/paradox/pxtable.h"

namespace paradox {

namespace detail {
class IndexTree;

// One data block read for a change: control words and the live records.
struct RawBlock {
  uint16_t number = 0, next = 0, prev = 0;
  int count = 0;
  std::vector<uint8_t> bytes;  // the whole block
  uint8_t* Rec(int i, int rs) { return bytes.data() + 6 + static_cast<size_t>(i) * rs; }
};
}  // namespace detail

struct Table::Impl {
  std::unique_ptr<detail::Locker> locker;
  // Table locks: LockTable counts, UnlockTable counts down; the kernel lock
  // is taken at the first and let go at the last.
  int readLocks = 0, writeLocks = 0;
  bool readLock() const { return readLocks > 0; }
  bool writeLock() const { return writeLocks > 0; }
  // Record locks by region -> 1 when the kernel lock is held, 0 when kept in
  // our books only (while nobody else can have the table open: an exclusive
  // open, a walk alone's lease).
  std::map<uint64_t, int> recordLocks;
  int writerHolds = 0;                  // reasons the writer lock is held
  int mutexDepth = 0;                   // nested holds of the writer mutex
  int readDepth = 0;                    // nested shared holds of it (ReadGuard)
  int mbFd = -1;                        // blob file, opened on first use
  int pxFd = -1;                        // primary index, opened at the first key search or change
  std::vector<IndexDesc> indexes;       // read at open
  uint8_t changeCount = 0;              // header byte 0x2D
  uint8_t head[detail::kFixedHeader] = {};      // the fixed header as last read or written
  bool midChange = false;               // head[detail::kChangeMarker] set
  bool changed = false;                 // this open wrote to the table's files
  Cursor* walker = nullptr;             // the cursor of a walk alone (BeginSoleWalk)
  bool leased = false;                  // the lease of a walk alone is held
  // A walk alone's changes that wait for its end (pxdefer.cpp): posts that
  // change a key, by the record's place, and the secondary indexes' upkeep.
  struct WaitingPost {
    std::vector<uint8_t> before, after;
  };
  std::map<std::pair<uint16_t, uint16_t>, WaitingPost> movedPosts;
  std::map<std::vector<uint8_t>, std::pair<uint16_t, uint16_t>, detail::KeyLess> movedKeys;  // their new keys
  // Maintained secondary indexes (positions in INDEXES) whose upkeep waits:
  // the marker naming them is on disk; they are written anew at the end.
  std::vector<size_t> waitingIndexes;
  std::vector<size_t> writableAtEnd;  // indexes found fit to be written anew at the end, this walk
  bool applying = false;     // what waited is being written
  bool WalkWaits() const { return !movedPosts.empty() || !waitingIndexes.empty(); }
  // The .PX as a walk alone's posts look keys up in it: read once, while
  // nobody changes it (a change through the table drops it).
  std::unique_ptr<detail::IndexTree> walkTree;
  std::map<uint16_t, detail::RawBlock> walkBlocks;  // and the blocks they read
  std::string pxPath;  // the .PX's path, once known
  // What a change cut off left that this open could not finish: the
  // maintained indexes that may be behind the table and cannot be written
  // anew here (named in the marker on disk, with why: a change that needs one
  // is refused); and whether a marker was left unfinished altogether (a
  // read-only open, or another user's change under way), so that look-ups
  // trust no index until a change finishes it.
  std::unique_ptr<detail::MarkerFile> marker;  // the table's .XRB
  detail::UpkeepNote left;
  std::map<std::string, std::string> behindWhy;  // index file name -> why
  bool leftUnfinished = false;
  bool exclusive = false;               // the table is open exclusively
  std::vector<uint8_t> scratch;         // a record read back before a write
  // Nobody else can have the table open: no other process reads or writes it.
  bool Alone() const { return exclusive || leased; }
};

namespace detail {

// Takes the writer mutex (shared: for a read), bounded; a wait that ends
// without it raises the lock conflict naming a writer.
void LockMutexOrThrow(Locker& l, const std::string& path, bool shared = false);
// Takes the kernel lock of record-lock REGION. AGAIN: others back off from
// it (we hold the table to ourselves), so a lock met is waited out, at most
// the mutex wait limit. A lock that cannot be had raises the record-lock
// conflict naming its holder.
void TakeRecordLockOrThrow(Locker& l, uint64_t region, const std::string& path, bool again);

// Holds the writer mutex that orders the writers' changes of the files
// (bounded: LockMutexOrThrow); nested guards of one table share the outer
// one's hold.
class MutexGuard {
 public:
  MutexGuard(Table::Impl& impl, const std::string& path) : impl_(impl) {
    if (impl_.mutexDepth == 0) LockMutexOrThrow(*impl_.locker, path);
    ++impl_.mutexDepth;
  }
  ~MutexGuard() {
    if (--impl_.mutexDepth == 0) impl_.locker->UnlockMutex();
  }

 private:
  Table::Impl& impl_;
};

// Holds the writer mutex shared while blocks or the header are read, so a
// read never sees another user's change half made (a record mixed from two,
// a block's count over its old records). Nothing to hold while nobody else
// can have the table open, while this open holds the mutex itself, or under
// its write lock (no other user's writer or record lock gets past it, so
// only this open changes the files); nested guards share the outer one's hold.
class ReadGuard {
 public:
  ReadGuard(Table::Impl& impl, const std::string& path) : impl_(impl) {
    if (impl_.Alone() || impl_.writeLock() || impl_.mutexDepth > 0) return;
    if (impl_.readDepth == 0) LockMutexOrThrow(*impl_.locker, path, true);
    ++impl_.readDepth;
    held_ = true;
  }
  ~ReadGuard() {
    if (held_ && --impl_.readDepth == 0) impl_.locker->UnlockMutex();
  }
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;

 private:
  Table::Impl& impl_;
  bool held_ = false;
};


// Reads block N of the open table with the checks of the cursor.
RawBlock ReadRaw(int fd, const std::string& path, const TableInfo& t, uint16_t n);
// Walks the block chain from its first block, each block read as ReadRaw
// reads it, and calls VISIT with it; VISIT returns false to stop. A chain
// longer than the file's blocks loops: kFileCorrupt.
void WalkChain(int fd, const std::string& path, const TableInfo& t, const std::function<bool(RawBlock&)>& visit);
// Block N, named by the free list, checked to be free before it is taken:
// not block 1, no records, not in the chain. Returns the free list's next
// block; damage raises kFileCorrupt before anything is written.
uint16_t CheckFreeBlock(int fd, const std::string& path, const TableInfo& t, uint16_t n);

// Holds the writer lock for the life of the guard (record locks hold it too).
class WriterGuard {
 public:
  WriterGuard(Table::Impl& impl, const std::string& path);
  ~WriterGuard();

 private:
  Table::Impl& impl_;
};

void AcquireWriter(Table::Impl& impl, const std::string& path);

bool WritersElsewhere(const Locker& l, std::string* holder);
bool TableLockedByOthers(const Locker& l, std::string* holder);
void ReleaseWriter(Table::Impl& impl);

[[noreturn]] void ThrowLockConflict(uint16_t code, const std::string& what, const std::string& path,
                                    const std::string& holder);

// File names: the path with another extension, matching the case of the
// file that exists (".PX", ".px" ...); the upper-case form when none exists.
std::string SiblingPath(const std::string& dbPath, const std::string& ext);

}  // namespace detail
}  // namespace paradox
