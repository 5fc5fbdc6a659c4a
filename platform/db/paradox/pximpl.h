#pragma once
// State of an open table shared by the engine's read, write and create
// units. Internal to the engine.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/paradox/pxheader.h"
#include "platform/db/paradox/pxlock.h"
#include "platform/db/paradox/pxtable.h"

namespace paradox {

struct Table::Impl {
  std::unique_ptr<detail::Locker> locker;
  bool readLock = false, writeLock = false;
  std::map<uint64_t, int> recordLocks;  // region -> 1
  int writerHolds = 0;                  // reasons the writer lock is held
  int mbFd = -1;                        // blob file, opened on first use
  std::vector<IndexDesc> indexes;       // read at open
  uint8_t changeCount = 0;              // header byte 0x2D
  std::vector<uint8_t> scratch;         // a record read back before a write
};

namespace detail {

// Holds the mutex that orders the writers' changes of the files.
class MutexGuard {
 public:
  explicit MutexGuard(Locker& l) : l_(l) { l_.LockMutex(); }
  ~MutexGuard() { l_.UnlockMutex(); }

 private:
  Locker& l_;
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

// Holds the writer lock for the life of the guard (record locks hold it too).
class WriterGuard {
 public:
  WriterGuard(Table::Impl& impl, const std::string& path);
  ~WriterGuard();

 private:
  Table::Impl& impl_;
};

void AcquireWriter(Table::Impl& impl, const std::string& path);
bool TableLockedByOthers(const Locker& l, std::string* holder);
void ReleaseWriter(Table::Impl& impl);

[[noreturn]] void ThrowLockConflict(uint16_t code, const std::string& what, const std::string& path,
                                    const std::string& holder);

// File names: the path with another extension, matching the case of the
// file that exists (".PX", ".px" ...); the upper-case form when none exists.
std::string SiblingPath(const std::string& dbPath, const std::string& ext);
// PATH itself when it exists, else a file of the same directory whose name
// differs only in letter case (tables copied from DOS), else PATH.
std::string ResolveCase(const std::string& path);

}  // namespace detail
}  // namespace paradox
