// Changing tables: in-place updates, inserts in key order, key look-up.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/db/paradox/pxindex.h"
#include "platform/db/paradox/pximpl.h"
#include "platform/db/paradox/pxkeyorder.h"

namespace paradox {

using namespace detail;

// Reads block N of the open table with the checks of the cursor.
RawBlock detail::ReadRaw(int fd, const std::string& path, const TableInfo& t, uint16_t n) {
  RawBlock b;
  b.number = n;
  auto bad = [&](const std::string& what) -> void {
    throw EngineError(code::kFileCorrupt,
                      "Corrupt table file " + path + ": block " + std::to_string(n) + " " + what + ".");
  };
  if (n < 1 || n > t.FileBlocks) bad("is outside the file");
  b.bytes.assign(t.BlockSize, 0);
  const uint64_t pos = t.HeaderSize + static_cast<uint64_t>(n - 1) * t.BlockSize;
  const size_t got = ReadAt(fd, pos, b.bytes.data(), b.bytes.size(), path);
  if (got < 6) bad("is truncated");
  b.next = LE16(&b.bytes[0]);
  b.prev = LE16(&b.bytes[2]);
  const int16_t add = static_cast<int16_t>(LE16(&b.bytes[4]));
  const int rs = t.RecordSize;
  if (add < 0) {
    if (add != -rs) bad("has an impossible record area size");
    b.count = 0;
  } else {
    if (add % rs) bad("has an impossible record area size");
    b.count = add / rs + 1;
    if (b.count > (t.BlockSize - 6) / rs || 6 + static_cast<size_t>(b.count) * rs > got)
      bad("holds more records than fit");
  }
  if (b.next > t.FileBlocks) bad("links to a block outside the file");
  return b;
}

int Table::CompareKeys(const uint8_t* a, const uint8_t* b) const { return ComparePrimaryKeys(info_, a, b); }

RecordPos Table::UpdateRecord(const RecordPos& pos, const uint8_t* before, const uint8_t* after) {
  if (readOnly_) throw EngineError(code::kReadOnly, "Table " + path_ + " is read-only.");
  const int rs = info_.RecordSize;
  // Which fields change: blobs may not; keys and indexed fields take the indexes along.
  int first = -1, last = -1;
  bool keyChanged = false, indexed = false;
  for (size_t i = 0; i < info_.Fields.size(); ++i) {
    const FieldDef& f = info_.Fields[i];
    if (std::memcmp(before + f.Offset, after + f.Offset, f.Length) == 0) continue;
    if (IsBlobType(f.Type))
      throw EngineError(code::kNotSupported,
                        "Blob field " + f.Name + " of " + path_ + " cannot be changed.");
    keyChanged = keyChanged || static_cast<int>(i) < info_.KeyFields;
    for (const IndexDesc& d : impl_->indexes)
      if (!d.Primary && d.Maintained)
        for (int k : d.Fields) indexed = indexed || k == static_cast<int>(i);
  }
  for (int b = 0; b < rs; ++b)
    if (before[b] != after[b]) {
      if (first < 0) first = b;
      last = b;
    }
  if (first < 0) return pos;
  if (keyChanged || indexed) return UpdateKeyOrIndexed(pos, before, after, keyChanged);

  if (impl_->walker) impl_->walker->WriteBack();
  // Our record lock, or else the writer lock and nobody else's record lock.
  const uint64_t recRegion = RecordLockRegion(pos, before);
  std::optional<WriterGuard> writer;
  const bool sole = exclusive_ || impl_->writeLock() || impl_->leased;  // nobody else writes meanwhile
  if (!sole && !impl_->recordLocks.count(recRegion)) {
    writer.emplace(*impl_, path_);
    std::string holder;
    if (impl_->locker->Probe(recRegion, 1, true, &holder))
      ThrowLockConflict(code::kRecordLocked, "Record locked by another user.", path_, holder);
  }
  std::optional<MutexGuard> mutex;
  if (!sole) mutex.emplace(*impl_, path_);
  auto gone = [&]() -> void {
    throw EngineError(code::kRecordNotFound,
                      "The record was changed or deleted by another user (" + path_ + ").");
  };
  // Whether the record at P equals BEFORE now: the block's control word and
  // the record in one read.
  auto holds = [&](const RecordPos& p) {
    if (p.Block < 1 || (p.Block > info_.FileBlocks && (Refresh(), p.Block > info_.FileBlocks))) return false;
    const uint64_t blockAt = info_.HeaderSize + static_cast<uint64_t>(p.Block - 1) * info_.BlockSize;
    const size_t span = 6 + (static_cast<size_t>(p.Slot) + 1) * rs;
    if (span > static_cast<size_t>(info_.BlockSize)) return false;
    std::vector<uint8_t>& now = impl_->scratch;
    now.resize(span);
    if (ReadAt(fd_, blockAt, now.data(), span, path_) < span) return false;
    const int16_t add = static_cast<int16_t>(LE16(now.data() + 4));
    if (add < 0 || p.Slot > add / rs) return false;
    return std::memcmp(now.data() + 6 + static_cast<size_t>(p.Slot) * rs, before, rs) == 0;
  };
  RecordPos at = pos;
  if (!holds(at)) {
    // Another user's insert may have moved a keyed record: its key finds it.
    if (!info_.Keyed) gone();
    const std::optional<RecordPos> found = FindKey(before);
    if (!found || !holds(*found)) gone();
    at = *found;
  }
  const uint64_t recAt = info_.HeaderSize + static_cast<uint64_t>(at.Block - 1) * info_.BlockSize + 6 +
                         static_cast<uint64_t>(at.Slot) * rs;
  WriteAt(fd_, recAt + first, after + first, static_cast<size_t>(last - first + 1), path_);
  impl_->changed = true;
  return at;
}

std::optional<RecordPos> Table::FindKey(const uint8_t* keyRec) {
  if (!info_.Keyed) throw EngineError(code::kNotSupported, "Table " + path_ + " has no primary key.");
  // Under the writer mutex: a block read while another user rewrites it
  // could show its new record count over its old records.
  std::optional<MutexGuard> mutex;
  if (!exclusive_ && !impl_->writeLock() && !impl_->leased) mutex.emplace(*impl_, path_);
  Refresh();  // keys other users added since (and our walk's changes written back)
  const int rs = info_.RecordSize;
  uint16_t b = info_.FirstBlock;
  uint32_t seq = 1, steps = 0;
  while (b != 0) {
    if (++steps > static_cast<uint32_t>(info_.FileBlocks) + 1)
      throw EngineError(code::kFileCorrupt, "Corrupt table file " + path_ + ": the block chain loops.");
    RawBlock blk = ReadRaw(fd_, path_, info_, b);
    if (blk.count > 0 && ComparePrimaryKeys(info_, blk.Rec(blk.count - 1, rs), keyRec) >= 0) {
      for (int i = 0; i < blk.count; ++i) {
        const int c = ComparePrimaryKeys(info_, blk.Rec(i, rs), keyRec);
        if (c == 0) return RecordPos{b, static_cast<uint16_t>(i), seq + i};
        if (c > 0) return std::nullopt;
      }
    }
    seq += blk.count;
    b = blk.next;
  }
  return std::nullopt;
}

namespace {

// The blocks of the chain from FIRST, by their control words.
std::vector<bool> ChainMembers(int fd, const std::string& path, const TableInfo& t) {
  std::vector<bool> in(static_cast<size_t>(t.FileBlocks) + 1, false);
  for (uint16_t b = t.FirstBlock; b != 0;) {
    if (b > t.FileBlocks || in[b]) break;  // the walk itself reports such damage
    in[b] = true;
    uint8_t c[6];
    if (ReadAt(fd, t.HeaderSize + static_cast<uint64_t>(b - 1) * t.BlockSize, c, sizeof c, path) < sizeof c) break;
    b = LE16(c);
  }
  return in;
}

}  // namespace

uint16_t detail::CheckFreeBlock(int fd, const std::string& path, const TableInfo& t, uint16_t n) {
  auto refuse = [&](const std::string& why) -> void {
    throw EngineError(code::kFileCorrupt, "Corrupt table file " + path + ": its free list names block " +
                                              std::to_string(n) + ", which " + why + "; nothing was written.");
  };
  if (n == 1) refuse("starts the table");
  RawBlock fb = ReadRaw(fd, path, t, n);
  if (fb.count != 0) refuse("holds records");
  if (ChainMembers(fd, path, t)[n]) refuse("is part of the block chain");
  return fb.next;
}

void Table::RecoverInterruptedChange() {
  const uint64_t base = info_.HeaderSize;
  uint32_t records = 0;
  uint16_t used = 0, prev = 0, last = 0;
  for (uint16_t b = info_.FirstBlock; b != 0;) {
    if (++used > info_.FileBlocks)
      throw EngineError(code::kFileCorrupt, "Corrupt table file " + path_ + ": the block chain loops.");
    RawBlock blk = ReadRaw(fd_, path_, info_, b);
    if (blk.prev != prev) {
      uint8_t p[2];
      PutLE16(p, prev);
      WriteAt(fd_, base + static_cast<uint64_t>(b - 1) * info_.BlockSize + 2, p, 2, path_);
    }
    records += static_cast<uint32_t>(blk.count);
    prev = last = b;
    b = blk.next;
  }
  uint8_t head[kFixedHeader];
  std::memcpy(head, impl_->head, sizeof head);
  PutLE32(head + off::kNumRecords, records);
  PutLE16(head + off::kUsedBlocks, used);
  PutLE16(head + off::kLastBlock, last);
  head[kChangeMarker] = 0;
  WriteAt(fd_, 0, head, sizeof head, path_);
  impl_->changed = true;
  ReadHeader();
}

// Inserts write in an order after which a crash at any point leaves every
// committed record readable, by this engine and by other readers that walk
// the chain bounded by the header's counts:
//   1. the header: the change marker set, the record counted, a block taken
//      from the free list unlinked from it (a crash leaks that block);
//   2. a new block, whole, where no chain reaches it yet; a grown file's
//      block count in the header before anything links to the block;
//   3. the block that gets the record (one write: links and records), then
//      the back link of its successor;
//   4. the primary index;
//   5. the header: counts, first and last block, the marker cleared.
// Between 1 and 5 readers accept a count one ahead of the chain, a last
// block that is not the chain's last and a stale back link; the next writer
// that finds the marker set repairs the header (RecoverInterruptedChange).
RecordPos Table::InsertRecord(const uint8_t* recIn) {
  if (readOnly_) throw EngineError(code::kReadOnly, "Table " + path_ + " is read-only.");
  const int rs = info_.RecordSize;
  std::vector<uint8_t> rec(recIn, recIn + rs);
  for (const FieldDef& f : info_.Fields)
    if (IsBlobType(f.Type) && !IsBlank(f, rec.data())) {
      BlobRef r = GetBlobRef(f, rec.data());
      if (r.Offset != 0 || r.Slot != 0 || r.Length > r.Leader.size())
        throw EngineError(code::kNotSupported, "Blob field " + f.Name + " of " + path_ +
                                                   " can only hold what fits in the record.");
    }

  WriterGuard writer(*impl_, path_);
  MutexGuard mutex(*impl_, path_);
  Refresh();  // writes back a walk alone's changes too
  if (impl_->midChange) RecoverInterruptedChange();
  const int perBlock = (info_.BlockSize - 6) / rs;
  uint32_t autoInc = info_.AutoInc;
  for (const FieldDef& f : info_.Fields)
    if (f.Type == FieldType::AutoInc) {
      if (IsBlank(f, rec.data()))
        SetInt(f, rec.data(), static_cast<int32_t>(++autoInc));
      else if (*GetInt(f, rec.data()) > 0 && static_cast<uint32_t>(*GetInt(f, rec.data())) > autoInc)
        autoInc = static_cast<uint32_t>(*GetInt(f, rec.data()));
    }

  const bool upkeep = BeginInsertUpkeep(rec.data());

  // Find the block and slot: after the last record with a smaller key.
  RawBlock target;
  int slot = 0;
  uint32_t seq = 1;
  bool haveTarget = false;
  if (info_.FirstBlock != 0) {
    if (info_.Keyed) {
      uint16_t b = info_.FirstBlock;
      uint32_t steps = 0, s = 1;
      while (b != 0) {
        if (++steps > static_cast<uint32_t>(info_.FileBlocks) + 1)
          throw EngineError(code::kFileCorrupt, "Corrupt table file " + path_ + ": the block chain loops.");
        RawBlock blk = ReadRaw(fd_, path_, info_, b);
        int i = 0;
        while (i < blk.count && ComparePrimaryKeys(info_, blk.Rec(i, rs), rec.data()) < 0) ++i;
        if (i < blk.count && ComparePrimaryKeys(info_, blk.Rec(i, rs), rec.data()) == 0)
          throw EngineError(code::kKeyViolation, "Key violation.\nTable: " + path_);
        if (i < blk.count || blk.next == 0) {
          // Before the successor; at the start of a block, the end of the
          // previous block holds the key as well when it has room.
          target = std::move(blk);
          slot = i;
          seq = s + i;
          haveTarget = true;
          break;
        }
        s += blk.count;
        b = blk.next;
      }
    } else {
      target = ReadRaw(fd_, path_, info_, info_.LastBlock);
      slot = target.count;
      seq = info_.RecordCount - target.count + 1 + slot;
      haveTarget = true;
    }
  }
  if (info_.RecordCount == 0xFFFFFFFFu) throw EngineError(code::kTableFull, "Table " + path_ + " is full.");

  const uint64_t base = info_.HeaderSize;
  auto blockPos = [&](uint16_t n) { return base + static_cast<uint64_t>(n - 1) * info_.BlockSize; };
  uint16_t firstFree = info_.FirstFreeBlock;
  uint16_t fileBlocks = info_.FileBlocks, usedBlocks = info_.UsedBlocks;
  uint16_t firstBlock = info_.FirstBlock, lastBlock = info_.LastBlock;
  const uint32_t count = info_.RecordCount + 1;

  // A new block, when one is needed, is chosen before anything is written: a
  // block the free list names must be free, or the insert is refused.
  const bool split = haveTarget && target.count >= perBlock;
  uint16_t n = 0;
  if (!haveTarget || split) {
    if (firstFree != 0) {
      n = firstFree;
      firstFree = CheckFreeBlock(fd_, path_, info_, n);
    } else {
      if (fileBlocks == 0xFFFF) throw EngineError(code::kTableFull, "Table " + path_ + " is full.");
      n = static_cast<uint16_t>(fileBlocks + 1);
    }
  }

  uint8_t head[kFixedHeader];
  std::memcpy(head, impl_->head, sizeof head);
  auto putHeader = [&](uint32_t records, bool marker) {
    PutLE32(head + off::kNumRecords, records);
    PutLE16(head + off::kUsedBlocks, usedBlocks);
    PutLE16(head + off::kFileBlocks, fileBlocks);
    PutLE16(head + off::kFirstBlock, firstBlock);
    PutLE16(head + off::kLastBlock, lastBlock);
    if (fileBlocks != LE16(impl_->head + off::kFileBlocks)) PutLE16(head + off::kMaxBlocks, fileBlocks);
    if (autoInc != info_.AutoInc) PutLE32(head + off::kAutoInc, autoInc);
    if (firstFree != info_.FirstFreeBlock) PutLE16(head + off::kFirstFree, firstFree);
    head[kChangeMarker] = marker ? 1 : 0;
    WriteAt(fd_, 0, head, sizeof head, path_);
  };
  impl_->changed = true;
  // 1. The marker; the count runs ahead only once a chain exists to hold it.
  putHeader(haveTarget ? count : info_.RecordCount, true);

  RecordPos where;
  auto writeBlock = [&](uint16_t b, const std::vector<uint8_t>& bytes, int records) {
    // Whole block when it is new to the chain; otherwise control and records.
    WriteAt(fd_, blockPos(b), bytes.data(), records < 0 ? bytes.size() : 6 + static_cast<size_t>(records) * rs,
            path_);
  };
  auto grow = [&] {
    if (n > fileBlocks) fileBlocks = n;
  };
  if (!haveTarget) {
    std::vector<uint8_t> b(info_.BlockSize, 0);
    std::memcpy(&b[6], rec.data(), rs);
    writeBlock(n, b, -1);
    grow();
    firstBlock = lastBlock = n;
    usedBlocks = 1;
    where = RecordPos{n, 0, 1};
  } else if (!split) {
    uint8_t* at = target.Rec(slot, rs);
    std::memmove(at + rs, at, static_cast<size_t>(target.count - slot) * rs);
    std::memcpy(at, rec.data(), rs);
    PutLE16(&target.bytes[4], static_cast<uint16_t>(target.count * rs));
    writeBlock(target.number, target.bytes, target.count + 1);
    where = RecordPos{target.number, static_cast<uint16_t>(slot), seq};
  } else {
    // Full: a new last block for an append at the end, else split in halves.
    std::vector<uint8_t> all;
    all.reserve(static_cast<size_t>(target.count + 1) * rs);
    all.insert(all.end(), target.Rec(0, rs), target.Rec(slot, rs));
    all.insert(all.end(), rec.begin(), rec.end());
    all.insert(all.end(), target.Rec(slot, rs), target.Rec(target.count, rs));
    const int total = target.count + 1;
    const bool append = target.next == 0 && slot == target.count;
    const int keep = append ? target.count : total / 2;
    // 2. The new block, out of every chain's reach, and the file's block count.
    std::vector<uint8_t> nb(info_.BlockSize, 0);
    PutLE16(&nb[0], target.next);
    PutLE16(&nb[2], target.number);
    PutLE16(&nb[4], static_cast<uint16_t>((total - keep - 1) * rs));
    std::memcpy(&nb[6], all.data() + static_cast<size_t>(keep) * rs, static_cast<size_t>(total - keep) * rs);
    writeBlock(n, nb, -1);
    if (n > fileBlocks) {
      grow();
      putHeader(count, true);
    }
    // 3. The block that splits now links the new one; then the back link.
    PutLE16(&target.bytes[0], n);
    PutLE16(&target.bytes[4], static_cast<uint16_t>((keep - 1) * rs));
    std::memcpy(&target.bytes[6], all.data(), static_cast<size_t>(keep) * rs);
    writeBlock(target.number, target.bytes, keep);
    if (target.next != 0) {
      uint8_t prev[2];
      PutLE16(prev, n);
      WriteAt(fd_, blockPos(target.next) + 2, prev, 2, path_);
    } else {
      lastBlock = n;
    }
    ++usedBlocks;
    where = slot < keep ? RecordPos{target.number, static_cast<uint16_t>(slot), seq}
                        : RecordPos{n, static_cast<uint16_t>(slot - keep), seq};
  }
  info_.RecordCount = count;
  info_.UsedBlocks = usedBlocks;
  info_.FileBlocks = fileBlocks;
  info_.FirstBlock = firstBlock;
  info_.LastBlock = lastBlock;

  if (info_.Keyed) {
    // 4. The primary index is written anew from the chain: first key and count per block.
    const std::vector<PxLeaf> leaves = ChainLeaves(fd_, path_, info_);
    const std::string px = SiblingPath(path_, "PX");
    if (impl_->pxFd < 0) {
      impl_->pxFd = open(px.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (impl_->pxFd < 0) ThrowSystemError(errno, "open", px);
    }
    WritePrimaryIndexKeepingTie(impl_->pxFd, px, info_, impl_->changeCount, leaves);
  }

  // 5. The header as the chain now is; the marker cleared.
  putHeader(count, false);
  std::memcpy(impl_->head, head, sizeof head);
  impl_->midChange = false;
  info_.AutoInc = autoInc;
  info_.FirstFreeBlock = firstFree;
  fileSize_ = std::max<uint64_t>(fileSize_, blockPos(fileBlocks) + info_.BlockSize);
  if (upkeep) EndInsertUpkeep();
  return where;
}

}  // namespace paradox
