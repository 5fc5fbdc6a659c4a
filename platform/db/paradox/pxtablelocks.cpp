// Locks of an open table: the lock conflicts and the waits for the writer
// mutex, the writer lock of a change, table locks and record locks (the
// lock ranges themselves: pxlock.h).
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "platform/db/paradox/pximpl.h"

namespace paradox {

using namespace detail;

namespace detail {

void ThrowLockConflict(uint16_t c, const std::string& what, const std::string& path,
                       const std::string& holder) {
  throw EngineError(c, what + "\nTable: " + path + "\nUser: " + holder);
}

// Table locks of others (read or write) exclude every writer.
bool TableLockedByOthers(const Locker& l, std::string* holder) {
  return l.Probe(Locker::RegionOf(Region::ReadLock), 2, true, holder);
}

// Writers of others: changes in progress and record locks.
bool WritersElsewhere(const Locker& l, std::string* holder) {
  return l.Probe(Locker::RegionOf(Region::Writer), 1 + Locker::kRecordRegions, true, holder);
}

void LockMutexOrThrow(Locker& l, const std::string& path, bool shared) {
  if (l.LockMutex(shared)) return;
  std::string holder = "unknown user";
  if (!WritersElsewhere(l, &holder)) l.Probe(Locker::RegionOf(Region::WriteLock), 1, true, &holder);
  ThrowLockConflict(code::kTableLocked,
                    "Table is locked: a change by another user did not end within " +
                        std::to_string(MutexWaitLimit()) + " ms.",
                    path, holder);
}

void TakeRecordLockOrThrow(Locker& l, uint64_t region, const std::string& path, bool again) {
  std::string holder;
  if (l.TakeRecord(region, &holder)) return;
  if (again) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(MutexWaitLimit());
    auto pause = std::chrono::microseconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(pause);
      if (l.TakeRecord(region, &holder)) return;
      pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
  }
  ThrowLockConflict(code::kRecordLocked, "Record locked by another user.", path, holder);
}

void AcquireWriter(Table::Impl& impl, const std::string& path) {
  if (impl.writerHolds++ > 0) return;
  std::string holder;
  const uint64_t writer = Locker::RegionOf(Region::Writer);
  Locker& l = *impl.locker;
  if (!l.Take(writer, false, &holder)) {
    --impl.writerHolds;
    ThrowLockConflict(code::kTableLocked, "Table is locked.", path, holder);
  }
  if (TableLockedByOthers(l, &holder)) {
    l.Release(writer);
    --impl.writerHolds;
    ThrowLockConflict(code::kTableLocked, "Table is locked.", path, holder);
  }
}

void ReleaseWriter(Table::Impl& impl) {
  if (impl.writerHolds > 0 && --impl.writerHolds == 0)
    impl.locker->Release(Locker::RegionOf(Region::Writer));
}

WriterGuard::WriterGuard(Table::Impl& impl, const std::string& path) : impl_(impl) {
  AcquireWriter(impl, path);
}
WriterGuard::~WriterGuard() { ReleaseWriter(impl_); }

}  // namespace detail

// Table locks count: each LockTable needs its UnlockTable, and the lock is
// let go at the last one; an UnlockTable without a LockTable raises
// kNotLocked. Parts of a program that lock the same table for their own
// reasons (two details of one master sharing a table) so stay independent.
void Table::LockTable(LockKind kind) {
  SettleWalk();
  std::string holder;
  Locker& l = *impl_->locker;
  const bool write = kind == LockKind::Write;
  int& depth = write ? impl_->writeLocks : impl_->readLocks;
  if (depth > 0) {
    ++depth;
    return;
  }
  if (write && readOnly_)
    throw EngineError(code::kReadOnly, "Table " + path_ + " is read-only and cannot be write-locked.");
  const uint64_t r = Locker::RegionOf(write ? Region::WriteLock : Region::ReadLock);
  if (!l.Take(r, write, &holder)) ThrowLockConflict(code::kTableLocked, "Table is locked.", path_, holder);
  // Taken before looking: a writer that comes after sees ours and backs off.
  // A write lock meets every other table lock; a read lock meets write locks only.
  if (l.Probe(Locker::RegionOf(Region::ReadLock), 2, write, &holder) || WritersElsewhere(l, &holder)) {
    l.Release(r);
    ThrowLockConflict(code::kTableLocked, "Table is locked.", path_, holder);
  }
  depth = 1;
  // Under this write lock no other user's change begins: one another user's
  // program left unfinished is finished now, and this open's edits need not
  // look for it again.
  if (write && impl_->marker->Exists()) {
    try {
      MutexGuard mutex(*impl_, path_);
      Refresh();
      FinishLeftChanges();
    } catch (...) {
      depth = 0;
      l.Release(r);
      throw;
    }
  }
}

void Table::UnlockTable(LockKind kind) {
  SettleWalk();
  int& depth = kind == LockKind::Write ? impl_->writeLocks : impl_->readLocks;
  if (depth == 0)
    throw EngineError(code::kNotLocked, "Table " + path_ + " is not locked.");
  if (--depth > 0) return;
  // Record locks kept in our books under the write lock become kernel locks
  // before it goes (another user's try, which backs off, is waited out).
  std::optional<EngineError> failed;
  if (kind == LockKind::Write && !impl_->Alone()) failed = TakeBookedRecordLocks(true);
  impl_->locker->Release(Locker::RegionOf(kind == LockKind::Write ? Region::WriteLock : Region::ReadLock));
  if (failed) throw *failed;
}

std::optional<EngineError> Table::TakeBookedRecordLocks(bool again) {
  std::optional<EngineError> failed;
  for (auto it = impl_->recordLocks.begin(); it != impl_->recordLocks.end();) {
    try {
      if (!it->second) TakeRecordLockOrThrow(*impl_->locker, it->first, path_, again);
      (it++)->second = 1;
    } catch (const EngineError& e) {
      if (!failed) failed = e;
      it = impl_->recordLocks.erase(it);  // not ours: no longer in our books
    }
  }
  return failed;
}

bool Table::TableLocked(LockKind kind) const {
  return kind == LockKind::Write ? impl_->writeLock() : impl_->readLock();
}

uint64_t Table::RecordLockRegion(const RecordPos& pos, const uint8_t* rec) {
  if (!info_.Keyed) return Locker::RecordRegion(PositionLockName(pos.Block, pos.Slot));
  int kl = 0;
  for (int i = 0; i < info_.KeyFields; ++i) kl += info_.Fields[i].Length;
  std::vector<uint8_t> own;
  if (!rec) {
    // The record as it is now at POS names the lock.
    if (pos.Block < 1) throw EngineError(code::kRecordNotFound, "No record at that place in " + path_ + ".");
    own.resize(static_cast<size_t>(kl));
    const uint64_t at = info_.HeaderSize + static_cast<uint64_t>(pos.Block - 1) * info_.BlockSize + 6 +
                        static_cast<uint64_t>(pos.Slot) * info_.RecordSize;
    ReadGuard read(*impl_, path_);
    if (ReadAt(fd_, at, own.data(), own.size(), path_) < own.size())
      throw EngineError(code::kRecordNotFound, "No record at that place in " + path_ + ".");
    rec = own.data();
  }
  return Locker::RecordRegion(KeyLockName(rec, static_cast<size_t>(kl)));
}

void Table::LockRecord(const RecordPos& pos, const uint8_t* rec) {
  const uint64_t r = RecordLockRegion(pos, rec);
  if (impl_->recordLocks.count(r)) return;
  if (readOnly_)
    throw EngineError(code::kReadOnly, "Table " + path_ + " is read-only; its records cannot be changed.");
  if (impl_->Alone() || impl_->writeLock()) {
    // Nobody else has the table open, or the kernel holds our write lock,
    // which every other user's record lock backs off from: the lock is kept
    // in our books, and becomes a kernel lock when the lease or the write
    // lock ends.
    impl_->recordLocks[r] = 0;
    return;
  }
  Locker& l = *impl_->locker;
  TakeRecordLockOrThrow(l, r, path_, false);
  std::string holder;
  if (TableLockedByOthers(l, &holder)) {
    l.ReleaseRecord(r);
    ThrowLockConflict(code::kTableLocked, "Table is locked.", path_, holder);
  }
  impl_->recordLocks[r] = 1;
}

void Table::UnlockRecord(const RecordPos& pos, const uint8_t* rec) {
  const uint64_t r = RecordLockRegion(pos, rec);
  auto it = impl_->recordLocks.find(r);
  if (it == impl_->recordLocks.end()) return;
  if (it->second) impl_->locker->ReleaseRecord(r);
  impl_->recordLocks.erase(it);
}

void Table::UnlockAllRecords() {
  for (auto& [r, n] : impl_->recordLocks)
    if (n) impl_->locker->ReleaseRecord(r);
  impl_->recordLocks.clear();
}

}  // namespace paradox
