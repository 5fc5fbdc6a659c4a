// Changes that reach beyond one record's bytes: primary-key edits, which
// move the record to its place in key order, and the upkeep of the .PX and
// of the maintained secondary indexes after edits and inserts. Each finds
// its places through the trees and changes only the blocks and index
// entries it must (pxchain.h).
//
// Order of the writes: the marker of unfinished index changes goes to disk
// first; then the data blocks (a moved record is written at its new place
// before it leaves its old one) with the .PX, the header, and the secondary
// indexes; the marker goes last. An open that finds the marker writes the
// indexes anew from the table.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/base/scopeguard.h"
#include "platform/db/paradox/pxchain.h"
#include "platform/db/paradox/pxindex.h"
#include "platform/db/paradox/pximpl.h"
#include "platform/db/paradox/pxkeyorder.h"
#include "platform/db/paradox/pxsecondary.h"
#include "platform/db/paradox/pxtree.h"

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

}  // namespace

ChainFile Table::DataChain(std::unique_ptr<IndexTree>* tree, uint8_t* head, bool write) {
  ChainFile f;
  f.fd = fd_;
  f.path = path_;
  f.info = &info_;
  f.head = head;
  f.crashPoints = true;
  if (!info_.Keyed) return f;
  f.key = PrimaryKeyLayout(info_);
  // A change under way or cut off may have left the .PX behind the chain:
  // only the chain tells then.
  if (impl_->midChange) return f;
  if (write) {
    f.rebuildTree = [this] { RewritePrimaryIndex(); };
    impl_->walkTree.reset();  // the .PX and the blocks are about to change
    impl_->walkBlocks.clear();
  }
  if (*tree) {  // read before, and unchanged since
    f.tree = tree->get();
    return f;
  }
  if (impl_->pxFd < 0) {
    // A missing .PX is made by a change only.
    const std::string& px = PxPath();
    const int flags = readOnly_ ? O_RDONLY : write ? O_RDWR | O_CREAT : O_RDWR;
    impl_->pxFd = open(px.c_str(), flags | O_CLOEXEC, 0666);
    if (impl_->pxFd < 0) {
      if (!write && errno == ENOENT) return f;
      ThrowSystemError(errno, "open", px);
    }
  }
  try {
    *tree = std::make_unique<IndexTree>(impl_->pxFd, PxPath(), f.key);
  } catch (const StaleTree&) {
    if (!write) return f;
    RewritePrimaryIndex();
    *tree = std::make_unique<IndexTree>(impl_->pxFd, PxPath(), f.key);
  }
  f.tree = tree->get();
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

std::vector<std::unique_ptr<SecondaryEditor>> Table::SecondaryEditors(const uint8_t* before, const uint8_t* after) {
  std::vector<std::unique_ptr<SecondaryEditor>> out;
  for (const IndexDesc& d : impl_->indexes)
    if (!d.Primary && d.Maintained && (!before || !after || Covers(d, info_, before, after) ||
                                       std::memcmp(before, after, static_cast<size_t>(PrimaryKeyLayout(info_).length)) != 0))
      out.push_back(std::make_unique<SecondaryEditor>(PlanSecondary(info_, d), info_));
  return out;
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
  if (!impl_->Alone()) mutex.emplace(*impl_, path_);
  Refresh();
  if (impl_->midChange) RecoverInterruptedChange();
  if (UpkeepLeft()) FinishLeftUpkeep();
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
  std::vector<std::unique_ptr<SecondaryEditor>> editors = SecondaryEditors(before, after);
  std::vector<std::vector<uint8_t>> oldX;
  for (auto& e : editors) {
    oldX.push_back(e->RecordOf(before, at.Block));
    e->CheckPlace(e->RecordOf(after, at.Block).data(), oldX.back().data(), path_);
  }

  BeginUpkeep(path_);
  impl_->changed = true;
  RecordPos now = at;
  bool behind = false;  // an index lacked a row: it is written anew from the table
  if (!keyChanged) {
    int first = 0, last = rs - 1;
    while (first < rs && before[first] == after[first]) ++first;
    while (last > first && before[last] == after[last]) --last;
    const uint64_t recAt =
        info_.HeaderSize + static_cast<uint64_t>(at.Block - 1) * info_.BlockSize + 6 + static_cast<uint64_t>(at.Slot) * rs;
    if (first < rs) WriteAt(fd_, recAt + first, after + first, static_cast<size_t>(last - first + 1), path_);
    for (size_t i = 0; i < editors.size() && !behind; ++i) {
      behind = !editors[i]->Replace(oldX[i].data(), editors[i]->RecordOf(after, at.Block).data());
      CrashPoint("index changed");
    }
  } else {
    uint8_t head[kFixedHeader];
    std::memcpy(head, impl_->head, sizeof head);
    std::unique_ptr<IndexTree> tree;
    ChainFile f = DataChain(&tree, head, true);
    std::vector<RowMove> moved;
    now = ChangeChain(f, &at, after, &moved);
    std::memcpy(impl_->head, head, sizeof head);
    for (size_t i = 0; i < editors.size() && !behind; ++i) {
      behind = !editors[i]->Replace(oldX[i].data(), editors[i]->RecordOf(after, now.Block).data());
      for (size_t m = 0; m < moved.size() && !behind; ++m)
        behind = !editors[i]->Hint(editors[i]->RecordOf(moved[m].rec.data(), moved[m].block).data());
      CrashPoint("index changed");
    }
    if (impl_->pxFd >= 0) SyncData(impl_->pxFd, PxPath());
  }
  if (behind)
    RewriteSecondaries();
  else
    for (auto& e : editors) e->Sync();
  SyncData(fd_, path_);
  EndUpkeep(path_);
  if (keyChanged && impl_->recordLocks.count(recRegion)) UnlockRecord(at, before);  // posted: the lock is done
  return now;
}

void Table::RewritePrimaryIndex() {
  if (!info_.Keyed) return;
  impl_->walkTree.reset();
  impl_->walkBlocks.clear();
  const std::vector<PxLeaf> leaves = ChainLeaves(fd_, path_, info_);
  const std::string px = PxPath();
  int pfd = open(px.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (pfd < 0) ThrowSystemError(errno, "open", px);
  base::ScopeExit closePx([pfd] { close(pfd); });
  WritePrimaryIndexKeepingTie(pfd, px, info_, impl_->changeCount, leaves);
  SyncData(pfd, px);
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

bool Table::UpkeepLeft() const { return access(UpkeepMarkerPath(path_).c_str(), F_OK) == 0; }

void Table::FinishLeftUpkeep() {
  ReplayJournal();  // a walk's rewrite in key order, whole in the marker: into the table again
  Refresh();
  if (impl_->midChange)
    RecoverInterruptedChange();  // the .PX with it
  else
    RewritePrimaryIndex();
  RewriteSecondaries();
  EndUpkeep(path_);
}

void Table::RecoverIndexes() {
  if (readOnly_ || !UpkeepLeft()) return;
  try {
    WriterGuard writer(*impl_, path_);
    std::optional<MutexGuard> mutex;
    if (!exclusive_) mutex.emplace(*impl_, path_);
    if (!UpkeepLeft()) return;  // another program finished it
    FinishLeftUpkeep();
  } catch (const EngineError& e) {
    if (e.Category() != 0x28) throw;  // a writer elsewhere: it is left for later
  }
}

}  // namespace paradox
