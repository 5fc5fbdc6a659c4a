// A walk alone's changes that wait for its end. A repair walk that changes
// keys or indexed fields of many records (a conversion's repairs) would keep
// the indexes in step at every post, each post syncing its files; alone with
// the table it does that work once instead:
// - a change of an indexed field goes into the window like any other, with
//   the marker of unfinished index changes on disk before it can reach the
//   file; the secondary indexes are written anew at the walk's end;
// - a change of a key waits whole, kept with the place of its record (the
//   window shows it, the file keeps the record as it was); at the walk's end
//   the table is written anew in key order, its image first into the marker
//   file (a journal) and from there into the table, then its indexes anew.
// Each of those ends is a function of the records alone, so a walk killed at
// any point and run again leaves the bytes an uninterrupted walk leaves: an
// open that finds the journal whole copies it into the table again, one that
// finds the marker writes the indexes anew.
//
// Only changes the engine can place with certainty wait: under a sort order
// other than byte order, or for an index that ignores case, each post takes
// the way of every edit, which checks its neighbours before writing.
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
#include "platform/db/paradox/pxsecondary.h"
#include "platform/db/paradox/pxtree.h"

namespace paradox {

using namespace detail;

namespace {

constexpr char kJournalMagic[4] = {'D', 'C', 'J', '1'};
constexpr char kJournalEnd[4] = {'D', 'O', 'N', 'E'};

std::string JournalTmp(const std::string& dbPath) { return UpkeepMarkerPath(dbPath) + ".new"; }

// The journal, whole, as the marker file: written beside it and renamed over.
void WriteJournal(const std::string& dbPath, const std::vector<uint8_t>& image) {
  const std::string tmp = JournalTmp(dbPath);
  std::vector<uint8_t> j(4 + 8 + image.size() + 4);
  std::copy(kJournalMagic, kJournalMagic + 4, j.begin());
  for (int i = 0; i < 8; ++i) j[4 + i] = static_cast<uint8_t>(static_cast<uint64_t>(image.size()) >> (8 * i));
  std::copy(image.begin(), image.end(), j.begin() + 12);
  std::copy(kJournalEnd, kJournalEnd + 4, j.end() - 4);
  WriteWholeFile(tmp, j);
  if (rename(tmp.c_str(), UpkeepMarkerPath(dbPath).c_str()) != 0) ThrowSystemError(errno, "write", tmp);
  SyncDir(tmp);
}

// The table's image from a whole journal in the marker file; empty when the
// marker holds none (a marker of index changes only, or a journal cut off).
std::vector<uint8_t> ReadJournal(const std::string& dbPath) {
  const std::string m = UpkeepMarkerPath(dbPath);
  const int fd = open(m.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  base::ScopeExit closeFile([fd] { close(fd); });
  const uint64_t size = FileSize(fd, m);
  uint8_t head[12];
  if (size < sizeof head + 4 || ReadAt(fd, 0, head, sizeof head, m) < sizeof head ||
      std::memcmp(head, kJournalMagic, 4) != 0)
    return {};
  uint64_t len = 0;
  for (int i = 0; i < 8; ++i) len |= static_cast<uint64_t>(head[4 + i]) << (8 * i);
  if (len != size - sizeof head - 4) return {};
  std::vector<uint8_t> image(len);
  uint8_t end[4];
  if (ReadAt(fd, sizeof head, image.data(), len, m) < len || ReadAt(fd, sizeof head + len, end, 4, m) < 4 ||
      std::memcmp(end, kJournalEnd, 4) != 0)
    return {};
  return image;
}

}  // namespace

Table::WaitKind Table::WaitForWalkEnd(const RecordPos& pos, const uint8_t* before, const uint8_t* after) {
  const auto place = std::make_pair(pos.Block, pos.Slot);
  auto waiting = impl_->movedPosts.find(place);
  const KeyLayout key = PrimaryKeyLayout(info_);
  bool keyChanged = false, indexed = false;
  for (size_t i = 0; i < info_.Fields.size(); ++i) {
    const FieldDef& f = info_.Fields[i];
    if (std::memcmp(before + f.Offset, after + f.Offset, f.Length) == 0) continue;
    if (IsBlobType(f.Type)) return WaitKind::No;  // refused by UpdateRecord
    keyChanged = keyChanged || static_cast<int>(i) < info_.KeyFields;
    for (const IndexDesc& d : impl_->indexes) {
      if (d.Primary || !d.Maintained || std::find(d.Fields.begin(), d.Fields.end(), static_cast<int>(i)) == d.Fields.end())
        continue;
      if (d.CaseInsensitive) return WaitKind::No;
      indexed = true;
    }
  }
  if ((keyChanged || indexed) && !ByteOrderSort(info_)) return WaitKind::No;
  if (!keyChanged && waiting == impl_->movedPosts.end()) {
    if (!indexed) return WaitKind::No;
  }
  if (!impl_->indexesWait) {
    // What the end will write must be possible: the indexes it writes anew
    // are refused now, as an edit would refuse them.
    for (const IndexDesc& d : impl_->indexes)
      if (!d.Primary && d.Maintained) PlanSecondary(info_, d);
  }
  if (keyChanged || waiting != impl_->movedPosts.end()) {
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
  }
  if (!impl_->indexesWait) {
    BeginUpkeep(path_);
    impl_->indexesWait = true;
  }
  if (!keyChanged && waiting == impl_->movedPosts.end()) return WaitKind::Indexes;
  if (waiting != impl_->movedPosts.end()) {
    impl_->movedKeys.erase(std::vector<uint8_t>(waiting->second.after.begin(), waiting->second.after.begin() + key.length));
    waiting->second.after.assign(after, after + info_.RecordSize);
  } else {
    impl_->movedPosts[place] = {std::vector<uint8_t>(before, before + info_.RecordSize),
                                std::vector<uint8_t>(after, after + info_.RecordSize)};
  }
  impl_->movedKeys[std::vector<uint8_t>(after, after + key.length)] = place;
  impl_->changed = true;
  return WaitKind::Move;
}

bool Table::ApplyWaiting() {
  if (impl_->applying || (impl_->movedPosts.empty() && !impl_->indexesWait)) return false;
  impl_->applying = true;
  base::ScopeExit done([this] { impl_->applying = false; });
  if (!impl_->movedPosts.empty()) {
    RewriteInKeyOrder();
  } else {
    RewriteSecondaries();
  }
  EndUpkeep(path_);
  impl_->movedPosts.clear();
  impl_->movedKeys.clear();
  impl_->indexesWait = false;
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
  for (size_t k = 0; k < nblocks; ++k) {
    uint8_t* b = image.data() + info_.HeaderSize + k * bs;
    const size_t first = k * perBlock, cnt = std::min(perBlock, n - first);
    PutLE16(b, k + 1 < nblocks ? static_cast<uint16_t>(k + 2) : 0);
    PutLE16(b + 2, static_cast<uint16_t>(k));
    PutLE16(b + 4, static_cast<uint16_t>((cnt - 1) * rs));
    for (size_t i = 0; i < cnt; ++i) std::memcpy(b + 6 + i * rs, recs.data() + order[first + i] * rs, rs);
  }
  WriteJournal(path_, image);
  CrashPoint("walk: journal written");
  CopyImage(image);
  RewritePrimaryIndex();
  RewriteSecondaries();
}

void Table::CopyImage(const std::vector<uint8_t>& image) {
  WriteAt(fd_, 0, image.data(), image.size(), path_);
  if (ftruncate(fd_, static_cast<off_t>(image.size())) != 0) ThrowSystemError(errno, "write", path_);
  SyncData(fd_, path_);
  impl_->changed = true;
  ReadHeader();
}

bool Table::ReplayJournal() {
  unlink(JournalTmp(path_).c_str());  // a journal cut off before it was whole: the table was not touched
  const std::vector<uint8_t> image = ReadJournal(path_);
  if (image.empty()) return false;
  CopyImage(image);
  return true;
}

}  // namespace paradox
