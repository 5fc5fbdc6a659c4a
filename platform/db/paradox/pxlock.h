#pragma once
// Locks between processes on a table: open-file-description byte-range locks
// far beyond the end of the .DB file, so they never touch data and vanish
// with the process that holds them. Each lock kind owns a range of one byte
// per process id; a holder locks the byte of its own process id, and a
// conflicting process learns from the lock it meets who holds it. Taking a
// lock is: lock the own byte, then look for conflicting bytes of others.
// Internal to the engine.
#include <cstdint>
#include <string>

namespace paradox::detail {

enum class Region : uint64_t {
  Open = 0,       // shared by every open, exclusive for an exclusive open
  ReadLock = 1,   // table read lock: nobody else writes
  WriteLock = 2,  // table write lock: only the holder writes
  Writer = 3,     // held while a change is written without a record lock
  Record = 4,     // + block<<16 | slot: record locks (Writer and Record are adjacent)
};

class Locker {
 public:
  Locker(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  // Locks this process's byte of REGION; false when another open of the same
  // process holds it (then *holder names this process).
  bool Take(uint64_t region, bool exclusive, std::string* holder);
  void Release(uint64_t region);
  // Whether another open holds a byte in COUNT regions from FIRST that
  // conflicts with a lock of the given kind (exclusive: any lock); names it.
  bool Probe(uint64_t first, uint64_t count, bool exclusive, std::string* holder) const;
  // A short blocking exclusive lock serialising changes of the file's records.
  void LockMutex();
  void UnlockMutex();

  static uint64_t RegionOf(Region r) { return static_cast<uint64_t>(r); }
  static uint64_t RecordRegion(uint16_t block, uint16_t slot) {
    return static_cast<uint64_t>(Region::Record) + ((static_cast<uint64_t>(block) << 16) | slot);
  }
  static constexpr uint64_t kRecordRegions = 1ull << 32;

 private:
  int fd_;
  std::string path_;
};

// "user@host (program, pid N)" for a process of this machine.
std::string DescribeProcess(long pid);

}  // namespace paradox::detail
