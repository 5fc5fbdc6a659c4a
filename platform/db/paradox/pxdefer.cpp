// A walk alone's changes that wait for its end. A repair walk that changes
// keys or indexed fields of many records (a conversion's repairs) would keep
// the indexes in step at every post, each post syncing its files; alone with
// the table it does that work once instead:
// - a change of an indexed field goes into the window like any other, with
//   the marker naming the indexes it reaches on disk before it can reach the
//   file; those indexes are written anew at the walk's end;
// - a change of a key waits whole, kept with the place of its record (the
//   window shows it, the file keeps the record as it was); at the walk's end
//   the table is written anew in key order, its image first into the marker
//   file (a journal) and from there into the table, then its .PX and every
//   maintained index anew.
// Each of those ends is a function of the records alone, so a walk killed at
// any point and run again leaves the bytes an uninterrupted walk leaves: an
// open that finds the journal copies it into the table again, one that finds
// the marker writes the indexes it names anew.
//
// A change waits only when what its end writes can certainly be written: the
// order of every index the end writes anew is the bytes' order (no sort
// order other than "ascii", no index that ignores case), and every such
// index is one the engine can write (not descending, its files fit); the
// post is refused up front otherwise, as an edit would be, or takes the way
// of every edit, which checks its neighbours before writing.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "platform/base/scopeguard.h"
#include "platform/db/paradox/pxchain.h"
#include "platform/db/paradox/pximpl.h"
#include "platform/db/paradox/pxindex.h"
#include "platform/db/paradox/pxkeyorder.h"
#include "platform/db/paradox/pxplan.h"
#include "platform/db/paradox/pxsecondary.h"
#include "platform/db/paradox/pxtree.h"

namespace paradox {

using namespace detail;

Table::WaitKind Table::DeferToWalkEnd(const RecordPos& pos, const uint8_t* before, const uint8_t* after,
                                      const RecordChange& change) {
  if (!change.blob.empty()) return WaitKind::No;  // refused by UpdateRecord
  const auto place = std::make_pair(pos.Block, pos.Slot);
  auto waiting = impl_->movedPosts.find(place);
  const bool moves = change.keyChanged || waiting != impl_->movedPosts.end();
  // What the end writes anew for this post: with a key change, the table in
  // key order and every maintained index; else the indexes the change reaches.
  const std::vector<size_t> ends = moves ? MaintainedIndexes(impl_->indexes) : change.indexes;
  if (moves && !ByteOrderSort(info_)) return WaitKind::No;
  for (size_t i : ends)
    if (!OrdersByBytes(info_, impl_->indexes[i])) return WaitKind::No;
  RefuseIndexesBehind(ends);
  // One the end could not write refuses the post now (its files are read
  // once a walk: nobody else changes them meanwhile).
  for (size_t i : ends)
    if (std::find(impl_->writableAtEnd.begin(), impl_->writableAtEnd.end(), i) == impl_->writableAtEnd.end()) {
      PlanSecondary(info_, impl_->indexes[i]);
      impl_->writableAtEnd.push_back(i);
    }

  if (!moves) {
    std::vector<size_t> more;
    for (size_t i : ends)
      if (std::find(impl_->waitingIndexes.begin(), impl_->waitingIndexes.end(), i) == impl_->waitingIndexes.end())
        more.push_back(i);
    if (!more.empty()) {
      // The marker names them before the post can reach the file.
      UpkeepNote note = StandingNote();
      for (size_t i : more) note.Add(impl_->indexes[i].File);
      impl_->marker->Begin(note);
      impl_->waitingIndexes.insert(impl_->waitingIndexes.end(), more.begin(), more.end());
    }
    impl_->changed = true;
    return WaitKind::Indexes;
  }

  const KeyLayout key = PrimaryKeyLayout(info_);
  if (impl_->movedKeys.empty()) impl_->movedKeys = decltype(impl_->movedKeys)(KeyLess{key});
  std::vector<uint8_t> newKey(after, after + key.length);
  // Another waiting post with that key, or a record of the file that keeps it.
  auto other = impl_->movedKeys.find(newKey);
  if (other != impl_->movedKeys.end() && other->second != place)
    throw EngineError(code::kKeyViolation, "Key violation.\nTable: " + path_);
  ChainFile f = DataChain(&impl_->walkTree, impl_->head, false);
  f.seen = &impl_->walkBlocks;
  const Place hit = Locate(f, after);
  if (hit.exact && std::make_pair(hit.block, static_cast<uint16_t>(hit.slot)) != place &&
      !impl_->movedPosts.count({hit.block, static_cast<uint16_t>(hit.slot)}))
    throw EngineError(code::kKeyViolation, "Key violation.\nTable: " + path_);
  if (waiting != impl_->movedPosts.end()) {
    impl_->movedKeys.erase(std::vector<uint8_t>(waiting->second.after.begin(), waiting->second.after.begin() + key.length));
    waiting->second.after.assign(after, after + info_.RecordSize);
  } else {
    impl_->movedPosts[place] = {std::vector<uint8_t>(before, before + info_.RecordSize),
                                std::vector<uint8_t>(after, after + info_.RecordSize)};
  }
  impl_->movedKeys[std::move(newKey)] = place;
  impl_->changed = true;
  return WaitKind::Move;
}

bool Table::ApplyWaiting() {
  if (impl_->applying || !impl_->WalkWaits()) return false;
  impl_->applying = true;
  base::ScopeExit done([this] { impl_->applying = false; });
  if (!impl_->movedPosts.empty()) {
    RewriteInKeyOrder();
  } else {
    SyncData(fd_, path_);  // the posts the indexes follow are on disk before the marker goes
    RewriteSecondaries(impl_->waitingIndexes);
    impl_->marker->End(impl_->left);
  }
  impl_->movedPosts.clear();
  impl_->movedKeys.clear();
  impl_->waitingIndexes.clear();
  impl_->writableAtEnd.clear();
  impl_->walkTree.reset();
  impl_->walkBlocks.clear();
  return true;
}

void Table::RewriteInKeyOrder() {
  const int rs = info_.RecordSize, bs = info_.BlockSize;
  // The waiting posts leave the walk here: the places they name are those
  // of the table as it is now, not as it will be.
  const auto waiting = std::move(impl_->movedPosts);
  impl_->movedPosts.clear();
  impl_->movedKeys.clear();
  // The records in chain order, those that waited as they were posted.
  std::vector<uint8_t> recs;
  recs.reserve(static_cast<size_t>(info_.RecordCount) * rs);
  WalkChain(fd_, path_, info_, [&](RawBlock& blk) {
    for (int i = 0; i < blk.count; ++i) {
      auto w = waiting.find({blk.number, static_cast<uint16_t>(i)});
      const uint8_t* r = w != waiting.end() ? w->second.after.data() : blk.Rec(i, rs);
      recs.insert(recs.end(), r, r + rs);
    }
    return true;
  });
  const size_t n = recs.size() / rs;
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t c) {
    return ComparePrimaryKeys(info_, recs.data() + a * rs, recs.data() + c * rs) < 0;
  });
  for (size_t i = 1; i < n; ++i)
    if (ComparePrimaryKeys(info_, recs.data() + order[i - 1] * rs, recs.data() + order[i] * rs) == 0)
      throw EngineError(code::kKeyViolation, "Key violation.\nTable: " + path_);

  // The image: the header as it is with the new block facts, then full blocks.
  const size_t perBlock = static_cast<size_t>((bs - 6) / rs);
  const size_t nblocks = (n + perBlock - 1) / perBlock;
  std::vector<uint8_t> image(static_cast<size_t>(info_.HeaderSize) + nblocks * bs, 0);
  if (ReadAt(fd_, 0, image.data(), static_cast<size_t>(info_.HeaderSize), path_) < static_cast<size_t>(info_.HeaderSize))
    throw EngineError(code::kHeaderCorrupt, "Corrupt table file " + path_ + ": its header is truncated.");
  uint8_t* h = image.data();
  std::memcpy(h, impl_->head, kFixedHeader);
  PutPackedFacts(h, static_cast<uint32_t>(n), static_cast<uint16_t>(nblocks));
  PutLE16(h + off::kFirstFree, 0);
  h[kChangeMarker] = 0;
  std::vector<PxLeaf> leaves;
  std::vector<IndexRow> rows;
  rows.reserve(n);
  const size_t kl = static_cast<size_t>(PrimaryKeyLayout(info_).length);
  for (size_t k = 0; k < nblocks; ++k) {
    uint8_t* b = image.data() + info_.HeaderSize + k * bs;
    const size_t first = k * perBlock, cnt = std::min(perBlock, n - first);
    PutLE16(b, k + 1 < nblocks ? static_cast<uint16_t>(k + 2) : 0);
    PutLE16(b + 2, static_cast<uint16_t>(k));
    PutLE16(b + 4, static_cast<uint16_t>((cnt - 1) * rs));
    for (size_t i = 0; i < cnt; ++i) {
      std::memcpy(b + 6 + i * rs, recs.data() + order[first + i] * rs, rs);
      rows.push_back({b + 6 + i * rs, static_cast<uint16_t>(k + 1)});
    }
    leaves.push_back({std::vector<uint8_t>(b + 6, b + 6 + kl), static_cast<uint16_t>(k + 1), static_cast<uint32_t>(cnt)});
  }
  // Every index written anew, decided before the first write: a refusal
  // leaves the table as the walk left it.
  std::vector<std::pair<SecondaryPlan, std::vector<uint8_t>>> secondaries;
  for (size_t i : MaintainedIndexes(impl_->indexes)) {
    SecondaryPlan p = PlanSecondary(info_, impl_->indexes[i]);
    std::string why;
    std::vector<uint8_t> x = IndexRecords(p, info_, rows, path_, &why);
    if (!why.empty())
      throw EngineError(code::kNotSupported, "Table " + path_ + ": " + why + "; the walk's key changes were not written.");
    secondaries.emplace_back(std::move(p), std::move(x));
  }
  impl_->marker->WriteJournal(image);
  CrashPoint("walk: journal written");
  CopyImage(image);
  WritePrimaryIndexOf(leaves);
  for (const auto& [p, x] : secondaries) WriteSecondary(p, x);
  impl_->marker->End(impl_->left);
}

void Table::CopyImage(const std::vector<uint8_t>& image) {
  WriteAt(fd_, 0, image.data(), image.size(), path_);
  TruncateFile(fd_, image.size(), path_);
  SyncData(fd_, path_);
  impl_->changed = true;
  ReadHeader();
}

}  // namespace paradox
