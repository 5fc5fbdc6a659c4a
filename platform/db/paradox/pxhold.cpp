// Shared walks: a walk that changes records as it goes while other
// processes have the table open keeps the writer mutex across its posts
// (a "hold") instead of taking it, probing and re-reading for each post.
//
// What a hold is: this process's writer byte (so no other user's table lock
// can be taken past it), the writer mutex (so no other user changes
// records) and a mark in the read-lock region, which other users' record
// locks and writers meet in the probe they make anyway and then wait for
// (HoldWait). So nobody takes a record lock while the hold lasts, and the
// walk's own record locks are a probe for older ones and an entry in our
// books, made real kernel locks when the hold ends (before the mark goes). The walk itself is announced by a byte of the shared-walk region
// from BeginSharedWalk to EndSharedWalk: another user's table lock that
// meets the walk's locks waits a moment (kWalkWait in pxtable.cpp) instead
// of failing at once. While one hold lasts, what the
// walk's window read or checked under it is the file, and each post is one
// positioned write. Record locks stay real kernel locks.
//
// When it ends: a watchdog thread looks every millisecond; it lets go when
// another process waits for the mutex or for a table lock (it announces
// itself with a byte of the hold-waiting region), and after kHoldLimit in any
// case, so a caller that stops calling the engine (a message box in the
// middle of a walk) keeps nobody waiting. After letting go for a waiter, no
// new hold is taken for kCoolDown, so the waiter's next poll finds the mutex
// free; posts meanwhile take the usual way, and each first gives way for a
// moment while a waiter is still there. Every change through the table
// that takes the writer lock or the mutex itself, Refresh, FindKey and every
// lock operation let go first.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/db/paradox/pximpl.h"

namespace paradox {

using namespace detail;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kHoldLimit = std::chrono::milliseconds(10);
constexpr auto kCoolDown = std::chrono::milliseconds(5);
constexpr auto kLook = std::chrono::milliseconds(1);
constexpr auto kGiveWay = std::chrono::microseconds(400);

// Under the gate.
void ReleaseHoldLocked(Table::Impl& impl) {
  HoldState& h = *impl.hold;
  if (!h.active) return;
  h.active = false;
  Locker& l = *impl.locker;
  // Record locks kept in our books become real ones while the mark still
  // holds others back; a try of another user's that meets the mark lets go
  // at once, so a take that fails is tried again.
  TakeBookedRecordLocks(impl, 2000);
  l.ReleaseHoldMark();
  l.UnlockMutex();
  l.Release(Locker::RegionOf(Region::Writer));
}

// Under the gate. False when a hold cannot be had at once: another user
// holds the mutex or a table lock, waits for one, or we let go for a waiter
// a moment ago; or this open is in the middle of a change of its own.
bool TakeHold(Table::Impl& impl) {
  HoldState& h = *impl.hold;
  if (h.active) return true;
  if (impl.writerHolds > 0 || impl.mutexDepth > 0 || impl.writeLock() || impl.readLock() || impl.leased) return false;
  const auto now = Clock::now();
  Locker& l = *impl.locker;
  if (l.Probe(kHoldWaitingRegion, 1, true, nullptr)) {
    // Another user waits: the walk gives way for longer than its polls
    // pause, then goes on the usual way (a lock per post) for a while.
    h.coolUntil = now + kCoolDown;
    std::this_thread::sleep_for(kGiveWay);
    return false;
  }
  if (now < h.coolUntil) return false;
  const uint64_t writer = Locker::RegionOf(Region::Writer);
  if (!l.Take(writer, false, nullptr)) return false;
  if (TableLockedByOthers(l, nullptr) || !l.TryLockMutex()) {
    l.Release(writer);
    return false;
  }
  l.TakeHoldMark();
  // Record locks of others now are all there will be while the hold lasts.
  h.othersLockRecords = l.Probe(Locker::RegionOf(Region::Record), Locker::kRecordRegions, true, nullptr);
  h.active = true;
  if (++h.epoch == 0) h.epoch = 1;
  h.since = now;
  h.wake.notify_one();
  return true;
}

void Watch(Table::Impl* impl) {
  HoldState& h = *impl->hold;
  std::unique_lock<std::mutex> lock(h.gate);
  while (!h.stop) {
    if (!h.active) {
      h.wake.wait(lock);
      continue;
    }
    h.wake.wait_for(lock, kLook);
    if (h.stop || !h.active) continue;
    try {
      // The look at the waiting region goes without the gate: the walker goes on meanwhile.
      const uint32_t epoch = h.epoch;
      lock.unlock();
      const bool waiting = impl->locker->Probe(kHoldWaitingRegion, 1, true, nullptr);
      lock.lock();
      const auto now = Clock::now();
      if (h.stop || !h.active || h.epoch != epoch) continue;
      if (waiting || now - h.since >= kHoldLimit) {
        ReleaseHoldLocked(*impl);
        if (waiting) h.coolUntil = now + kCoolDown;
      }
    } catch (const EngineError&) {
      // A lock call that fails here fails again for the walk, which reports it.
      if (!lock.owns_lock()) lock.lock();
    }
  }
}

}  // namespace

void detail::ReleaseHold(Table::Impl& impl) {
  if (!impl.hold) return;
  std::lock_guard<std::mutex> g(impl.hold->gate);
  ReleaseHoldLocked(impl);
}

bool Table::BeginSharedWalk(Cursor& c) {
  if (readOnly_ || exclusive_ || impl_->walker) return false;
  if (impl_->sharedWalker) return impl_->sharedWalker == &c;
  if (!impl_->hold) impl_->hold = std::make_unique<HoldState>();
  impl_->locker->Take(kSharedWalkRegion, true, nullptr);
  impl_->hold->stop = false;
  impl_->hold->watchdog = std::thread(Watch, impl_.get());
  impl_->sharedWalker = &c;
  return true;
}

void Table::StopWatchdog() {
  HoldState* h = impl_->hold.get();
  if (!h || !h->watchdog.joinable()) return;
  {
    std::lock_guard<std::mutex> g(h->gate);
    h->stop = true;
    h->wake.notify_one();
  }
  h->watchdog.join();
  std::lock_guard<std::mutex> g(h->gate);
  ReleaseHoldLocked(*impl_);
}

void Table::EndSharedWalk() {
  if (!impl_->sharedWalker) return;
  impl_->sharedWalker = nullptr;
  StopWatchdog();
  impl_->locker->Release(kSharedWalkRegion);
}

bool Table::SharedWalkBy(const Cursor& c) const { return impl_->sharedWalker == &c; }

bool Cursor::LockInHold(const RecordPos& pos, const uint8_t* seen) {
  Table::Impl& im = *table_.impl_;
  if (im.sharedWalker != this || !HasRecord() || pos.Block != block_ || pos.Slot >= count_) return false;
  HoldState& h = *im.hold;
  std::lock_guard<std::mutex> g(h.gate);
  if (!TakeHold(im)) return false;
  const TableInfo& info = table_.info_;
  if (heldEpoch_ != h.epoch) {
    // The window as the file has it now, from the current block on.
    const size_t bs = static_cast<size_t>(info.BlockSize);
    const size_t at = static_cast<size_t>(blk_ - window_.data());
    const size_t want = winBytes_ - at;
    const size_t got = ReadAt(table_.fd_, info.HeaderSize + static_cast<uint64_t>(block_ - 1) * bs,
                              window_.data() + at, want, table_.path_);
    if (got < want) {
      winBytes_ = at + got;
      winCount_ = block_ - winFirst_ + 1;
    }
    count_ = BlockCount(block_, std::min(bs, got));
    heldEpoch_ = h.epoch;
    if (pos.Slot >= count_) return false;
  }
  // The record the caller saw is still here: its key (unkeyed records never move).
  int keyLen = 0;
  for (int i = 0; i < info.KeyFields; ++i) keyLen += info.Fields[i].Length;
  const uint8_t* rec = blk_ + 6 + static_cast<size_t>(pos.Slot) * info.RecordSize;
  if (std::memcmp(rec, seen, static_cast<size_t>(keyLen)) != 0) return false;
  const uint64_t r = table_.RecordLockRegion(pos, seen);
  if (!im.recordLocks.count(r)) {
    // Nobody takes a record lock while the hold lasts: a lock met was taken
    // before it (none, when the look at the hold's start found none), or is
    // another user's try that lets go on meeting the mark.
    std::string holder;
    for (int tries = 0; h.othersLockRecords && im.locker->Probe(r, 1, true, &holder); ++tries) {
      if (tries == 20) ThrowLockConflict(code::kRecordLocked, "Record locked by another user.", table_.path_, holder);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    im.recordLocks[r] = 0;  // kept in our books; a real lock when the hold ends
  }
  editEpoch_ = h.epoch;
  return true;
}

bool Cursor::PostInHold(const RecordPos& pos, const uint8_t* before, const uint8_t* after) {
  Table::Impl& im = *table_.impl_;
  if (im.sharedWalker != this || !HasRecord() || pos.Block != block_ || pos.Slot >= count_) return false;
  HoldState& h = *im.hold;
  std::lock_guard<std::mutex> g(h.gate);
  if (!h.active || editEpoch_ != h.epoch || heldEpoch_ != h.epoch) return false;
  const TableInfo& info = table_.info_;
  const int rs = info.RecordSize;
  uint8_t* rec = const_cast<uint8_t*>(blk_) + 6 + static_cast<size_t>(pos.Slot) * rs;
  if (std::memcmp(rec, before, static_cast<size_t>(rs)) != 0 || !table_.PlainChange(before, after)) return false;
  int first = 0, last = rs - 1;
  while (first < rs && before[first] == after[first]) ++first;
  if (first == rs) return true;
  while (last > first && before[last] == after[last]) --last;
  const uint64_t recAt = info.HeaderSize + static_cast<uint64_t>(block_ - 1) * info.BlockSize + 6 +
                         static_cast<uint64_t>(pos.Slot) * rs;
  WriteAt(table_.fd_, recAt + first, after + first, static_cast<size_t>(last - first + 1), table_.path_);
  std::memcpy(rec + first, after + first, static_cast<size_t>(last - first + 1));
  im.changed = true;
  return true;
}

}  // namespace paradox
