// A walk alone: a walk that changes records as it goes while this process
// is the table's only user keeps its posts in the cursor's window and writes
// them back a window at a time, under a lease that other opens wait for and
// that it hands over to them within a few milliseconds, or before the
// program waits for its user (the changes that wait for the walk's end, and
// keep the table to it: pxdefer.cpp).
#include <sys/stat.h>
#include <errno.h>
#include <time.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "platform/db/paradox/pxchain.h"
#include "platform/db/paradox/pximpl.h"
#include "platform/db/paradox/pxplan.h"
#include "platform/db/paradox/pxtree.h"

namespace paradox {

using namespace detail;

namespace {

// The tables of this process that walk alone: another open of the same file
// in this process ends such a walk itself (it could not wait for it).
std::vector<Table*>& SoleWalkers() {
  static std::vector<Table*> walkers;
  static pid_t owner = getpid();
  // A child forked from this process shares the walkers' files and locks,
  // not their walks: the list is the parent's alone.
  if (owner != getpid()) {
    walkers.clear();
    owner = getpid();
  }
  return walkers;
}

// How often a walk alone looks for an opener that waits for it, in ms: a
// small part of the opener's wait (250 ms at most), and rare enough that the
// look (one lock probe) costs the walk nothing to speak of.
constexpr int64_t kLookEveryMs = 10;

// The coarse monotonic clock in ms: a read costs next to nothing, and its
// steps (a few ms) are well below kLookEveryMs.
int64_t CoarseMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool SameFile(int a, int b) {
  struct stat x, y;
  return fstat(a, &x) == 0 && fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

}  // namespace

void Table::EndWalksAloneOf(int fd) {
  for (Table* w : std::vector<Table*>(SoleWalkers()))
    if (SameFile(w->fd_, fd)) w->SettleWalk(Settle::End);
}

void Cursor::WriteBack() {
  if (dirtyTo_ <= dirtyFrom_) return;
  const uint64_t at = table_.info_.HeaderSize + static_cast<uint64_t>(winFirst_ - 1) * table_.info_.BlockSize;
  size_t from = dirtyFrom_;
  const size_t to = dirtyTo_;
  dirtyFrom_ = dirtyTo_ = 0;
  // Records whose key change waits for the walk's end keep their old bytes in the file.
  const auto& waiting = table_.impl_->movedPosts;
  const size_t bs = static_cast<size_t>(table_.info_.BlockSize), rs = static_cast<size_t>(table_.info_.RecordSize);
  for (auto it = waiting.lower_bound({winFirst_, 0}); it != waiting.end() && it->first.first < winFirst_ + winCount_; ++it) {
    const size_t s = (it->first.first - winFirst_) * bs + 6 + it->first.second * rs, e = s + rs;
    if (e <= from || s >= to) continue;
    if (s > from) WriteAt(table_.fd_, at + from, window_.data() + from, s - from, table_.path_);
    from = std::max(from, e);
  }
  if (to > from) WriteAt(table_.fd_, at + from, window_.data() + from, to - from, table_.path_);
}

bool Cursor::PostInWindow(const RecordPos& pos, const uint8_t* before, const uint8_t* after) {
  if (table_.impl_->walker != this || !HasRecord() || pos.Block != block_ || pos.Slot >= count_) return false;
  const TableInfo& info = table_.info_;
  const int rs = info.RecordSize;
  uint8_t* rec = const_cast<uint8_t*>(blk_) + 6 + static_cast<size_t>(pos.Slot) * rs;
  if (std::memcmp(rec, before, rs) != 0) return false;
  const RecordChange change = PlanRecordChange(info, table_.impl_->indexes, before, after);
  if (!change.changed) return true;
  if (!change.Plain() || table_.impl_->movedPosts.count({pos.Block, pos.Slot})) {
    switch (table_.DeferToWalkEnd(pos, before, after, change)) {
      case Table::WaitKind::No:
        return false;
      case Table::WaitKind::Move:
        std::memcpy(rec, after, static_cast<size_t>(rs));  // shown here, written at the walk's end
        return true;
      case Table::WaitKind::Indexes:
        break;
    }
  }
  std::memcpy(rec + change.first, after + change.first, static_cast<size_t>(change.last - change.first + 1));
  const size_t from = static_cast<size_t>(rec + change.first - window_.data()),
               to = static_cast<size_t>(rec + change.last + 1 - window_.data());
  if (dirtyTo_ <= dirtyFrom_) {
    dirtyFrom_ = from;
    dirtyTo_ = to;
  } else {
    dirtyFrom_ = std::min(dirtyFrom_, from);
    dirtyTo_ = std::max(dirtyTo_, to);
  }
  table_.impl_->changed = true;
  return true;
}

bool Table::BeginSoleWalk(Cursor& c) {
  if (readOnly_) return false;
  if (impl_->walker) return impl_->walker == &c;
  if (!exclusive_) {
    Locker& l = *impl_->locker;
    if (!l.Take(kLeaseRegion, true, nullptr)) return false;
    // Taken before looking: an open that comes after sees the lease and waits.
    if (l.Probe(Locker::RegionOf(Region::Open), 1, true, nullptr)) {
      l.Release(kLeaseRegion);
      return false;
    }
    impl_->leased = true;
    SoleWalkers().push_back(this);
    // A change another process left unfinished since this open is finished
    // first: its writes, written again, must not overwrite the walk's.
    try {
      if (impl_->marker->Exists() || (Refresh(), impl_->midChange)) {
        WriterGuard writer(*impl_, path_);
        FinishLeftChanges();
      }
    } catch (...) {
      SoleWalkers().pop_back();
      impl_->leased = false;
      l.Release(kLeaseRegion);
      throw;
    }
  }
  impl_->walker = &c;
  return true;
}

bool Table::EndSoleWalk() {
  if (!impl_->walker) return false;
  Cursor* c = impl_->walker;
  impl_->walker = nullptr;
  impl_->writableAtEnd.clear();
  auto& walkers = SoleWalkers();
  walkers.erase(std::remove(walkers.begin(), walkers.end(), this), walkers.end());
  bool rewritten = false;
  try {
    c->WriteBack();
    rewritten = !impl_->movedPosts.empty();
    ApplyWaiting();
    if (rewritten) c->Invalidate();
  } catch (...) {
    if (impl_->leased) {  // the release can fail too: no guard
      impl_->locker->Release(kLeaseRegion);
      impl_->leased = false;
    }
    throw;
  }
  if (!impl_->leased) return rewritten;
  impl_->leased = false;
  // Record locks kept in our books during the lease become real ones before
  // others can come in (unless our write lock keeps them); one that cannot
  // be had is dropped and raised.
  std::optional<EngineError> failed;
  if (!impl_->writeLock()) failed = TakeBookedRecordLocks(false);
  impl_->locker->Release(kLeaseRegion);
  if (failed) throw *failed;
  return rewritten;
}

void Table::SettleWalk(Settle what) {
  Cursor* w = impl_->walker;
  if (!w) return;
  w->WriteBack();
  const bool waits = !impl_->movedPosts.empty() || (what == Settle::Indexes && !impl_->waitingIndexes.empty());
  if (impl_->applying || (what != Settle::End && !waits)) return;
  std::vector<uint8_t> key;
  if (w->HasRecord()) {
    auto it = impl_->movedPosts.find({w->Pos().Block, w->Pos().Slot});
    key = it != impl_->movedPosts.end() ? it->second.before
                                        : std::vector<uint8_t>(w->Data(), w->Data() + info_.RecordSize);
  }
  if (EndSoleWalk() && !key.empty()) w->Resume(key);
}

bool Table::SoleWalkBy(const Cursor& c) const { return impl_->walker == &c; }

// Changes that wait for the walk's end keep the table to that end: they are
// in no file yet, and what others read meanwhile would lack them.
void Cursor::LookForOpener(bool now) {
  Table::Impl& impl = *table_.impl_;
  if (impl.walker != this || !impl.leased || impl.WalkWaits()) return;
  if (!now) {
    const int64_t t = CoarseMs();
    if (t < nextLook_) return;
    nextLook_ = t + kLookEveryMs;
  }
  if (impl.locker->Probe(kWaitingRegion, 1, true, nullptr)) table_.EndSoleWalk();
}

void Table::HandOverWalksAlone() {
  for (Table* w : std::vector<Table*>(SoleWalkers()))
    if (w->impl_->leased && !w->impl_->WalkWaits()) w->EndSoleWalk();
}

void Cursor::ShowWaitingPosts(uint16_t from, uint32_t to) {
  const auto& waiting = table_.impl_->movedPosts;
  if (waiting.empty()) return;
  const size_t bs = static_cast<size_t>(table_.info_.BlockSize), rs = static_cast<size_t>(table_.info_.RecordSize);
  for (auto it = waiting.lower_bound({from, 0}); it != waiting.end() && it->first.first < to; ++it) {
    const size_t at = (it->first.first - winFirst_) * bs + 6 + it->first.second * rs;
    if (at + rs <= winBytes_) std::memcpy(window_.data() + at, it->second.after.data(), rs);
  }
}

void Cursor::Resume(const std::vector<uint8_t>& key) {
  if (Seek(key.data())) stay_ = table_.CompareKeys(Data(), key.data()) != 0;
}

}  // namespace paradox
