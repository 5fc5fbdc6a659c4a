// Cursors: walks over a table's records in table order, a window of blocks
// read at a time.
#include <errno.h>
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
#include "platform/db/paradox/pxtree.h"

namespace paradox {

using namespace detail;

namespace {

// How many file's worths of blocks a walk may go before it is taken for a loop.
constexpr uint32_t kLoopLooks = 4;

[[noreturn]] void BlockCorrupt(const std::string& path, uint16_t block, const std::string& what) {
  throw EngineError(code::kFileCorrupt,
                    "Corrupt table file " + path + ": block " + std::to_string(block) + " " + what + ".");
}

}  // namespace

Cursor::Cursor(Table& table) : table_(table) {}

Cursor::~Cursor() {
  try {
    if (table_.impl_->walker == this)
      table_.EndSoleWalk();
    else
      WriteBack();
  } catch (const EngineError&) {
    // A failed write-back at destruction has no caller to tell; the table
    // class ends the walk before it closes and reports it there.
  }
}

void Cursor::LoadBlock(uint16_t block, uint32_t firstSeq, bool fresh) {
  const TableInfo* info = &table_.info_;
  if (block < 1 || block > info->FileBlocks) {
    table_.Refresh();  // another program may have added blocks
    info = &table_.info_;
    if (block < 1 || block > info->FileBlocks)
      BlockCorrupt(table_.path_, block, "is outside the file (" + std::to_string(info->FileBlocks) + " blocks)");
  }
  const uint32_t bound = static_cast<uint32_t>(info->FileBlocks) + 1;
  if (++steps_ > bound) {
    // More blocks than the file holds: a loop, or blocks others' moves
    // re-linked behind the walk while it went (then it goes on). The file's
    // chain is looked at again after each file's worth of blocks; a walk
    // that still goes on after a few of them follows a loop the file's
    // chain does not show (a back-link loop, or one behind a change marker).
    if (steps_ > kLoopLooks * bound) BlockCorrupt(table_.path_, block, "closes a loop in the block chain");
    if ((steps_ - 1) % bound == 0) {
      const std::string damage = table_.ChainDamage();
      if (!damage.empty()) BlockCorrupt(table_.path_, block, "closes a loop in the block chain (" + damage + ")");
      info = &table_.info_;
    }
  }
  const size_t bs = static_cast<size_t>(info->BlockSize);
  Cursor* walker = table_.impl_->walker;
  // Reads from the file see what a walk alone of another cursor changed.
  if (walker && walker != this) table_.SettleWalk();
  size_t got;
  if (InWindow(block)) {
    const size_t at = (block - winFirst_) * bs;
    blk_ = window_.data() + at;
    if (fresh) {
      WriteBack();
      // Only this block is read again; the blocks after it in the window
      // are as current as any the walk reads ahead.
      ReadGuard read(*table_.impl_, table_.path_);
      got = ReadAt(table_.fd_, info->HeaderSize + static_cast<uint64_t>(block - 1) * bs, window_.data() + at, bs,
                   table_.path_);
      if (got < bs) {  // the file ends inside this block now: nothing after it is kept
        winBytes_ = at + got;
        winCount_ = block - winFirst_ + 1;
      }
      ShowWaitingPosts(block, block + 1);
    } else {
      got = std::min(bs, winBytes_ - at);
    }
  } else {
    WriteBack();
    constexpr size_t kWindowBytes = 64 * 1024;
    const int want = std::max<int>(1, std::min<int>(static_cast<int>(kWindowBytes / bs), info->FileBlocks - block + 1));
    if (window_.size() < want * bs) window_.resize(want * bs);
    const uint64_t pos = info->HeaderSize + static_cast<uint64_t>(block - 1) * bs;
    {
      ReadGuard read(*table_.impl_, table_.path_);
      winBytes_ = ReadAt(table_.fd_, pos, window_.data(), want * bs, table_.path_);
    }
    winFirst_ = block;
    winCount_ = want;
    blk_ = window_.data();
    got = std::min(bs, winBytes_);
    ShowWaitingPosts(winFirst_, winFirst_ + winCount_);
  }
  const int count = BlockCount(block, got);
  const uint16_t next = LE16(blk_);
  if (next > info->FileBlocks && (table_.Refresh(), next > table_.info_.FileBlocks))
    BlockCorrupt(table_.path_, block, "links to a block outside the file");
  block_ = block;
  count_ = count;
  firstSeq_ = firstSeq;
}

bool Cursor::InWindow(uint16_t block) const {
  return winCount_ > 0 && block >= winFirst_ && block < winFirst_ + winCount_ &&
         winBytes_ > static_cast<size_t>(block - winFirst_) * static_cast<size_t>(table_.info_.BlockSize);
}

bool Cursor::Seek(const uint8_t* key) {
  Invalidate();
  countKnown_ = false;
  steps_ = 0;
  stay_ = false;
  eof_ = bof_ = false;
  // One view of the chain: the search and the blocks it names, with what
  // other users committed before it.
  ReadGuard read(*table_.impl_, table_.path_);
  table_.Refresh();
  std::unique_ptr<IndexTree> tree;
  ChainFile f = table_.DataChain(&tree, table_.impl_->head, false);
  const Place p = Locate(f, key);
  if (p.block == 0) {
    eof_ = true;
    return false;
  }
  LoadBlock(p.block, p.seqNo > static_cast<uint32_t>(p.slot) ? p.seqNo - p.slot : 0);
  int slot = p.slot;
  while (slot >= count_) {  // past this block's last record: the next block's first
    if (LE16(blk_) == 0) {
      eof_ = true;
      return false;
    }
    LoadBlock(LE16(blk_), 0);
    slot = 0;
  }
  slot_ = slot;
  return true;
}

bool Cursor::SeekOnTheWay(const uint8_t* key) {
  const uint32_t steps = steps_;
  const bool found = Seek(key);
  steps_ += steps;
  return found;
}

bool Cursor::PeekNext(std::vector<uint8_t>* rec) {
  if (!HasRecord()) return false;
  const TableInfo& info = table_.info_;
  const size_t rs = static_cast<size_t>(info.RecordSize), bs = static_cast<size_t>(info.BlockSize);
  if (slot_ + 1 < count_) {
    rec->assign(blk_ + 6 + (slot_ + 1) * rs, blk_ + 6 + (slot_ + 2) * rs);
    return true;
  }
  std::vector<uint8_t> own(bs);
  uint32_t steps = 0;
  for (uint16_t b = LE16(blk_), from = block_; b != 0 && ++steps <= static_cast<uint32_t>(info.FileBlocks) + 1u;) {
    const uint8_t* p = own.data();
    if (InWindow(b) && winBytes_ >= (b - winFirst_ + 1) * bs) {
      p = window_.data() + (b - winFirst_) * bs;
    } else {
      ReadGuard read(*table_.impl_, table_.path_);
      if (ReadAt(table_.fd_, info.HeaderSize + static_cast<uint64_t>(b - 1) * bs, own.data(), bs, table_.path_) < bs)
        return false;
    }
    const int16_t add = static_cast<int16_t>(LE16(p + 4));
    if (p == own.data() && info.Keyed && !table_.impl_->Alone() && (add < 0 || LE16(p + 2) != from)) {
      // Read after this block was, and no longer (or not yet) its successor:
      // others changed the chain here. The record after this one by its key.
      return FollowerByKey(rec);
    }
    if (add >= 0 && static_cast<size_t>(add) + 6 + rs <= bs) {
      rec->assign(p + 6, p + 6 + rs);
      return true;
    }
    from = b;
    b = LE16(p);
  }
  return false;
}

bool Cursor::FollowerByKey(std::vector<uint8_t>* rec) {
  const TableInfo& info = table_.info_;
  const std::vector<uint8_t> key(Data(), Data() + info.RecordSize);
  // One view of the chain: the search and the blocks after the place found.
  ReadGuard read(*table_.impl_, table_.path_);
  table_.Refresh();
  std::unique_ptr<IndexTree> tree;
  ChainFile f = table_.DataChain(&tree, table_.impl_->head, false);
  const Place p = Locate(f, key.data());
  int slot = p.exact ? p.slot + 1 : p.slot;
  uint32_t steps = 0;
  for (uint16_t b = p.block; b != 0 && ++steps <= static_cast<uint32_t>(info.FileBlocks) + 1u; slot = 0) {
    RawBlock blk = ReadRaw(table_.fd_, table_.path_, info, b);
    if (slot < blk.count) {
      const uint8_t* r = blk.Rec(slot, info.RecordSize);
      rec->assign(r, r + info.RecordSize);
      return true;
    }
    b = blk.next;
  }
  return false;
}

int Cursor::BlockCount(uint16_t block, size_t got) const {
  const int16_t add = static_cast<int16_t>(LE16(blk_ + 4));
  const int rs = table_.info_.RecordSize;
  if (add < 0) {
    if (add != -rs) BlockCorrupt(table_.path_, block, "has an impossible record area size");
    return 0;
  }
  if (add % rs != 0) BlockCorrupt(table_.path_, block, "has an impossible record area size");
  const int count = add / rs + 1;
  if (count > (table_.info_.BlockSize - 6) / rs) BlockCorrupt(table_.path_, block, "holds too many records");
  if (6 + static_cast<size_t>(count) * rs > got) BlockCorrupt(table_.path_, block, "is truncated");
  return count;
}

uint16_t Cursor::Restart(bool fromFirst) {
  table_.Refresh();  // what other users committed since
  Invalidate();
  stay_ = false;
  steps_ = 0;
  countKnown_ = fromFirst;  // sequence numbers count from the first record only
  bof_ = eof_ = false;
  const uint16_t b = fromFirst ? table_.info_.FirstBlock : table_.info_.LastBlock;
  if (b == 0) {
    eof_ = bof_ = true;
    count_ = 0;
  }
  return b;
}

bool Cursor::First() {
  const uint16_t b = Restart(true);
  if (b == 0) return false;
  LoadBlock(b, 1);
  slot_ = 0;
  while (count_ == 0) {  // an empty block inside the chain holds nothing to show
    uint16_t nb = LE16(blk_);
    if (nb == 0) {
      eof_ = bof_ = true;
      return false;
    }
    LoadBlock(nb, 1);
  }
  return true;
}

uint16_t Cursor::LinkOnDisk(uint16_t n) {
  const TableInfo& info = table_.info_;
  uint8_t c[2];
  ReadGuard read(*table_.impl_, table_.path_);
  if (ReadAt(table_.fd_, info.HeaderSize + static_cast<uint64_t>(n - 1) * info.BlockSize, c, sizeof c,
             table_.path_) < sizeof c)
    return 0;
  return LE16(c);
}

bool Cursor::Next() {
  if (eof_) return false;
  if (bof_) return First();
  // A walk alone hands the table over to an opener that waits: at a new
  // window, and at any step once a few milliseconds have passed.
  if (table_.impl_->walker == this) LookForOpener(slot_ + 1 >= count_ && !InWindow(LE16(blk_)));
  if (std::exchange(stay_, false)) return true;
  if (slot_ + 1 < count_) {
    ++slot_;
    return true;
  }
  // The last record shown, and where it was: the walk finds its place again
  // from there should the next block have left the chain since this one was
  // read (another user's key move emptied it, and a change may have taken
  // it again elsewhere).
  shown_.assign(Data(), Data() + table_.info_.RecordSize);
  const uint16_t shownBlock = block_;
  const int shownSlot = slot_;
  const uint32_t shownSeq = firstSeq_;
  std::optional<ReadGuard> view;  // once the chain seems to have changed: one view of it to the step's end
  bool refound = false;
  uint32_t seq = firstSeq_ ? firstSeq_ + count_ : 0;  // a number not known stays so
  for (;;) {
    const uint16_t nb = LE16(blk_);
    if (nb == 0) {
      eof_ = true;
      const uint32_t seen = seq - 1;
      if (countKnown_ && (block_ != table_.info_.LastBlock || seen != table_.info_.RecordCount)) {
        // The walk may have met records others moved meanwhile (seen twice,
        // or missed): only a chain that disagrees with its header under the
        // writer mutex is damaged.
        const std::string damage = table_.ChainDamage();
        if (!damage.empty()) throw EngineError(code::kFileCorrupt, "Corrupt table file " + table_.path_ + ": " + damage + ".");
      }
      return false;
    }
    const uint16_t from = block_;
    LoadBlock(nb, seq);
    if (LE16(blk_ + 2) != from || count_ == 0) {
      // Read ahead before another user changed the chain here, or since FROM
      // was read: read it again, with the link that leads to it, in one view
      // of the chain.
      if (!view) view.emplace(*table_.impl_, table_.path_);
      --steps_;
      LoadBlock(nb, seq, true);
      table_.Refresh();
      // In the chain: FROM links to it now, and it links back to FROM. A back
      // link that differs is one a change cut off left stale (the forward
      // chain shows it whole), or tells nothing more once FROM itself was
      // read in this view.
      const bool chained = LinkOnDisk(from) == nb && (LE16(blk_ + 2) == from || refound || table_.impl_->midChange);
      if (!chained) {
        // It left the chain (a free block, or one another change took): the
        // walk finds its place again, at the last record it showed.
        refound = true;
        if (table_.info_.Keyed) {
          if (!SeekOnTheWay(shown_.data())) return false;
          // The first record after it: the one found, unless that is it.
          if (table_.CompareKeys(Data(), shown_.data()) != 0) return true;
        } else {
          // Records of an unkeyed table stay where they are: on from its
          // own place, read again.
          LoadBlock(shownBlock, shownSeq, true);
          slot_ = std::min(shownSlot, std::max(count_ - 1, 0));
        }
        if (slot_ + 1 < count_) {
          ++slot_;
          return true;
        }
        seq = firstSeq_ ? firstSeq_ + count_ : 0;
        continue;
      }
      // An empty block the chain holds: on to its successor.
    }
    if (count_ > 0) break;
  }
  slot_ = 0;
  return true;
}

bool Cursor::Last() {
  const uint16_t b = Restart(false);
  if (b == 0) return false;
  LoadBlock(b, 0);
  // A block added at the end by a change under way is not yet the header's last.
  while (table_.impl_->midChange && LE16(blk_) != 0) LoadBlock(LE16(blk_), 0);
  firstSeq_ = table_.info_.RecordCount >= static_cast<uint32_t>(count_)
                  ? table_.info_.RecordCount - count_ + 1 : 1;
  while (count_ == 0) {
    uint16_t pb = LE16(blk_ + 2);
    if (pb == 0) {
      eof_ = bof_ = true;
      return false;
    }
    uint32_t seq = firstSeq_;
    LoadBlock(pb, 0);
    firstSeq_ = seq >= static_cast<uint32_t>(count_) ? seq - count_ : 1;
  }
  slot_ = count_ - 1;
  return true;
}

bool Cursor::Prior() {
  if (bof_) return false;
  if (eof_) return Last();
  if (slot_ > 0) {
    --slot_;
    return true;
  }
  // The record the cursor stands on: the step back starts from it again
  // should the chain have changed around its block since it was read.
  const std::vector<uint8_t> standing(Data(), Data() + table_.info_.RecordSize);
  std::optional<ReadGuard> view;  // once it has: one view of the chain to the step's end
  for (;;) {
    const uint16_t cur = block_;
    const uint16_t pb = LE16(blk_ + 2);
    if (pb == 0) {
      bof_ = true;
      return false;
    }
    const uint32_t seq = firstSeq_;
    LoadBlock(pb, 0, true);
    if (LE16(blk_) != cur) {
      table_.Refresh();
      if (table_.impl_->midChange) {
        // A change cut off links the new block forward before the old back
        // link is set: the predecessor is reached from the stale one.
        while (LE16(blk_) != cur) {
          if (LE16(blk_) == 0) BlockCorrupt(table_.path_, pb, "does not link forward to its successor");
          LoadBlock(LE16(blk_), 0, true);
        }
      } else if (!view) {
        // CUR was read before another user changed the chain around it (split
        // the block before it, or moved its records away): in one view of the
        // chain, back to the record the cursor stood on, and a step back from
        // there. Only a predecessor that disagrees in that view is damage.
        view.emplace(*table_.impl_, table_.path_);
        if (table_.info_.Keyed) {
          if (!SeekOnTheWay(standing.data())) return Last();  // every record is before it
        } else {
          LoadBlock(cur, seq, true);
          slot_ = 0;
        }
        if (slot_ > 0) {
          --slot_;
          return true;
        }
        continue;
      } else {
        BlockCorrupt(table_.path_, pb, "does not link forward to its successor");
      }
    }
    firstSeq_ = seq == 0 ? 0 : seq > static_cast<uint32_t>(count_) ? seq - count_ : 1;
    if (count_ > 0) break;
  }
  slot_ = count_ - 1;
  return true;
}

const uint8_t* Cursor::Data() const {
  return blk_ + 6 + static_cast<size_t>(slot_) * table_.info_.RecordSize;
}

RecordPos Cursor::Pos() const {
  RecordPos p;
  if (!HasRecord()) return p;
  p.Block = block_;
  p.Slot = static_cast<uint16_t>(slot_);
  p.SeqNo = firstSeq_ ? firstSeq_ + slot_ : 0;
  return p;
}

bool Cursor::GoTo(const RecordPos& pos) {
  Invalidate();
  stay_ = false;
  countKnown_ = false;
  steps_ = 0;
  eof_ = bof_ = false;
  if (pos.Block == 0) {
    eof_ = true;
    return false;
  }
  LoadBlock(pos.Block, pos.SeqNo > pos.Slot ? pos.SeqNo - pos.Slot : 0);
  if (pos.Slot >= count_) {
    eof_ = true;
    return false;
  }
  slot_ = pos.Slot;
  return true;
}

bool Cursor::GoToSeqNo(uint32_t n) {
  if (n == 0) return false;
  table_.Refresh();
  Invalidate();
  stay_ = false;
  countKnown_ = false;
  steps_ = 0;
  eof_ = bof_ = false;
  uint16_t b = table_.info_.FirstBlock;
  uint32_t seq = 1;
  while (b != 0) {
    LoadBlock(b, seq);
    if (n < seq + count_) {
      slot_ = static_cast<int>(n - seq);
      return true;
    }
    seq += count_;
    b = LE16(blk_);
  }
  eof_ = true;
  return false;
}

void Cursor::Reload() {
  if (block_ == 0 || eof_ || bof_) return;
  const int slot = slot_;
  steps_ = 0;
  LoadBlock(block_, firstSeq_, true);
  if (slot >= count_) {
    eof_ = true;
    return;
  }
  slot_ = slot;
}

bool Cursor::Patch(const RecordPos& pos, const uint8_t* rec) {
  if (!HasRecord() || pos.Block != block_ || pos.Slot >= count_) return false;
  std::memcpy(window_.data() + (blk_ - window_.data()) + 6 + static_cast<size_t>(pos.Slot) * table_.info_.RecordSize, rec,
              static_cast<size_t>(table_.info_.RecordSize));
  return true;
}

}  // namespace paradox
