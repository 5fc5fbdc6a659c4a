// Changing tables: edits in place of fields no index covers, inserts in key
// order (made, like key and indexed edits, with their writes captured and
// then written through the marker: pxupkeep.cpp), key look-up; the chain's
// block reads and the mending of a header a cut-off change left ahead.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/db/paradox/pxchain.h"
#include "platform/db/paradox/pxindex.h"
#include "platform/db/paradox/pximpl.h"
#include "platform/db/paradox/pxsecondary.h"
#include "platform/db/paradox/pxtree.h"
#include "platform/db/paradox/pxkeyorder.h"
#include "platform/db/paradox/pxplan.h"
#include "platform/db/paradox/pxwriteset.h"
#include "platform/base/scopeguard.h"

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
  SettleWalk(Settle::Indexes);
  const int rs = info_.RecordSize;
  const RecordChange change = PlanRecordChange(info_, impl_->indexes, before, after);
  if (!change.blob.empty())
    throw EngineError(code::kNotSupported, "Blob field " + change.blob + " of " + path_ + " cannot be changed.");
  if (!change.changed) return pos;
  if (!change.Plain()) return UpdateKeyOrIndexed(pos, before, after, change);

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
  // Readers of others wait while the record is written (no torn record).
  std::optional<MutexGuard> mutex;
  if (!impl_->Alone()) {
    mutex.emplace(*impl_, path_);
    // A change another user's program left unfinished is finished first:
    // its writes, written again, must not overwrite this one. (Alone with the
    // table, or under this open's write lock, that was done when it began.)
    if (!impl_->writeLock() && impl_->marker->Exists()) {
      WriterGuard finishing(*impl_, path_);
      Refresh();
      FinishLeftChanges();
    }
  }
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
  WriteAt(fd_, recAt + change.first, after + change.first, static_cast<size_t>(change.last - change.first + 1), path_);
  impl_->changed = true;
  return at;
}

std::optional<RecordPos> Table::FindKey(const uint8_t* keyRec) {
  if (!info_.Keyed) throw EngineError(code::kNotSupported, "Table " + path_ + " has no primary key.");
  // One view of the chain: no other user's change is half seen.
  SettleWalk();
  ReadGuard read(*impl_, path_);
  Refresh();  // keys other users added since
  std::unique_ptr<IndexTree> tree;
  ChainFile f = DataChain(&tree, impl_->head, false);
  const Place p = Locate(f, keyRec);
  if (!p.exact) return std::nullopt;
  return RecordPos{p.block, static_cast<uint16_t>(p.slot), p.seqNo};
}

void detail::WalkChain(int fd, const std::string& path, const TableInfo& t,
                       const std::function<bool(RawBlock&)>& visit) {
  uint32_t steps = 0;
  for (uint16_t b = t.FirstBlock; b != 0;) {
    if (++steps > static_cast<uint32_t>(t.FileBlocks))
      throw EngineError(code::kFileCorrupt, "Corrupt table file " + path + ": the block chain loops.");
    RawBlock blk = ReadRaw(fd, path, t, b);
    if (!visit(blk)) return;
    b = blk.next;
  }
}

uint16_t detail::CheckFreeBlock(int fd, const std::string& path, const TableInfo& t, uint16_t n) {
  auto refuse = [&](const std::string& why) -> void {
    throw EngineError(code::kFileCorrupt, "Corrupt table file " + path + ": its free list names block " +
                                              std::to_string(n) + ", which " + why + "; nothing was written.");
  };
  if (n == 1) refuse("starts the table");
  RawBlock fb = ReadRaw(fd, path, t, n);
  if (fb.count != 0) refuse("holds records");
  bool inChain = false;
  WalkChain(fd, path, t, [&](RawBlock& b) { return !(inChain = b.number == n); });
  if (inChain) refuse("is part of the block chain");
  return fb.next;
}

void Table::RecoverInterruptedChange() {
  const uint64_t base = info_.HeaderSize;
  uint32_t records = 0;
  uint16_t used = 0, prev = 0, last = 0;
  WalkChain(fd_, path_, info_, [&](RawBlock& blk) {
    if (blk.prev != prev) {
      uint8_t p[2];
      PutLE16(p, prev);
      WriteAt(fd_, base + static_cast<uint64_t>(blk.number - 1) * info_.BlockSize + 2, p, 2, path_);
    }
    records += static_cast<uint32_t>(blk.count);
    ++used;
    prev = last = blk.number;
    return true;
  });
  uint8_t head[kFixedHeader];
  std::memcpy(head, impl_->head, sizeof head);
  PutLE32(head + off::kNumRecords, records);
  PutLE16(head + off::kUsedBlocks, used);
  PutLE16(head + off::kLastBlock, last);
  head[kChangeMarker] = 0;
  WriteAt(fd_, 0, head, sizeof head, path_);
  impl_->changed = true;
  ReadHeader();
  // The .PX may be behind the chain the change left.
  RewritePrimaryIndex();
}

// An insert is made with its writes captured, then marked and written as
// every change beyond a record's bytes (pxupkeep.cpp): the record in its
// block (pxchain.h), the .PX, one index record per maintained index.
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

  SettleWalk(Settle::Indexes);
  WriterGuard writer(*impl_, path_);
  MutexGuard mutex(*impl_, path_);
  Refresh();
  FinishLeftChanges();
  const std::vector<size_t> indexes = MaintainedIndexes(impl_->indexes);
  RefuseIndexesBehind(indexes);
  uint32_t autoInc = info_.AutoInc;
  for (const FieldDef& f : info_.Fields)
    if (f.Type == FieldType::AutoInc) {
      if (IsBlank(f, rec.data()))
        SetInt(f, rec.data(), static_cast<int32_t>(++autoInc));
      else if (*GetInt(f, rec.data()) > 0 && static_cast<uint32_t>(*GetInt(f, rec.data())) > autoInc)
        autoInc = static_cast<uint32_t>(*GetInt(f, rec.data()));
    }

  // The insert, its writes captured: every refusal comes here.
  WriteSet writes;
  std::vector<size_t> anew;  // indexes found lacking a row: written anew from the table
  RecordPos where;
  {
    base::ScopeFail forget([this, held = HoldFacts()] { PutBack(held); });  // refused: nothing was written
    WriteSet::Capture capture(writes);
    if (info_.Keyed) {
      if (FindKey(rec.data())) throw EngineError(code::kKeyViolation, "Key violation.\nTable: " + path_);
      CheckPrimaryPlace(rec.data(), nullptr);
    }
    std::vector<std::unique_ptr<SecondaryEditor>> editors = SecondaryEditors(indexes);
    for (auto& e : editors) e->CheckPlace(e->RecordOf(rec.data(), 0).data(), nullptr, path_);
    uint8_t head[kFixedHeader];
    std::memcpy(head, impl_->head, sizeof head);
    if (autoInc != info_.AutoInc) PutLE32(head + off::kAutoInc, autoInc);
    std::unique_ptr<IndexTree> tree;
    ChainFile f = DataChain(&tree, head, true);
    ChainChange insert(f, nullptr, rec.data());
    insert.Write();
    where = insert.Where();
    std::memcpy(impl_->head, head, sizeof head);
    for (size_t i = 0; i < editors.size(); ++i) {
      auto& e = editors[i];
      e->Put(e->RecordOf(rec.data(), where.Block).data());
      bool behind = false;
      for (size_t m = 0; m < insert.Moved().size() && !behind; ++m)
        behind = !e->Hint(e->RecordOf(insert.Moved()[m].rec.data(), insert.Moved()[m].block).data());
      if (behind) anew.push_back(indexes[i]);
    }
  }
  info_.AutoInc = autoInc;
  CommitChange(writes, anew);
  fileSize_ = std::max<uint64_t>(fileSize_, info_.HeaderSize + static_cast<uint64_t>(info_.FileBlocks) * info_.BlockSize);
  return where;
}

}  // namespace paradox
