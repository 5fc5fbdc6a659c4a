// Changes that reach beyond one record's bytes: primary-key edits, which
// move the record to its place in key order, edits of fields a maintained
// secondary index covers, and inserts (pxwrite.cpp); and what a change cut
// off left, finished by the next open or writer. Each change finds its places
// through the trees and changes only the blocks and index entries it must
// (pxchain.h).
//
// A change is made first with its writes captured (pxwriteset.h): every
// check and refusal comes then, with nothing written. Its writes go into the
// marker of unfinished changes (pxmarker.h), on disk before any of them
// reaches a file; then into the .DB, the .PX and the secondary indexes, in
// the order the change made them, each file synced; an index found behind
// its table is written anew from it; the marker goes last. A change cut off
// at any write is finished by the next open or writer, which writes the
// marker's writes again.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/base/filecase.h"
#include "platform/base/scopeguard.h"
#include "platform/db/paradox/pxchain.h"
#include "platform/db/paradox/pxindex.h"
#include "platform/db/paradox/pximpl.h"
#include "platform/db/paradox/pxkeyorder.h"
#include "platform/db/paradox/pxplan.h"
#include "platform/db/paradox/pxsecondary.h"
#include "platform/db/paradox/pxtree.h"
#include "platform/db/paradox/pxwriteset.h"

namespace paradox {

using namespace detail;

namespace {

bool HasAlpha(const KeyLayout& l) {
  for (const FieldDef& f : l.fields)
    if (f.Type == FieldType::Alpha) return true;
  return false;
}

std::string BaseName(const std::string& path) { return base::SplitPath(path).name; }

}  // namespace

ChainFile Table::DataChain(std::unique_ptr<IndexTree>* tree, uint8_t* head, bool write) {
  ChainFile f;
  f.fd = fd_;
  f.path = path_;
  f.info = &info_;
  f.head = head;
  if (!info_.Keyed) return f;
  f.key = PrimaryKeyLayout(info_);
  if (write) {
    f.rebuildTree = [this] { RewritePrimaryIndex(); };
    impl_->walkTree.reset();  // the .PX and the blocks are about to change
    impl_->walkBlocks.clear();
  }
  // A change cut off may have left the .PX behind the chain: only the chain
  // tells then (a change writes the .PX anew).
  if (impl_->leftUnfinished && !impl_->marker->Exists()) impl_->leftUnfinished = false;  // finished elsewhere
  if (impl_->midChange || impl_->leftUnfinished) {
    f.treeStale = true;
    return f;
  }
  if (*tree) {  // read before, and unchanged since
    f.tree = tree->get();
    return f;
  }
  if (impl_->pxFd < 0) {
    // A missing .PX is made by a change, when it writes.
    const std::string& px = PxPath();
    impl_->pxFd = open(px.c_str(), (readOnly_ ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (impl_->pxFd < 0) {
      if (errno == ENOENT) return f;
      ThrowSystemError(errno, "open", px);
    }
  }
  try {
    *tree = std::make_unique<IndexTree>(impl_->pxFd, PxPath(), f.key);
    f.tree = tree->get();
  } catch (const StaleTree&) {
    f.treeStale = true;  // a change writes it anew
  }
  return f;
}

const std::string& Table::PxPath() {
  if (impl_->pxPath.empty()) impl_->pxPath = SiblingPath(path_, "PX");
  return impl_->pxPath;
}

void Table::CheckPrimaryPlace(const uint8_t* rec, const uint8_t* skipKey) {
  const KeyLayout key = PrimaryKeyLayout(info_);
  if (ByteOrderSort(info_) || !HasAlpha(key)) return;
  std::unique_ptr<IndexTree> tree;
  ChainFile f = DataChain(&tree, impl_->head, false);
  std::vector<uint8_t> pred, succ;
  Neighbours(f, rec, skipKey, &pred, &succ);
  const std::string index = BaseName(PxPath());
  if (!pred.empty()) CheckOrderCertain(key, false, pred.data(), rec, path_, index);
  if (!succ.empty()) CheckOrderCertain(key, false, rec, succ.data(), path_, index);
}

std::vector<std::unique_ptr<SecondaryEditor>> Table::SecondaryEditors(const std::vector<size_t>& which) {
  std::vector<std::unique_ptr<SecondaryEditor>> out;
  for (size_t i : which) out.push_back(std::make_unique<SecondaryEditor>(PlanSecondary(info_, impl_->indexes[i]), info_));
  return out;
}

void Table::RefuseIndexesBehind(const std::vector<size_t>& which) {
  std::vector<size_t> behind;
  for (size_t i : which)
    if (impl_->left.Names(impl_->indexes[i].File)) behind.push_back(i);
  if (behind.empty()) return;
  const size_t wasLeft = impl_->left.indexes.size();
  RewriteSecondaries(behind);  // its rows may be in a certain order by now
  if (impl_->left.indexes.size() != wasLeft) impl_->marker->End(StandingNote());
  for (size_t i : behind) {
    const std::string name = BaseName(impl_->indexes[i].File);
    if (!impl_->left.Names(name)) continue;
    throw EngineError(code::kNotSupported, "Table " + path_ + ": its maintained index " + name +
                                               " may be behind the table after a change that did not end, and "
                                               "cannot be written anew here: " +
                                               impl_->behindWhy[name] + ". Nothing was written.");
  }
}

Table::HeldFacts Table::HoldFacts() const {
  static_assert(sizeof(HeldFacts{}.head) == kFixedHeader);
  HeldFacts h;
  h.records = info_.RecordCount;
  h.autoInc = info_.AutoInc;
  h.used = info_.UsedBlocks;
  h.fileBlocks = info_.FileBlocks;
  h.first = info_.FirstBlock;
  h.last = info_.LastBlock;
  h.firstFree = info_.FirstFreeBlock;
  std::memcpy(h.head, impl_->head, kFixedHeader);
  h.midChange = impl_->midChange;
  return h;
}

void Table::PutBack(const HeldFacts& h) {
  info_.RecordCount = h.records;
  info_.AutoInc = h.autoInc;
  info_.UsedBlocks = h.used;
  info_.FileBlocks = h.fileBlocks;
  info_.FirstBlock = h.first;
  info_.LastBlock = h.last;
  info_.FirstFreeBlock = h.firstFree;
  std::memcpy(impl_->head, h.head, kFixedHeader);
  impl_->midChange = h.midChange;
}

UpkeepNote Table::StandingNote() const {
  UpkeepNote note = impl_->left;
  for (size_t i : impl_->waitingIndexes) note.Add(impl_->indexes[i].File);
  return note;
}

void Table::CommitChange(const WriteSet& writes, const std::vector<size_t>& anew) {
  UpkeepNote note = StandingNote();  // indexes left behind, or waiting for a walk's end, stay named
  note.writes = writes;
  for (size_t i : anew) note.Add(impl_->indexes[i].File);
  impl_->marker->Begin(note);
  impl_->changed = true;
  writes.Apply(base::SplitPath(path_).dir);
  if (!anew.empty()) RewriteSecondaries(anew);
  impl_->marker->End(StandingNote());
}

RecordPos Table::UpdateKeyOrIndexed(const RecordPos& pos, const uint8_t* before, const uint8_t* after,
                                    const RecordChange& change) {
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
  if (!impl_->Alone()) mutex.emplace(*impl_, path_);
  Refresh();
  FinishLeftChanges();
  RefuseIndexesBehind(change.indexes);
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

  // The change, its writes captured: every refusal comes here.
  WriteSet writes;
  std::vector<size_t> anew;  // indexes found lacking a row: written anew from the table
  RecordPos now = at;
  {
    base::ScopeFail forget([this, held = HoldFacts()] { PutBack(held); });  // refused: nothing was written
    WriteSet::Capture capture(writes);
    if (change.keyChanged) {
      // A key equal to its old one (0 made -0) finds the record itself.
      if (const auto hit = FindKey(after); hit && !(*hit == at))
        throw EngineError(code::kKeyViolation, "Key violation.\nTable: " + path_);
      CheckPrimaryPlace(after, before);
    }
    std::vector<std::unique_ptr<SecondaryEditor>> editors = SecondaryEditors(change.indexes);
    std::vector<std::vector<uint8_t>> oldX;
    for (auto& e : editors) {
      oldX.push_back(e->RecordOf(before, at.Block));
      e->CheckPlace(e->RecordOf(after, at.Block).data(), oldX.back().data(), path_);
    }
    std::vector<RowMove> moved;
    if (!change.keyChanged) {
      const uint64_t recAt = info_.HeaderSize + static_cast<uint64_t>(at.Block - 1) * info_.BlockSize + 6 +
                             static_cast<uint64_t>(at.Slot) * rs;
      WriteAt(fd_, recAt + change.first, after + change.first, static_cast<size_t>(change.last - change.first + 1),
              path_);
    } else {
      uint8_t head[kFixedHeader];
      std::memcpy(head, impl_->head, sizeof head);
      std::unique_ptr<IndexTree> tree;
      ChainFile f = DataChain(&tree, head, true);
      ChainChange move(f, &at, after);
      move.Write();
      now = move.Where();
      moved = move.Moved();
      std::memcpy(impl_->head, head, sizeof head);
    }
    for (size_t i = 0; i < editors.size(); ++i) {
      bool behind = !editors[i]->Replace(oldX[i].data(), editors[i]->RecordOf(after, now.Block).data());
      for (size_t m = 0; m < moved.size() && !behind; ++m)
        behind = !editors[i]->Hint(editors[i]->RecordOf(moved[m].rec.data(), moved[m].block).data());
      if (behind) anew.push_back(change.indexes[i]);
    }
  }
  CommitChange(writes, anew);
  if (change.keyChanged && impl_->recordLocks.count(recRegion)) UnlockRecord(at, before);  // posted: the lock is done
  return now;
}

void Table::RewritePrimaryIndex() {
  if (info_.Keyed) WritePrimaryIndexOf(ChainLeaves(fd_, path_, info_));
}

void Table::WritePrimaryIndexOf(const std::vector<PxLeaf>& leaves) {
  impl_->walkTree.reset();
  impl_->walkBlocks.clear();
  const std::string px = PxPath();
  // A change whose writes are captured makes a missing .PX only when they are written.
  const bool capturing = CapturingWrites() != nullptr;
  int pfd = open(px.c_str(), O_RDWR | (capturing ? 0 : O_CREAT) | O_CLOEXEC, 0666);
  if (pfd < 0 && !(capturing && errno == ENOENT)) ThrowSystemError(errno, "open", px);
  base::ScopeExit closePx([pfd] {
    if (pfd >= 0) close(pfd);
  });
  WritePrimaryIndexKeepingTie(pfd, px, info_, impl_->changeCount, leaves);
  SyncData(pfd, px);
}

void Table::RewriteSecondaries(const std::vector<size_t>& which) {
  if (which.empty()) return;
  std::vector<uint8_t> store;
  std::vector<IndexRow> rows;
  ScanRows(*this, &store, &rows);
  WriteSecondariesFrom(rows, which);
}

void Table::WriteSecondariesFrom(const std::vector<IndexRow>& rows, const std::vector<size_t>& which) {
  for (size_t i : which) {
    const IndexDesc& d = impl_->indexes[i];
    const std::string name = BaseName(d.File);
    std::string why;
    try {
      const SecondaryPlan p = PlanSecondary(info_, d);
      const std::vector<uint8_t> recs = IndexRecords(p, info_, rows, path_, &why);
      if (why.empty()) WriteSecondary(p, recs);
    } catch (const EngineError& e) {
      if (e.Code() != code::kNotSupported && e.Code() != code::kIndexCorrupt) throw;
      why = e.Message;
    }
    auto& names = impl_->left.indexes;
    names.erase(std::remove_if(names.begin(), names.end(), [&](const std::string& n) { return base::AsciiSameText(n, name); }),
                names.end());
    impl_->behindWhy.erase(name);
    if (!why.empty()) {
      names.push_back(name);
      impl_->behindWhy[name] = why;
    }
  }
}

void Table::FinishLeftChanges() {
  const bool marker = impl_->marker->Exists();
  if (impl_->marker->CutOffExists()) impl_->marker->RemoveCutOff();
  if (!marker) impl_->leftUnfinished = false;
  if (!marker && !impl_->midChange) return;
  if (!marker) {
    // A change of the chain cut off in a program that keeps no marker: the
    // header and the .PX from the chain.
    RecoverInterruptedChange();
    RewritePrimaryIndex();
    return;
  }
  const UpkeepFile u = impl_->marker->Read();  // damage raises, with nothing rewritten or deleted
  if (u.kind == UpkeepFile::Journal)
    CopyImage(u.image);  // a walk's rewrite in key order: into the table again
  else
    u.note.writes.Apply(base::SplitPath(path_).dir);  // a change cut off: its writes again
  ReadHeader();
  impl_->leftUnfinished = false;
  const UpkeepNote& n = u.note;
  const bool recount = n.all || n.chain || impl_->midChange;
  if (recount) RecoverInterruptedChange();
  if (recount || n.primary) RewritePrimaryIndex();
  std::vector<size_t> which;
  for (size_t i : MaintainedIndexes(impl_->indexes))
    if (n.all || n.Names(impl_->indexes[i].File)) which.push_back(i);
  impl_->left = UpkeepNote{};
  impl_->behindWhy.clear();
  RewriteSecondaries(which);
  SyncData(fd_, path_);
  impl_->marker->End(StandingNote());
}

void Table::RecoverLeftChanges() {
  // A header whose change marker alone is set (another program's change cut
  // off) is no marker of ours: the open only reads, counting the chain, and
  // the next change through the table mends the header.
  if (!impl_->marker->Exists() && (readOnly_ || !impl_->marker->CutOffExists())) return;
  if (readOnly_) {
    if (impl_->marker->Exists()) impl_->marker->Read();  // damage is reported all the same
    impl_->leftUnfinished = true;
    return;
  }
  try {
    WriterGuard writer(*impl_, path_);
    std::optional<MutexGuard> mutex;
    if (!exclusive_) mutex.emplace(*impl_, path_);
    Refresh();  // another program may have finished it
    FinishLeftChanges();
  } catch (const EngineError& e) {
    if (e.Category() != 0x28) throw;  // a writer elsewhere: it is left for later
    impl_->leftUnfinished = true;
  }
}

}  // namespace paradox
