#pragma once
// State of an open table shared by the engine's read, write and create
// units. Internal to the engine.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "platform/base/filecase.h"
#include "platform/db/paradox/pxheader.h"
#include "platform/db/paradox/pxlock.h"
#include "platform/db/paradox/pxtable.h"

namespace paradox {

// A shared walk's hold (pxhold.cpp): the writer mutex and a writer byte kept
// across the walk's posts, let go by a watchdog thread.
struct HoldState {
  std::mutex gate;  // held by whoever reads or changes the fields below or the hold's locks
  std::condition_variable wake;
  std::thread watchdog;
  bool stop = false;
  bool active = false;
  uint32_t epoch = 0;  // counts the holds taken; a window read under hold N is current while N lasts
  bool othersLockRecords = false;  // another open held a record lock when the hold began
  std::chrono::steady_clock::time_point since{}, coolUntil{};
};

struct Table::Impl {
  std::unique_ptr<detail::Locker> locker;
  // Table locks: LockTable counts, UnlockTable counts down; the kernel lock
  // is taken at the first and let go at the last.
  int readLocks = 0, writeLocks = 0;
  bool readLock() const { return readLocks > 0; }
  bool writeLock() const { return writeLocks > 0; }
  std::map<uint64_t, int> recordLocks;  // region -> 1 when the kernel lock is held
  int writerHolds = 0;                  // reasons the writer lock is held
  int mutexDepth = 0;                   // nested holds of the writer mutex
  int mbFd = -1;                        // blob file, opened on first use
  int pxFd = -1;                        // primary index, opened at the first insert
  std::vector<IndexDesc> indexes;       // read at open
  uint8_t changeCount = 0;              // header byte 0x2D
  uint8_t head[detail::kFixedHeader] = {};      // the fixed header as last read or written
  bool midChange = false;               // head[detail::kChangeMarker] set
  bool changed = false;                 // this open wrote to the table's files
  Cursor* walker = nullptr;             // the cursor of a walk alone (BeginSoleWalk)
  bool leased = false;                  // the lease of a walk alone is held
  std::vector<uint8_t> scratch;         // a record read back before a write
  Cursor* sharedWalker = nullptr;       // the cursor of a shared walk (BeginSharedWalk)
  std::unique_ptr<HoldState> hold;      // made by the first shared walk
};

namespace detail {

void LockMutexOrThrow(Locker& l, const std::string& path);
// Makes the record locks kept in our books (during a walk alone, a write
// lock or a shared walk's hold) real kernel locks; a take that fails is
// tried up to TRIES times, a moment apart.
void TakeBookedRecordLocks(Table::Impl& impl, int tries = 1);
// Lets go of a shared walk's hold, if any: every change that takes the
// writer lock or the mutex itself does so first.
void ReleaseHold(Table::Impl& impl);

// Holds the mutex that orders the writers' changes of the files (bounded:
// LockMutexOrThrow); nested guards of one table share the outer one's hold.
class MutexGuard {
 public:
  MutexGuard(Table::Impl& impl, const std::string& path) : impl_(impl) {
    if (impl_.mutexDepth == 0) {
      ReleaseHold(impl_);
      LockMutexOrThrow(*impl_.locker, path);
    }
    ++impl_.mutexDepth;
  }
  ~MutexGuard() {
    if (--impl_.mutexDepth == 0) impl_.locker->UnlockMutex();
  }

 private:
  Table::Impl& impl_;
};

// One data block read for a change: control words and the live records.
struct RawBlock {
  uint16_t number = 0, next = 0, prev = 0;
  int count = 0;
  std::vector<uint8_t> bytes;  // the whole block
  uint8_t* Rec(int i, int rs) { return bytes.data() + 6 + static_cast<size_t>(i) * rs; }
};

// Reads block N of the open table with the checks of the cursor.
RawBlock ReadRaw(int fd, const std::string& path, const TableInfo& t, uint16_t n);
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

// A writer that meets another user's shared-walk hold waits for it to end
// (at most the mutex wait limit), announcing itself in the hold-waiting
// region so that the walker lets go.
class HoldWait {
 public:
  explicit HoldWait(Locker& l) : l_(l), mark_(l) {}
  // After a table-lock conflict: false when it is no hold, or the wait is
  // over; else waits a moment before the caller tries again.
  bool Again();

 private:
  Locker& l_;
  HoldWaitingMark mark_;
  bool waiting_ = false;
  bool unmarkedTry_ = false;
  std::chrono::steady_clock::time_point deadline_{};
};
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
