// Changing tables: in-place updates, inserts in key order, key look-up.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/db/paradox/pxindex.h"
#include "platform/db/paradox/pximpl.h"

namespace paradox {

using namespace detail;

namespace {

int KeyLength(const TableInfo& t) {
  int n = 0;
  for (int i = 0; i < t.KeyFields; ++i) n += t.Fields[i].Length;
  return n;
}

}  // namespace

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

int Table::CompareKeys(const uint8_t* a, const uint8_t* b) const {
  const int n = KeyLength(info_);
  return std::memcmp(a, b, n);
}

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

  // Our record lock, or else the writer lock and nobody else's record lock.
  const uint64_t recRegion = Locker::RecordRegion(pos.Block, pos.Slot);
  std::optional<WriterGuard> writer;
  const bool sole = exclusive_ || impl_->writeLock;  // nobody else writes meanwhile
  if (!sole && !impl_->recordLocks.count(recRegion)) {
    writer.emplace(*impl_, path_);
    std::string holder;
    if (impl_->locker->Probe(recRegion, 1, true, &holder))
      ThrowLockConflict(code::kRecordLocked, "Record locked by another user.", path_, holder);
  }
  std::optional<MutexGuard> mutex;
  if (!sole) mutex.emplace(*impl_->locker);
  auto gone = [&]() -> void {
    throw EngineError(code::kRecordNotFound,
                      "The record was changed or deleted by another user (" + path_ + ").");
  };
  if (pos.Block < 1 || (pos.Block > info_.FileBlocks && (Refresh(), pos.Block > info_.FileBlocks))) gone();
  // The block's control word and the record, as they are now: one read.
  const uint64_t blockAt = info_.HeaderSize + static_cast<uint64_t>(pos.Block - 1) * info_.BlockSize;
  const size_t span = 6 + (static_cast<size_t>(pos.Slot) + 1) * rs;
  if (span > static_cast<size_t>(info_.BlockSize)) gone();
  std::vector<uint8_t>& now = impl_->scratch;
  now.resize(span);
  if (ReadAt(fd_, blockAt, now.data(), span, path_) < span) gone();
  const int16_t add = static_cast<int16_t>(LE16(now.data() + 4));
  if (add < 0 || pos.Slot > add / rs) gone();
  const uint64_t recAt = blockAt + 6 + static_cast<uint64_t>(pos.Slot) * rs;
  if (std::memcmp(now.data() + 6 + static_cast<size_t>(pos.Slot) * rs, before, rs) != 0) gone();
  WriteAt(fd_, recAt + first, after + first, static_cast<size_t>(last - first + 1), path_);
  return pos;
}

std::optional<RecordPos> Table::FindKey(const uint8_t* keyRec) {
  if (!info_.Keyed) throw EngineError(code::kNotSupported, "Table " + path_ + " has no primary key.");
  const int rs = info_.RecordSize, kl = KeyLength(info_);
  uint16_t b = info_.FirstBlock;
  uint32_t seq = 1, steps = 0;
  while (b != 0) {
    if (++steps > static_cast<uint32_t>(info_.FileBlocks) + 1)
      throw EngineError(code::kFileCorrupt, "Corrupt table file " + path_ + ": the block chain loops.");
    RawBlock blk = ReadRaw(fd_, path_, info_, b);
    if (blk.count > 0 && std::memcmp(blk.Rec(blk.count - 1, rs), keyRec, kl) >= 0) {
      for (int i = 0; i < blk.count; ++i) {
        const int c = std::memcmp(blk.Rec(i, rs), keyRec, kl);
        if (c == 0) return RecordPos{b, static_cast<uint16_t>(i), seq + i};
        if (c > 0) return std::nullopt;
      }
    }
    seq += blk.count;
    b = blk.next;
  }
  return std::nullopt;
}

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
  MutexGuard mutex(*impl_->locker);
  Refresh();
  const int kl = KeyLength(info_);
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
        while (i < blk.count && std::memcmp(blk.Rec(i, rs), rec.data(), kl) < 0) ++i;
        if (i < blk.count && std::memcmp(blk.Rec(i, rs), rec.data(), kl) == 0)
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
  auto newBlock = [&]() -> uint16_t {
    if (firstFree != 0) {
      RawBlock fb = ReadRaw(fd_, path_, info_, firstFree);
      uint16_t n = firstFree;
      firstFree = fb.next;
      return n;
    }
    if (fileBlocks == 0xFFFF) throw EngineError(code::kTableFull, "Table " + path_ + " is full.");
    return ++fileBlocks;
  };
  auto writeBlock = [&](uint16_t n, const std::vector<uint8_t>& bytes, int count) {
    // Whole block when it is new to the chain; otherwise control and records.
    WriteAt(fd_, blockPos(n), bytes.data(), count < 0 ? bytes.size() : 6 + static_cast<size_t>(count) * rs, path_);
  };
  RecordPos where;
  if (!haveTarget) {
    const uint16_t n = newBlock();
    std::vector<uint8_t> b(info_.BlockSize, 0);
    std::memcpy(&b[6], rec.data(), rs);
    writeBlock(n, b, -1);
    firstBlock = lastBlock = n;
    usedBlocks = 1;
    where = RecordPos{n, 0, 1};
  } else if (target.count < perBlock) {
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
    const uint16_t n = newBlock();
    std::vector<uint8_t> nb(info_.BlockSize, 0);
    PutLE16(&nb[0], target.next);
    PutLE16(&nb[2], target.number);
    PutLE16(&nb[4], static_cast<uint16_t>((total - keep - 1) * rs));
    std::memcpy(&nb[6], all.data() + static_cast<size_t>(keep) * rs, static_cast<size_t>(total - keep) * rs);
    writeBlock(n, nb, -1);
    if (target.next != 0) {
      uint8_t prev[2];
      PutLE16(prev, n);
      WriteAt(fd_, blockPos(target.next) + 2, prev, 2, path_);
    } else {
      lastBlock = n;
    }
    PutLE16(&target.bytes[0], n);
    PutLE16(&target.bytes[4], static_cast<uint16_t>((keep - 1) * rs));
    std::memcpy(&target.bytes[6], all.data(), static_cast<size_t>(keep) * rs);
    writeBlock(target.number, target.bytes, keep);
    ++usedBlocks;
    where = slot < keep ? RecordPos{target.number, static_cast<uint16_t>(slot), seq}
                        : RecordPos{n, static_cast<uint16_t>(slot - keep), seq};
  }

  // Header: only the counters that follow the records and blocks.
  uint8_t h[0x12 - 0x06];
  PutLE32(h, info_.RecordCount + 1);
  PutLE16(h + 4, usedBlocks);
  PutLE16(h + 6, fileBlocks);
  PutLE16(h + 8, firstBlock);
  PutLE16(h + 10, lastBlock);
  WriteAt(fd_, off::kNumRecords, h, sizeof h, path_);
  if (fileBlocks != info_.FileBlocks) {
    uint8_t mb[2];
    PutLE16(mb, fileBlocks);
    WriteAt(fd_, off::kMaxBlocks, mb, 2, path_);
  }
  if (autoInc != info_.AutoInc) {
    uint8_t ai[4];
    PutLE32(ai, autoInc);
    WriteAt(fd_, off::kAutoInc, ai, 4, path_);
  }
  if (firstFree != info_.FirstFreeBlock) {
    uint8_t ff[2];
    PutLE16(ff, firstFree);
    WriteAt(fd_, off::kFirstFree, ff, 2, path_);
  }
  Refresh();

  if (info_.Keyed) {
    // The primary index is written anew from the chain: first key and count per block.
    std::vector<PxLeaf> leaves;
    uint16_t b = info_.FirstBlock;
    uint32_t steps = 0;
    while (b != 0) {
      if (++steps > static_cast<uint32_t>(info_.FileBlocks) + 1)
        throw EngineError(code::kFileCorrupt, "Corrupt table file " + path_ + ": the block chain loops.");
      RawBlock blk = ReadRaw(fd_, path_, info_, b);
      if (blk.count > 0) {
        PxLeaf leaf;
        leaf.key.assign(blk.Rec(0, rs), blk.Rec(0, rs) + kl);
        leaf.block = b;
        leaf.count = static_cast<uint32_t>(blk.count);
        leaves.push_back(std::move(leaf));
      }
      b = blk.next;
    }
    const std::string px = SiblingPath(path_, "PX");
    int pfd = open(px.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (pfd < 0) ThrowSystemError(errno, "open", px);
    try {
      // Keep the index's tie to the table exactly as it was found.
      uint8_t check = 0;
      const bool had = ReadAt(pfd, off::kIndexCheck, &check, 1, px) == 1;
      WritePrimaryIndex(pfd, px, info_, impl_->changeCount, leaves);
      if (had) WriteAt(pfd, off::kIndexCheck, &check, 1, px);
    } catch (...) {
      close(pfd);
      throw;
    }
    close(pfd);
  }
  if (upkeep) EndInsertUpkeep();
  return where;
}

}  // namespace paradox
