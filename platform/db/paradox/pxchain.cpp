#include "platform/db/paradox/pxchain.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "platform/db/paradox/pxsecondary.h"

namespace paradox::detail {

namespace {

// Blocks read for a change and changed in memory; what each held when read
// tells the writes and the tree what changed.
class BlockSet {
 public:
  explicit BlockSet(ChainFile& f) : f_(f) {}
  RawBlock& Get(uint16_t n) {
    auto it = blocks_.find(n);
    if (it != blocks_.end()) return it->second;
    RawBlock b = ReadRaw(f_.fd, f_.path, *f_.info, n);
    original_[n] = b;
    return blocks_.emplace(n, std::move(b)).first->second;
  }
  RawBlock& Fresh(uint16_t n) {
    RawBlock b;
    b.number = n;
    b.bytes.assign(static_cast<size_t>(f_.info->BlockSize), 0);
    fresh_.insert(n);
    return blocks_[n] = std::move(b);
  }
  bool IsFresh(uint16_t n) const { return fresh_.count(n) != 0; }
  const RawBlock* Original(uint16_t n) const {
    auto it = original_.find(n);
    return it == original_.end() ? nullptr : &it->second;
  }
  std::map<uint16_t, RawBlock>& All() { return blocks_; }

  // Writes block N as it is now: whole when new; else its control words and
  // records, or only its back link when nothing else changed; nothing when
  // nothing did.
  void Write(uint16_t n) {
    RawBlock& b = blocks_.at(n);
    const int rs = f_.info->RecordSize;
    PutLE16(&b.bytes[0], b.next);
    PutLE16(&b.bytes[2], b.prev);
    PutLE16(&b.bytes[4], static_cast<uint16_t>(b.count > 0 ? (b.count - 1) * rs : -rs));
    const uint64_t at = f_.info->HeaderSize + static_cast<uint64_t>(n - 1) * f_.info->BlockSize;
    if (fresh_.count(n)) {
      WriteAt(f_.fd, at, b.bytes.data(), b.bytes.size(), f_.path);
      return;
    }
    const RawBlock& o = original_.at(n);
    const size_t span = 6 + static_cast<size_t>(std::max(b.count, 0)) * rs;
    if (BackLinkOnly(n)) {
      WriteAt(f_.fd, at + 2, &b.bytes[2], 2, f_.path);
    } else if (o.count != b.count || std::memcmp(o.bytes.data(), b.bytes.data(), span) != 0 || o.next != b.next) {
      WriteAt(f_.fd, at, b.bytes.data(), span, f_.path);
    }
  }
  bool BackLinkOnly(uint16_t n) const {
    if (fresh_.count(n)) return false;
    const RawBlock& b = blocks_.at(n);
    const RawBlock& o = original_.at(n);
    return o.prev != b.prev && o.next == b.next && o.count == b.count &&
           std::memcmp(o.bytes.data() + 6, b.bytes.data() + 6,
                       static_cast<size_t>(std::max(b.count, 0)) * f_.info->RecordSize) == 0;
  }

 private:
  ChainFile& f_;
  std::map<uint16_t, RawBlock> blocks_;
  std::map<uint16_t, RawBlock> original_;
  std::set<uint16_t> fresh_;
};

int Compare(const ChainFile& f, const uint8_t* a, const uint8_t* b) { return CompareKeys(f.key, a, b); }

// Block N for a look-up: from the blocks seen before, when the file has them.
RawBlock LookUp(ChainFile& f, uint16_t n) {
  if (!f.seen) return ReadRaw(f.fd, f.path, *f.info, n);
  auto it = f.seen->find(n);
  if (it == f.seen->end()) it = f.seen->emplace(n, ReadRaw(f.fd, f.path, *f.info, n)).first;
  return it->second;
}

// Slot of KEY in B: the first record not below it.
Place InBlock(const ChainFile& f, RawBlock& b, const uint8_t* key) {
  const int rs = f.info->RecordSize;
  int lo = 0, hi = b.count;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (Compare(f, b.Rec(mid, rs), key) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return Place{b.number, lo, lo < b.count && Compare(f, b.Rec(lo, rs), key) == 0};
}

// The place by the chain alone: the last block whose first key is not above
// KEY (the first block when KEY is below them all).
Place LocateByChain(ChainFile& f, const uint8_t* key) {
  const TableInfo& t = *f.info;
  const int rs = t.RecordSize;
  uint16_t candidate = 0;
  uint32_t seen = 0, ahead = 0;
  WalkChain(f.fd, f.path, t, [&](RawBlock& blk) {
    if (candidate == 0) candidate = blk.number;
    if (blk.count > 0) {
      if (Compare(f, blk.Rec(0, rs), key) > 0) return false;
      candidate = blk.number;
      ahead = seen;
    }
    seen += static_cast<uint32_t>(blk.count);
    return true;
  });
  if (candidate == 0) return Place{};
  RawBlock blk = LookUp(f, candidate);
  Place p = InBlock(f, blk, key);
  p.seqNo = ahead + static_cast<uint32_t>(p.slot) + 1;
  return p;
}

// The place the tree names, when the chain agrees with it.
std::optional<Place> LocateByTree(ChainFile& f, const uint8_t* key) {
  const TableInfo& t = *f.info;
  const int rs = t.RecordSize;
  uint32_t ahead = 0;
  const uint16_t b = f.tree->Find(key, &ahead);
  if (b == 0) {
    if (t.FirstBlock == 0) return Place{};
    return std::nullopt;
  }
  RawBlock blk = LookUp(f, b);
  if (blk.count == 0) return std::nullopt;
  if (blk.prev != 0 && Compare(f, blk.Rec(0, rs), key) > 0) return std::nullopt;
  if (blk.prev == 0 && b != t.FirstBlock) return std::nullopt;
  Place p = InBlock(f, blk, key);
  if (t.RecordCount < 0x10000u) p.seqNo = ahead + static_cast<uint32_t>(p.slot) + 1;
  if (p.exact || p.slot < blk.count) return p;  // KEY lies inside this block's range
  if (blk.next != 0) {
    RawBlock next = LookUp(f, blk.next);
    if (next.count == 0 || next.prev != b || Compare(f, next.Rec(0, rs), key) <= 0) return std::nullopt;
  } else if (b != t.LastBlock) {
    return std::nullopt;
  }
  return p;
}

}  // namespace

Place Locate(ChainFile& f, const uint8_t* key) {
  if (!f.tree || f.treeStale) return LocateByChain(f, key);
  try {
    if (auto p = LocateByTree(f, key)) return *p;
  } catch (const StaleTree&) {
  }
  // The tree disagrees with the chain: the chain tells, and the next change
  // writes the tree anew.
  f.treeStale = true;
  return LocateByChain(f, key);
}

void Neighbours(ChainFile& f, const uint8_t* key, const uint8_t* skip, std::vector<uint8_t>* before,
                std::vector<uint8_t>* after) {
  before->clear();
  after->clear();
  const Place p = Locate(f, key);
  if (p.block == 0) return;
  const TableInfo& t = *f.info;
  const int rs = t.RecordSize;
  auto stepOver = [&](const uint8_t* rec) {
    return (skip && Compare(f, rec, skip) == 0) || Compare(f, rec, key) == 0;
  };
  uint32_t steps = 0;
  auto read = [&](uint16_t n) {
    if (++steps > static_cast<uint32_t>(t.FileBlocks) + 2)
      throw EngineError(code::kFileCorrupt, "Corrupt table file " + f.path + ": the block chain loops.");
    return LookUp(f, n);
  };
  RawBlock b = read(p.block);
  for (int i = p.slot - 1;;) {
    if (i < 0) {
      if (b.prev == 0) break;
      b = read(b.prev);
      i = b.count - 1;
      continue;
    }
    if (!stepOver(b.Rec(i, rs))) {
      before->assign(b.Rec(i, rs), b.Rec(i, rs) + rs);
      break;
    }
    --i;
  }
  b = read(p.block);
  for (int i = p.slot;;) {
    if (i >= b.count) {
      if (b.next == 0) break;
      b = read(b.next);
      i = 0;
      continue;
    }
    if (!stepOver(b.Rec(i, rs))) {
      after->assign(b.Rec(i, rs), b.Rec(i, rs) + rs);
      break;
    }
    ++i;
  }
}

struct ChainChange::State {
  explicit State(ChainFile& file) : f(file), set(file) {}
  ChainFile& f;
  BlockSet set;
  bool take = false, put = false;
  bool inPlace = false;  // TAKE and PUT in one block: no split, no block leaves
  uint32_t count = 0;    // records after the change
  uint16_t firstFree = 0, fileBlocks = 0, used = 0, firstBlock = 0, lastBlock = 0;
  uint16_t freeAfterTake = 0;  // the free list once a block taken from it is unlinked
  std::vector<uint16_t> lastOnes;  // written after the others, in this order
  uint16_t freed = 0;              // the block that leaves the chain
  RecordPos at;
  std::vector<RowMove> moved;

  void Plan(const RecordPos* takePos, const uint8_t* rec);
  void PutHeader(bool marker, uint32_t records, uint16_t usedNow, uint16_t files, uint16_t first, uint16_t last,
                 uint16_t free);
  void WriteTree();
};

ChainChange::ChainChange(ChainFile& f, const RecordPos* take, const uint8_t* put)
    : s_(std::make_unique<State>(f)) {
  s_->Plan(take, put);
}

ChainChange::~ChainChange() = default;

const RecordPos& ChainChange::Where() const { return s_->at; }

const std::vector<RowMove>& ChainChange::Moved() const { return s_->moved; }

void ChainChange::State::Plan(const RecordPos* takePos, const uint8_t* rec) {
  TableInfo& t = *f.info;
  const int rs = t.RecordSize;
  const int perBlock = (t.BlockSize - 6) / rs;
  take = takePos != nullptr;
  put = rec != nullptr;
  firstFree = t.FirstFreeBlock;
  fileBlocks = t.FileBlocks;
  used = t.UsedBlocks;
  firstBlock = t.FirstBlock;
  lastBlock = t.LastBlock;
  count = t.RecordCount + (put ? 1 : 0) - (take ? 1 : 0);
  if (put && t.RecordCount == 0xFFFFFFFFu) throw EngineError(code::kTableFull, "Table " + f.path + " is full.");

  Place target;
  if (put) {
    if (f.key.length == 0) {
      if (t.LastBlock != 0) target = Place{t.LastBlock, set.Get(t.LastBlock).count, false};
    } else {
      target = Locate(f, rec);
      // The record TAKE holds may be the one PUT's key finds (0 made -0): it goes.
      if (target.exact && !(take && target.block == takePos->Block && target.slot == takePos->Slot))
        throw EngineError(code::kKeyViolation, "Key violation.\nTable: " + f.path);
    }
  }
  if (take) {
    RawBlock& s = set.Get(takePos->Block);
    if (takePos->Slot >= s.count)
      throw EngineError(code::kRecordNotFound, "The record was changed or deleted by another user (" + f.path + ").");
  }
  auto newBlock = [&]() -> uint16_t {
    if (firstFree != 0) {
      const uint16_t n = firstFree;
      firstFree = CheckFreeBlock(f.fd, f.path, t, n);
      return n;
    }
    if (fileBlocks == 0xFFFF) throw EngineError(code::kTableFull, "Table " + f.path + " is full.");
    return ++fileBlocks;
  };
  auto noteMoves = [&](const RawBlock& b, int from, int to) {
    for (int i = from; i < to; ++i)
      moved.push_back({std::vector<uint8_t>(b.bytes.begin() + 6 + i * rs, b.bytes.begin() + 6 + (i + 1) * rs), b.number});
  };

  // PUT in.
  if (put) {
    if (target.block == 0) {
      const uint16_t n = newBlock();
      RawBlock& nb = set.Fresh(n);
      nb.count = 1;
      std::memcpy(nb.Rec(0, rs), rec, rs);
      firstBlock = lastBlock = n;
      used = 1;
      at = RecordPos{n, 0, 0};
    } else if (take && target.block == takePos->Block) {
      RawBlock& b = set.Get(takePos->Block);
      int slot = target.slot;
      std::memmove(b.Rec(takePos->Slot, rs), b.Rec(takePos->Slot + 1, rs),
                   static_cast<size_t>(b.count - takePos->Slot - 1) * rs);
      if (slot > takePos->Slot) --slot;
      std::memmove(b.Rec(slot + 1, rs), b.Rec(slot, rs), static_cast<size_t>(b.count - 1 - slot) * rs);
      std::memcpy(b.Rec(slot, rs), rec, rs);
      at = RecordPos{b.number, static_cast<uint16_t>(slot), 0};
      inPlace = true;
    } else {
      RawBlock& d = set.Get(target.block);
      const int slot = target.slot;
      if (d.count < perBlock) {
        std::memmove(d.Rec(slot + 1, rs), d.Rec(slot, rs), static_cast<size_t>(d.count - slot) * rs);
        std::memcpy(d.Rec(slot, rs), rec, rs);
        ++d.count;
        at = RecordPos{d.number, static_cast<uint16_t>(slot), 0};
      } else {
        // Full: a new last block for an append at the end, else split in halves.
        std::vector<uint8_t> all(d.Rec(0, rs), d.Rec(slot, rs));
        all.insert(all.end(), rec, rec + rs);
        all.insert(all.end(), d.Rec(slot, rs), d.Rec(d.count, rs));
        const int total = d.count + 1;
        const bool append = d.next == 0 && slot == d.count;
        const int keep = append ? d.count : total / 2;
        const uint16_t n = newBlock();
        RawBlock& nb = set.Fresh(n);
        RawBlock& dd = set.Get(target.block);
        nb.next = dd.next;
        nb.prev = dd.number;
        nb.count = total - keep;
        std::memcpy(nb.Rec(0, rs), all.data() + static_cast<size_t>(keep) * rs, static_cast<size_t>(nb.count) * rs);
        if (dd.next != 0)
          set.Get(dd.next).prev = n;
        else
          lastBlock = n;
        dd.next = n;
        dd.count = keep;
        std::memcpy(dd.Rec(0, rs), all.data(), static_cast<size_t>(keep) * rs);
        ++used;
        if (slot < keep) {
          at = RecordPos{dd.number, static_cast<uint16_t>(slot), 0};
          noteMoves(nb, 0, nb.count);
        } else {
          at = RecordPos{n, static_cast<uint16_t>(slot - keep), 0};
          noteMoves(nb, 0, slot - keep);
          noteMoves(nb, slot - keep + 1, nb.count);
        }
      }
    }
  }

  // A record put in without one taken out is numbered by the records before
  // its place, whichever block it went to (0 when that count is not known).
  if (put && !take) at.SeqNo = f.key.length == 0 || t.RecordCount == 0 ? t.RecordCount + 1 : target.seqNo;

  // TAKE out. An emptied block leaves the chain for the free list; block 1
  // never does: it takes the rows of its successor, which leaves instead.
  freeAfterTake = firstFree;
  if (take && !inPlace) {
    RawBlock& s = set.Get(takePos->Block);
    std::memmove(s.Rec(takePos->Slot, rs), s.Rec(takePos->Slot + 1, rs),
                 static_cast<size_t>(s.count - takePos->Slot - 1) * rs);
    --s.count;
    lastOnes.push_back(s.number);
    uint16_t leaving = s.number;
    if (s.count == 0 && s.number == 1 && s.next != 0) {
      RawBlock& succ = set.Get(s.next);
      RawBlock& one = set.Get(1);
      std::memcpy(one.Rec(0, rs), succ.Rec(0, rs), static_cast<size_t>(succ.count) * rs);
      one.count = succ.count;
      succ.count = 0;
      if (put && at.Block == succ.number) at.Block = 1;
      for (int i = 0; i < one.count; ++i)
        if (!(put && at.Block == 1 && i == at.Slot)) noteMoves(one, i, i + 1);
      leaving = succ.number;
      lastOnes.push_back(leaving);
    }
    RawBlock& gone = set.Get(leaving);
    if (gone.count == 0 && !(put && at.Block == leaving)) {
      if (gone.prev != 0)
        set.Get(gone.prev).next = gone.next;
      else
        firstBlock = gone.next;
      if (gone.next != 0)
        set.Get(gone.next).prev = gone.prev;
      else
        lastBlock = gone.prev;
      gone.next = firstFree;
      gone.prev = 0;
      firstFree = gone.number;
      freed = gone.number;
      --used;
    }
    if (put && std::find(lastOnes.begin(), lastOnes.end(), at.Block) != lastOnes.end()) lastOnes.clear();
  }
}

void ChainChange::State::PutHeader(bool marker, uint32_t records, uint16_t usedNow, uint16_t files, uint16_t first,
                                   uint16_t last, uint16_t free) {
  uint8_t* head = f.head;
  const uint16_t was = LE16(head + off::kFileBlocks);
  PutLE32(head + off::kNumRecords, records);
  PutLE16(head + off::kUsedBlocks, usedNow);
  PutLE16(head + off::kFileBlocks, files);
  PutLE16(head + off::kFirstBlock, first);
  PutLE16(head + off::kLastBlock, last);
  if (files != was) PutLE16(head + off::kMaxBlocks, files);
  PutLE16(head + off::kFirstFree, free);
  head[kChangeMarker] = marker ? 1 : 0;
  WriteAt(f.fd, 0, head, kFixedHeader, f.path);
}

void ChainChange::Write() {
  State& s = *s_;
  ChainFile& f = s.f;
  TableInfo& t = *f.info;
  auto in = [](const std::vector<uint16_t>& v, uint16_t n) { return std::find(v.begin(), v.end(), n) != v.end(); };
  // 1. The marker; the count runs ahead only once a chain exists to hold it.
  const uint32_t aheadCount = t.FirstBlock != 0 ? s.count : t.RecordCount;
  s.PutHeader(true, aheadCount, t.UsedBlocks, t.FileBlocks, t.FirstBlock, t.LastBlock, s.freeAfterTake);
  // 2. New blocks, out of every chain's reach; a grown file's block count.
  for (auto& [n, b] : s.set.All())
    if (s.set.IsFresh(n) && !in(s.lastOnes, n)) s.set.Write(n);
  if (s.fileBlocks != t.FileBlocks)
    s.PutHeader(true, aheadCount, t.UsedBlocks, s.fileBlocks, t.FirstBlock, t.LastBlock, s.freeAfterTake);
  // 3. The other blocks: records and forward links, then back links alone.
  for (auto& [n, b] : s.set.All())
    if (!s.set.IsFresh(n) && !in(s.lastOnes, n) && !s.set.BackLinkOnly(n)) s.set.Write(n);
  for (auto& [n, b] : s.set.All())
    if (!s.set.IsFresh(n) && !in(s.lastOnes, n) && s.set.BackLinkOnly(n)) s.set.Write(n);
  // 4. The record's old block, once the record is at its new place.
  for (uint16_t n : s.lastOnes)
    if (n != s.freed) s.set.Write(n);
  // 5. A block leaving the chain, once the header no longer names it.
  if (s.freed != 0) {
    s.PutHeader(true, aheadCount, s.used, s.fileBlocks, s.firstBlock, s.lastBlock, s.freeAfterTake);
    s.set.Write(s.freed);
  }
  t.RecordCount = s.count;
  t.UsedBlocks = s.used;
  t.FileBlocks = s.fileBlocks;
  t.FirstBlock = s.firstBlock;
  t.LastBlock = s.lastBlock;
  t.FirstFreeBlock = s.firstFree;
  // 6. The tree.
  s.WriteTree();
  // 7. The header as the chain now is, the marker cleared.
  s.PutHeader(false, s.count, s.used, s.fileBlocks, s.firstBlock, s.lastBlock, s.firstFree);
}

// The leaves of the blocks that changed, left, or came; a tree that does not
// list them as the chain did (or that a look-up found stale) is written anew.
void ChainChange::State::WriteTree() {
  if (f.key.length == 0) return;
  if (!f.tree || f.treeStale) {
    if (!f.rebuildTree) throw EngineError(code::kIndexCorrupt, "Corrupt index of " + f.path + ".");
    f.rebuildTree();
    f.treeStale = false;
    if (f.tree) f.tree->Load();
    return;
  }
  const int rs = f.info->RecordSize;
  try {
    const size_t kl = static_cast<size_t>(f.key.length);
    auto firstKey = [&](RawBlock& b) { return b.Rec(0, rs); };
    if (set.All().size() == 1 && set.IsFresh(set.All().begin()->first) && f.info->UsedBlocks == 1 && f.tree->Empty()) {
      RawBlock& b = set.All().begin()->second;
      f.tree->Start(firstKey(b), b.number, static_cast<uint32_t>(b.count));
    } else {
      for (auto& [n, b] : set.All()) {
        const RawBlock* o = set.Original(n);
        if (!o || o->count == 0 || n == freed) continue;
        if (b.count == 0) throw StaleTree{};
        if (o->count != b.count || std::memcmp(o->bytes.data() + 6, b.bytes.data() + 6, kl) != 0)
          f.tree->Set(o->bytes.data() + 6, n, firstKey(b), static_cast<uint32_t>(b.count));
      }
      if (freed != 0) {
        const RawBlock* o = set.Original(freed);
        if (!o || o->count == 0) throw StaleTree{};
        f.tree->Remove(o->bytes.data() + 6, freed);
      }
      // New blocks, each after its predecessor (a new one first), whose entry is settled by now.
      std::vector<uint16_t> fresh;
      for (auto& [n, b] : set.All())
        if (set.IsFresh(n)) fresh.push_back(n);
      while (!fresh.empty()) {
        bool progressed = false;
        for (size_t i = 0; i < fresh.size(); ++i) {
          RawBlock& b = set.All().at(fresh[i]);
          if (b.prev != 0 && set.IsFresh(b.prev) && std::find(fresh.begin(), fresh.end(), b.prev) != fresh.end())
            continue;  // its predecessor is new too: after it
          if (b.prev == 0) throw StaleTree{};  // a new first block happens only in an empty file
          RawBlock& p = set.All().count(b.prev) ? set.All().at(b.prev) : set.Get(b.prev);
          f.tree->InsertAfter(firstKey(p), b.prev, firstKey(b), b.number, static_cast<uint32_t>(b.count));
          fresh.erase(fresh.begin() + static_cast<long>(i));
          progressed = true;
          break;
        }
        if (!progressed) throw StaleTree{};
      }
    }
    f.tree->Flush();
  } catch (const StaleTree&) {
    if (!f.rebuildTree) throw EngineError(code::kIndexCorrupt, "Corrupt index of " + f.path + ".");
    f.rebuildTree();
    f.tree->Load();
  }
}

}  // namespace paradox::detail
