// Changes that reach beyond one record's bytes: primary-key edits, which
// move the record to its place in key order, and the upkeep of the .PX and
// of the maintained secondary indexes after edits and inserts.
//
// Order of the writes: the marker of unfinished index changes goes to disk
// first; then the data blocks (a moved record is written at its new place
// before it leaves its old one), the header, the .PX and the secondary
// indexes; the marker goes last. An open that finds the marker writes the
// indexes anew from the table.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "platform/base/scopeguard.h"
#include "platform/db/paradox/pxindex.h"
#include "platform/db/paradox/pximpl.h"
#include "platform/db/paradox/pxkeyorder.h"
#include "platform/db/paradox/pxsecondary.h"

namespace paradox {

using namespace detail;

namespace {

bool HasAlpha(const KeyLayout& l) {
  for (const FieldDef& f : l.fields)
    if (f.Type == FieldType::Alpha) return true;
  return false;
}

bool Covers(const IndexDesc& d, const TableInfo& t, const uint8_t* before, const uint8_t* after) {
  for (int k : d.Fields) {
    const FieldDef& f = t.Fields[k];
    if (std::memcmp(before + f.Offset, after + f.Offset, f.Length) != 0) return true;
  }
  return false;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Blocks read for a change, changed in memory and written together.
class BlockSet {
 public:
  BlockSet(int fd, const std::string& path, const TableInfo& t) : fd_(fd), path_(path), t_(t) {}
  RawBlock& Get(uint16_t n) {
    auto it = blocks_.find(n);
    if (it == blocks_.end()) it = blocks_.emplace(n, ReadRaw(fd_, path_, t_, n)).first;
    return it->second;
  }
  bool Has(uint16_t n) const { return blocks_.count(n) != 0; }
  RawBlock& Fresh(uint16_t n) {
    RawBlock b;
    b.number = n;
    b.bytes.assign(t_.BlockSize, 0);
    fresh_.insert(n);
    return blocks_[n] = std::move(b);
  }
  // The new blocks (none of LATER), the other blocks (none of LATER), one block.
  void WriteFresh(const std::vector<uint16_t>& later) {
    for (auto& [n, b] : blocks_)
      if (fresh_.count(n) && !In(later, n)) Put(b);
  }
  void WriteOthers(const std::vector<uint16_t>& later) {
    for (auto& [n, b] : blocks_)
      if (!fresh_.count(n) && !In(later, n)) Put(b);
  }
  void WriteOne(uint16_t n) {
    if (blocks_.count(n)) Put(blocks_[n]);
  }

 private:
  static bool In(const std::vector<uint16_t>& v, uint16_t n) { return std::find(v.begin(), v.end(), n) != v.end(); }
  void Put(RawBlock& b) {
    const int rs = t_.RecordSize;
    PutLE16(&b.bytes[0], b.next);
    PutLE16(&b.bytes[2], b.prev);
    PutLE16(&b.bytes[4], static_cast<uint16_t>(b.count > 0 ? (b.count - 1) * rs : -rs));
    WriteAt(fd_, t_.HeaderSize + static_cast<uint64_t>(b.number - 1) * t_.BlockSize, b.bytes.data(), b.bytes.size(),
            path_);
  }
  int fd_;
  const std::string& path_;
  const TableInfo& t_;
  std::map<uint16_t, RawBlock> blocks_;
  std::set<uint16_t> fresh_;
};

void SyncData(int fd, const std::string& path) {
  if (fdatasync(fd) != 0) ThrowSystemError(errno, "write", path);
}

// The table's files on disk before the marker of unfinished changes goes.
void SyncPrimaryIndex(const std::string& dbPath) {
  const std::string px = SiblingPath(dbPath, "PX");
  int fd = open(px.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;  // an unkeyed table
  const int r = fdatasync(fd);
  const int err = errno;
  close(fd);
  if (r != 0) ThrowSystemError(err, "write", px);
}

}  // namespace

void Table::CheckPrimaryPlace(const uint8_t* rec, const uint8_t* skipKey) {
  const KeyLayout key = PrimaryKeyLayout(info_);
  if (ByteOrderSort(info_) || !HasAlpha(key)) return;
  const int rs = info_.RecordSize, kl = key.length;
  std::vector<uint8_t> pred, succ;
  uint16_t b = info_.FirstBlock;
  uint32_t steps = 0;
  while (b != 0 && succ.empty()) {
    if (++steps > static_cast<uint32_t>(info_.FileBlocks) + 1)
      throw EngineError(code::kFileCorrupt, "Corrupt table file " + path_ + ": the block chain loops.");
    RawBlock blk = ReadRaw(fd_, path_, info_, b);
    for (int i = 0; i < blk.count && succ.empty(); ++i) {
      const uint8_t* r = blk.Rec(i, rs);
      if (skipKey && std::memcmp(r, skipKey, kl) == 0) continue;
      if (ComparePrimaryKeys(info_, r, rec) < 0)
        pred.assign(r, r + kl);
      else
        succ.assign(r, r + kl);
    }
    b = blk.next;
  }
  const std::string index = BaseName(SiblingPath(path_, "PX"));
  if (!pred.empty()) CheckOrderCertain(key, false, pred.data(), rec, path_, index);
  if (!succ.empty()) CheckOrderCertain(key, false, rec, succ.data(), path_, index);
}

RecordPos Table::UpdateKeyOrIndexed(const RecordPos& pos, const uint8_t* before, const uint8_t* after,
                                    bool keyChanged) {
  const int rs = info_.RecordSize;
  const uint64_t recRegion = RecordLockRegion(pos, before);
  const bool sole = exclusive_ || impl_->writeLock();
  WriterGuard writer(*impl_, path_);
  if (!sole && !impl_->recordLocks.count(recRegion)) {
    std::string holder;
    if (impl_->locker->Probe(recRegion, 1, true, &holder))
      ThrowLockConflict(code::kRecordLocked, "Record locked by another user.", path_, holder);
  }
  std::optional<MutexGuard> mutex;
  if (!sole) mutex.emplace(*impl_, path_);
  Refresh();
  if (impl_->midChange) RecoverInterruptedChange();
  auto gone = [&]() -> void {
    throw EngineError(code::kRecordNotFound, "The record was changed or deleted by another user (" + path_ + ").");
  };
  auto holds = [&](const RecordPos& p) {
    if (p.Block < 1 || p.Block > info_.FileBlocks) return false;
    RawBlock src = ReadRaw(fd_, path_, info_, p.Block);
    return p.Slot < src.count && std::memcmp(src.Rec(p.Slot, rs), before, rs) == 0;
  };
  RecordPos at = pos;
  if (!holds(at)) {
    // Another user's insert may have moved a keyed record: its key finds it.
    const std::optional<RecordPos> found = info_.Keyed ? FindKey(before) : std::nullopt;
    if (!found || !holds(*found)) gone();
    at = *found;
  }

  // Everything that can refuse does so before anything is written.
  if (keyChanged) {
    // A key equal to its old one (0 made -0) finds the record itself.
    if (const auto hit = FindKey(after); hit && !(*hit == at))
      throw EngineError(code::kKeyViolation, "Key violation.\nTable: " + path_);
    CheckPrimaryPlace(after, before);
  }
  std::vector<SecondaryPlan> plans;
  for (const IndexDesc& d : impl_->indexes)
    if (!d.Primary && d.Maintained && (keyChanged || Covers(d, info_, before, after)))
      plans.push_back(PlanSecondary(info_, d));
  std::vector<std::vector<uint8_t>> recs;
  if (!plans.empty()) {
    std::vector<uint8_t> store;
    std::vector<IndexRow> rows;
    std::vector<RecordPos> where;
    ScanRows(*this, &store, &rows, &where);
    for (size_t i = 0; i < rows.size(); ++i)
      if (where[i] == at) rows[i].rec = after;
    for (const SecondaryPlan& p : plans) recs.push_back(IndexRecords(p, info_, rows, path_));
  }

  BeginUpkeep(path_);
  impl_->changed = true;
  RecordPos now = at;
  if (!keyChanged) {
    int first = 0, last = rs - 1;
    while (first < rs && before[first] == after[first]) ++first;
    while (last > first && before[last] == after[last]) --last;
    const uint64_t recAt =
        info_.HeaderSize + static_cast<uint64_t>(at.Block - 1) * info_.BlockSize + 6 + static_cast<uint64_t>(at.Slot) * rs;
    if (first < rs) WriteAt(fd_, recAt + first, after + first, static_cast<size_t>(last - first + 1), path_);
    // Rows stay where they were: the index records made above are the new ones.
    for (size_t i = 0; i < plans.size(); ++i) WriteSecondary(plans[i], recs[i]);
  } else {
    now = MoveRecord(at, after);
    RewritePrimaryIndex();
    RewriteSecondaries();
    SyncPrimaryIndex(path_);
  }
  SyncData(fd_, path_);
  EndUpkeep(path_);
  if (keyChanged && impl_->recordLocks.count(recRegion)) UnlockRecord(at, before);  // posted: the lock is done
  return now;
}

RecordPos Table::MoveRecord(const RecordPos& pos, const uint8_t* after) {
  const int rs = info_.RecordSize;
  const int perBlock = (info_.BlockSize - 6) / rs;
  BlockSet set(fd_, path_, info_);
  uint16_t firstFree = info_.FirstFreeBlock, fileBlocks = info_.FileBlocks, usedBlocks = info_.UsedBlocks;
  uint16_t firstBlock = info_.FirstBlock, lastBlock = info_.LastBlock;

  // Out of its old place.
  RawBlock& src = set.Get(pos.Block);
  std::memmove(src.Rec(pos.Slot, rs), src.Rec(pos.Slot + 1, rs), static_cast<size_t>(src.count - pos.Slot - 1) * rs);
  --src.count;

  // Its new place: before the first record with a greater key, else at the end.
  uint16_t target = 0;
  int slot = 0;
  {
    uint16_t b = firstBlock;
    uint32_t steps = 0;
    while (b != 0) {
      if (++steps > static_cast<uint32_t>(info_.FileBlocks) + 1)
        throw EngineError(code::kFileCorrupt, "Corrupt table file " + path_ + ": the block chain loops.");
      RawBlock seen;
      RawBlock& blk = set.Has(b) ? set.Get(b) : (seen = ReadRaw(fd_, path_, info_, b));
      int i = 0;
      while (i < blk.count && ComparePrimaryKeys(info_, blk.Rec(i, rs), after) < 0) ++i;
      if (i < blk.count || blk.next == 0) {
        target = b;
        slot = i;
        break;
      }
      b = blk.next;
    }
  }
  if (target == 0) throw EngineError(code::kFileCorrupt, "Corrupt table file " + path_ + ": its block chain is empty.");

  RawBlock& dst = set.Get(target);
  auto newBlock = [&]() -> uint16_t {
    if (firstFree != 0) {
      const uint16_t n = firstFree;
      firstFree = CheckFreeBlock(fd_, path_, info_, n);
      return n;
    }
    if (fileBlocks == 0xFFFF) throw EngineError(code::kTableFull, "Table " + path_ + " is full.");
    return ++fileBlocks;
  };
  uint16_t at = target, atSlot = static_cast<uint16_t>(slot);
  if (dst.count < perBlock) {
    uint8_t* p = dst.Rec(slot, rs);
    std::memmove(p + rs, p, static_cast<size_t>(dst.count - slot) * rs);
    std::memcpy(p, after, rs);
    ++dst.count;
  } else {
    // Full: a new last block for an append at the end, else split in halves.
    std::vector<uint8_t> all(dst.Rec(0, rs), dst.Rec(slot, rs));
    all.insert(all.end(), after, after + rs);
    all.insert(all.end(), dst.Rec(slot, rs), dst.Rec(dst.count, rs));
    const int total = dst.count + 1;
    const bool append = dst.next == 0 && slot == dst.count;
    const int keep = append ? dst.count : total / 2;
    const uint16_t n = newBlock();
    RawBlock& nb = set.Fresh(n);
    RawBlock& d2 = dst;
    nb.next = d2.next;
    nb.prev = target;
    nb.count = total - keep;
    std::memcpy(nb.Rec(0, rs), all.data() + static_cast<size_t>(keep) * rs, static_cast<size_t>(nb.count) * rs);
    if (d2.next != 0)
      set.Get(d2.next).prev = n;
    else
      lastBlock = n;
    d2.next = n;
    d2.count = keep;
    std::memcpy(d2.Rec(0, rs), all.data(), static_cast<size_t>(keep) * rs);
    ++usedBlocks;
    if (slot >= keep) {
      at = n;
      atSlot = static_cast<uint16_t>(slot - keep);
    }
  }

  const uint16_t freeAfterTake = firstFree;

  // An emptied old block leaves the chain for the free list; block 1 never
  // does: it takes the rows of its successor, which leaves in its place.
  RawBlock& old = set.Get(pos.Block);
  std::vector<uint16_t> lastOnes = {pos.Block};  // written after the others, in this order
  uint16_t leaving = pos.Block, freed = 0;
  if (old.count == 0 && at != pos.Block && old.number == 1 && old.next != 0) {
    RawBlock& succ = set.Get(old.next);
    std::memcpy(old.Rec(0, rs), succ.Rec(0, rs), static_cast<size_t>(succ.count) * rs);
    old.count = succ.count;
    succ.count = 0;
    if (at == succ.number) at = 1;
    leaving = succ.number;
    lastOnes.push_back(leaving);
  }
  RawBlock& gone = set.Get(leaving);
  if (gone.count == 0 && at != leaving) {
    if (gone.prev != 0)
      set.Get(gone.prev).next = gone.next;
    else
      firstBlock = gone.next;
    if (gone.next != 0)
      set.Get(gone.next).prev = gone.prev;
    else
      lastBlock = gone.prev;
    gone.next = firstFree;
    firstFree = gone.number;
    freed = gone.number;
    --usedBlocks;
  }
  if (at == pos.Block) lastOnes.clear();

  // The writes, in an order after which a crash leaves every record readable
  // (the moved one perhaps twice, under its old and its new key) and the
  // header's change marker set, which the next writer repairs:
  //   1. the header: the marker, a block taken from the free list unlinked;
  //   2. new blocks, out of every chain's reach; a grown file's block count;
  //   3. the other changed blocks: the record at its new place, links;
  //   4. the record's old block (or block 1 with its successor's rows);
  //   5. a block leaving the chain, once the header no longer names it;
  //   6. the header as the chain now is, the marker cleared.
  uint8_t head[kFixedHeader];
  std::memcpy(head, impl_->head, sizeof head);
  auto putHeader = [&](bool marker, uint16_t used, uint16_t files, uint16_t first, uint16_t last, uint16_t free) {
    PutLE32(head + off::kNumRecords, info_.RecordCount);
    PutLE16(head + off::kUsedBlocks, used);
    PutLE16(head + off::kFileBlocks, files);
    PutLE16(head + off::kFirstBlock, first);
    PutLE16(head + off::kLastBlock, last);
    if (files != info_.FileBlocks) PutLE16(head + off::kMaxBlocks, files);
    PutLE16(head + off::kFirstFree, free);
    head[kChangeMarker] = marker ? 1 : 0;
    WriteAt(fd_, 0, head, sizeof head, path_);
  };
  impl_->changed = true;
  putHeader(true, info_.UsedBlocks, info_.FileBlocks, info_.FirstBlock, info_.LastBlock, freeAfterTake);
  CrashPoint("move: header marked");
  set.WriteFresh(lastOnes);
  CrashPoint("move: new blocks written");
  if (fileBlocks != info_.FileBlocks)
    putHeader(true, info_.UsedBlocks, fileBlocks, info_.FirstBlock, info_.LastBlock, freeAfterTake);
  set.WriteOthers(lastOnes);
  CrashPoint("move: record at its new place");
  for (uint16_t n : lastOnes)
    if (n != freed) set.WriteOne(n);
  CrashPoint("move: old place written");
  if (freed != 0) {
    putHeader(true, usedBlocks, fileBlocks, firstBlock, lastBlock, freeAfterTake);
    set.WriteOne(freed);
    CrashPoint("move: block freed");
  }
  putHeader(false, usedBlocks, fileBlocks, firstBlock, lastBlock, firstFree);
  Refresh();
  return RecordPos{at, atSlot, 0};
}

void Table::RewritePrimaryIndex() {
  if (!info_.Keyed) return;
  const std::vector<PxLeaf> leaves = ChainLeaves(fd_, path_, info_);
  const std::string px = SiblingPath(path_, "PX");
  int pfd = open(px.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (pfd < 0) ThrowSystemError(errno, "open", px);
  base::ScopeExit closePx([pfd] { close(pfd); });
  WritePrimaryIndexKeepingTie(pfd, px, info_, impl_->changeCount, leaves);
}

void Table::RewriteSecondaries() {
  std::vector<SecondaryPlan> plans;
  for (const IndexDesc& d : impl_->indexes)
    if (!d.Primary && d.Maintained) plans.push_back(PlanSecondary(info_, d));
  if (plans.empty()) return;
  std::vector<uint8_t> store;
  std::vector<IndexRow> rows;
  ScanRows(*this, &store, &rows);
  for (const SecondaryPlan& p : plans) WriteSecondary(p, IndexRecords(p, info_, rows, path_));
}

bool Table::BeginInsertUpkeep(const uint8_t* rec) {
  std::vector<SecondaryPlan> plans;
  for (const IndexDesc& d : impl_->indexes)
    if (!d.Primary && d.Maintained) plans.push_back(PlanSecondary(info_, d));
  if (info_.Keyed) CheckPrimaryPlace(rec, nullptr);
  if (plans.empty()) return false;
  if (info_.Keyed && FindKey(rec)) throw EngineError(code::kKeyViolation, "Key violation.\nTable: " + path_);
  std::vector<uint8_t> store;
  std::vector<IndexRow> rows;
  ScanRows(*this, &store, &rows);
  rows.push_back({rec, 0});
  for (const SecondaryPlan& p : plans) IndexRecords(p, info_, rows, path_);
  BeginUpkeep(path_);
  return true;
}

void Table::EndInsertUpkeep() {
  RewriteSecondaries();
  SyncPrimaryIndex(path_);
  SyncData(fd_, path_);
  EndUpkeep(path_);
}

void Table::RecoverIndexes() {
  if (readOnly_ || access(UpkeepMarkerPath(path_).c_str(), F_OK) != 0) return;
  try {
    WriterGuard writer(*impl_, path_);
    std::optional<MutexGuard> mutex;
    if (!exclusive_) mutex.emplace(*impl_, path_);
    if (access(UpkeepMarkerPath(path_).c_str(), F_OK) != 0) return;  // another program finished it
    Refresh();
    if (impl_->midChange) RecoverInterruptedChange();
    RewritePrimaryIndex();
    RewriteSecondaries();
    SyncPrimaryIndex(path_);
    EndUpkeep(path_);
  } catch (const EngineError& e) {
    if (e.Category() != 0x28) throw;  // a writer elsewhere: it is left for later
  }
}

}  // namespace paradox
