#pragma once
// Locks between processes on a table: open-file-description byte-range locks
// far beyond the end of the .DB file, so they never touch data and vanish
// with the process that holds them. Each lock kind owns a range of one byte
// per process id; a holder locks the byte of its own process id, and a
// conflicting process learns from the lock it meets who holds it. Taking a
// lock is: lock the own byte, then look for conflicting bytes of others.
//
// Record locks are taken in one call instead: the holder locks the bytes
// from its record's region start up to its own process id's byte (length =
// process id + 1). Every holder of the record's lock covers the region's
// first byte, so the kernel itself refuses a second holder, and the lock met
// tells who holds it by its length. No probe follows the take.
// Internal to the engine.
#include <cstdint>
#include <string>

namespace paradox::detail {

enum class Region : uint64_t {
  Open = 0,       // shared by every open, exclusive for an exclusive open
  ReadLock = 1,   // table read lock: nobody else writes
  WriteLock = 2,  // table write lock: only the holder writes
  Writer = 3,     // held while a change is written without a record lock
  Record = 4,     // + the record's lock name (Writer and Record are adjacent)
};

// How record locks name records. A lock must stay bound to its record while
// other users insert records and split blocks, which moves records of keyed
// tables to other slots and blocks:
// - keyed tables: the primary key's bytes, hashed to 36 bits. The key is the
//   record's identity; two keys with one hash meet as if they were one record
//   (a lock conflict, never a lost change).
// - unkeyed tables: the block and slot. Records there never move: inserts
//   append at the end of the last block or in a new last block, and the
//   engine removes no records.
inline constexpr uint64_t kRecordNameBits = 36;
uint64_t KeyLockName(const uint8_t* key, size_t n);
inline uint64_t PositionLockName(uint16_t block, uint16_t slot) {
  return (static_cast<uint64_t>(block) << 16) | slot;
}

// How long the engine waits for the writer mutex (SetMutexWaitLimit).
int MutexWaitLimit();

// A walk alone (Table::BeginSoleWalk) holds a byte of the lease region;
// an open that finds one held takes a byte of the waiting region and waits
// until the walker, at its next window, has written back and let go.
inline constexpr uint64_t kLeaseRegion = static_cast<uint64_t>(Region::Record) + (1ull << kRecordNameBits);
inline constexpr uint64_t kWaitingRegion = kLeaseRegion + 1;

class Locker {
 public:
  Locker(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  // Locks this process's byte of REGION; false when another open of the same
  // process holds it (then *holder names this process).
  bool Take(uint64_t region, bool exclusive, std::string* holder);
  void Release(uint64_t region);
  // Takes the record lock of REGION (see above) in one call; false when
  // another open holds it (then *holder names it).
  bool TakeRecord(uint64_t region, std::string* holder);
  void ReleaseRecord(uint64_t region);
  // Whether another open holds a byte in COUNT regions from FIRST that
  // conflicts with a lock of the given kind (exclusive: any lock); names it.
  bool Probe(uint64_t first, uint64_t count, bool exclusive, std::string* holder) const;
  // The writer mutex: a lock of one byte below the lock ranges, held
  // exclusively by a writer for the whole of a change of the file's records
  // or headers, and shared by a reader for each read of blocks or header, so
  // that no read sees a change half made. Waits at most MutexWaitLimit() and
  // returns false when it could not be had.
  bool LockMutex(bool shared = false);
  void UnlockMutex();

  static uint64_t RegionOf(Region r) { return static_cast<uint64_t>(r); }
  // The region of the record lock of that name (KeyLockName, PositionLockName).
  static uint64_t RecordRegion(uint64_t name) { return static_cast<uint64_t>(Region::Record) + name; }
  static constexpr uint64_t kRecordRegions = 1ull << kRecordNameBits;

 private:
  int fd_;
  std::string path_;
};

// "user@host (program, pid N)" for a process of this machine.
std::string DescribeProcess(long pid);

}  // namespace paradox::detail
