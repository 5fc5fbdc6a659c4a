#pragma once
// Locks between processes on a table: open-file-description byte-range locks
// far beyond the end of the .DB file, so they never touch data and vanish
// with the process that holds them. Each lock kind owns a range of one byte
// per process id; a holder keeps the byte of its own process id, so that a
// conflicting process can tell who holds the lock. Internal to the engine.
#include <cstdint>
#include <string>

namespace paradox::detail {

enum class Region : uint64_t {
  Open = 0,       // shared by every open, exclusive for an exclusive open
  ReadLock = 1,   // table read lock: nobody else writes
  WriteLock = 2,  // table write lock: only the holder writes
  Writer = 3,     // held while a record is locked or a change is written
  Record = 8,     // + block<<16 | slot
};

class Locker {
 public:
  Locker(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  // Non-blocking; false with *holder set on a conflict.
  bool TryExclusive(uint64_t region, std::string* holder);
  bool TryShared(uint64_t region, std::string* holder);
  void Release(uint64_t region);
  // Whether another description holds any lock of REGION that conflicts with
  // a lock of the given kind; names the holder.
  bool OthersHold(uint64_t region, bool exclusive, std::string* holder) const;
  // A short blocking exclusive lock serialising changes of the file's structure.
  void LockMutex();
  void UnlockMutex();

  static uint64_t RegionOf(Region r) { return static_cast<uint64_t>(r); }
  static uint64_t RecordRegion(uint16_t block, uint16_t slot) {
    return static_cast<uint64_t>(Region::Record) + ((static_cast<uint64_t>(block) << 16) | slot);
  }

 private:
  int fd_;
  std::string path_;
};

// "user@host (program, pid N)" for a process of this machine.
std::string DescribeProcess(long pid);

}  // namespace paradox::detail
