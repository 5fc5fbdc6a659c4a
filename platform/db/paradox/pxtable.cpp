#include "platform/db/paradox/pxtable.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/base/calendar.h"
#include "platform/base/scopeguard.h"
#include "platform/db/paradox/pxchain.h"
#include "platform/db/paradox/pximpl.h"
#include "platform/db/paradox/pxtree.h"
#include "platform/db/paradox/pxindex.h"

namespace paradox {

using namespace detail;

namespace {

// How long an open waits for another process's walk alone to let it in.
constexpr std::chrono::milliseconds kLeaseWait{250};

[[noreturn]] void BlockCorrupt(const std::string& path, uint16_t block, const std::string& what) {
  throw EngineError(code::kFileCorrupt,
                    "Corrupt table file " + path + ": block " + std::to_string(block) + " " + what + ".");
}

}  // namespace

// ---------------------------------------------------------------- helpers

namespace detail {

std::string SiblingPath(const std::string& dbPath, const std::string& ext) {
  const base::PathParts p = base::SplitPath(dbPath);
  const size_t dot = p.name.find_last_of('.');
  const std::string stem = dot == std::string::npos ? p.name : p.name.substr(0, dot);
  const std::string wanted = stem + "." + ext;
  if (access((p.prefix + wanted).c_str(), F_OK) == 0) return p.prefix + wanted;
  const std::string found = base::FindNameIgnoringCase(p.dir, wanted);
  if (!found.empty()) return p.prefix + found;
  // Follow the case of the table's own extension.
  const bool lower = dot != std::string::npos && p.name.size() > dot + 1 && p.name[dot + 1] >= 'a' &&
                     p.name[dot + 1] <= 'z';
  return p.prefix + stem + "." + (lower ? base::AsciiLowerCase(ext) : base::AsciiUpperCase(ext));
}

void ThrowLockConflict(uint16_t c, const std::string& what, const std::string& path,
                       const std::string& holder) {
  throw EngineError(c, what + "\nTable: " + path + "\nUser: " + holder);
}

// Table locks of others (read or write) exclude every writer.
bool TableLockedByOthers(const Locker& l, std::string* holder) {
  return l.Probe(Locker::RegionOf(Region::ReadLock), 2, true, holder);
}

// Writers of others: changes in progress and record locks.
bool WritersElsewhere(const Locker& l, std::string* holder) {
  return l.Probe(Locker::RegionOf(Region::Writer), 1 + Locker::kRecordRegions, true, holder);
}

void LockMutexOrThrow(Locker& l, const std::string& path, bool shared) {
  if (l.LockMutex(shared)) return;
  std::string holder = "unknown user";
  if (!WritersElsewhere(l, &holder)) l.Probe(Locker::RegionOf(Region::WriteLock), 1, true, &holder);
  ThrowLockConflict(code::kTableLocked,
                    "Table is locked: a change by another user did not end within " +
                        std::to_string(MutexWaitLimit()) + " ms.",
                    path, holder);
}

void TakeRecordLockOrThrow(Locker& l, uint64_t region, const std::string& path, bool again) {
  std::string holder;
  if (l.TakeRecord(region, &holder)) return;
  if (again) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(MutexWaitLimit());
    auto pause = std::chrono::microseconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(pause);
      if (l.TakeRecord(region, &holder)) return;
      pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
  }
  ThrowLockConflict(code::kRecordLocked, "Record locked by another user.", path, holder);
}

void AcquireWriter(Table::Impl& impl, const std::string& path) {
  if (impl.writerHolds++ > 0) return;
  std::string holder;
  const uint64_t writer = Locker::RegionOf(Region::Writer);
  Locker& l = *impl.locker;
  if (!l.Take(writer, false, &holder)) {
    --impl.writerHolds;
    ThrowLockConflict(code::kTableLocked, "Table is locked.", path, holder);
  }
  if (TableLockedByOthers(l, &holder)) {
    l.Release(writer);
    --impl.writerHolds;
    ThrowLockConflict(code::kTableLocked, "Table is locked.", path, holder);
  }
}

void ReleaseWriter(Table::Impl& impl) {
  if (impl.writerHolds > 0 && --impl.writerHolds == 0)
    impl.locker->Release(Locker::RegionOf(Region::Writer));
}

WriterGuard::WriterGuard(Table::Impl& impl, const std::string& path) : impl_(impl) {
  AcquireWriter(impl, path);
}
WriterGuard::~WriterGuard() { ReleaseWriter(impl_); }

}  // namespace detail

int TableInfo::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < Fields.size(); ++i)
    if (Fields[i].Name.size() == name.size() &&
        strncasecmp(Fields[i].Name.data(), name.data(), name.size()) == 0)
      return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------- open

namespace {

int OpenFile(const std::string& path, bool* readOnly) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    const std::string other = base::ResolvePathCase(path);
    if (other != path) return OpenFile(other, readOnly);
    errno = ENOENT;
  }
  *readOnly = false;
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    *readOnly = true;
  }
  if (fd < 0) ThrowSystemError(errno, "open", path);
  return fd;
}

// RAW (when given) receives the fixed part of the header bytes parsed.
DataHeader ReadDataHeaderFd(int fd, const std::string& path, uint64_t* fileSizeOut,
                            bool allowIndexTypes = false, uint8_t* raw = nullptr) {
  uint8_t fixed[0x78] = {};
  size_t got = ReadAt(fd, 0, fixed, sizeof fixed, path);
  size_t hs = got >= 4 ? LE16(fixed + 2) : 0;
  std::vector<uint8_t> h(std::max<size_t>(hs, sizeof fixed), 0);
  size_t n = ReadAt(fd, 0, h.data(), h.size(), path);
  // The size after the header: writers add a block before the header counts it.
  const uint64_t size = FileSize(fd, path);
  if (fileSizeOut) *fileSizeOut = size;
  if (raw) std::memcpy(raw, h.data(), std::min<size_t>(h.size(), kFixedHeader));
  return ParseDataHeader(h.data(), n, size, path, allowIndexTypes);
}

}  // namespace

namespace {
// The tables of this process that walk alone: another open of the same file
// in this process ends such a walk itself (it could not wait for it).
std::vector<Table*>& SoleWalkers() {
  static std::vector<Table*> walkers;
  static pid_t owner = getpid();
  // A child forked from this process shares the walkers' files and locks,
  // not their walks: the list is the parent's alone.
  if (owner != getpid()) {
    walkers.clear();
    owner = getpid();
  }
  return walkers;
}

bool SameFile(int a, int b) {
  struct stat x, y;
  return fstat(a, &x) == 0 && fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}
}  // namespace

std::unique_ptr<Table> Table::Open(const std::string& path, bool exclusive) {
  std::unique_ptr<Table> t(new Table());
  t->path_ = base::ResolvePathCase(path);
  t->exclusive_ = exclusive;
  t->fd_ = OpenFile(t->path_, &t->readOnly_);
  t->impl_ = std::make_unique<Impl>();
  t->impl_->exclusive = exclusive;
  t->impl_->locker = std::make_unique<Locker>(t->fd_, t->path_);
  if (exclusive && t->readOnly_)
    throw EngineError(code::kReadOnly,
                      "Table " + path + " is read-only and cannot be opened exclusively.");
  std::string holder;
  const uint64_t open = Locker::RegionOf(Region::Open);
  Locker& l = *t->impl_->locker;
  if (!l.Take(open, exclusive, &holder)) ThrowLockConflict(code::kTableBusy, "Table is busy.", path, holder);
  if (l.Probe(open, 1, exclusive, &holder)) {
    l.Release(open);
    ThrowLockConflict(code::kTableBusy, "Table is busy.", path, holder);
  }
  for (Table* w : std::vector<Table*>(SoleWalkers()))
    if (SameFile(w->fd_, t->fd_)) w->SettleWalk(Settle::End);
  if (l.Probe(kLeaseRegion, 1, true, &holder)) {
    // Another process walks the table alone: it writes back and lets go at
    // its next window once it sees us wait.
    l.Take(kWaitingRegion, false, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::min(kLeaseWait, std::chrono::milliseconds(MutexWaitLimit()));
    bool held = true;
    while (held && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      held = l.Probe(kLeaseRegion, 1, true, &holder);
    }
    l.Release(kWaitingRegion);
    if (held) {
      l.Release(open);
      ThrowLockConflict(code::kTableBusy, "Table is busy.", path, holder);
    }
  }
  t->ReadHeader();
  t->codec_ = std::make_unique<CodePage>(TextCodePage(t->info_.CodePage, t->info_.SortOrderName));
  t->impl_->indexes = IndexDescsFor(t->path_, t->info_);
  t->RecoverIndexes();
  return t;
}

Table::~Table() {
  // What this open changed is on the disk before the table counts as closed:
  // a power cut after a reported success loses nothing.
  if (impl_ && impl_->changed) {
    if (fd_ >= 0) fdatasync(fd_);
    if (impl_->pxFd >= 0) fdatasync(impl_->pxFd);
  }
  if (impl_ && impl_->pxFd >= 0) close(impl_->pxFd);
  if (impl_ && impl_->mbFd >= 0) close(impl_->mbFd);
  if (fd_ >= 0) close(fd_);  // closing the description drops every lock it holds
}

void Table::ReadHeader() {
  // The bytes kept are the ones parsed: a second read could see a newer
  // header than the counts taken from the first.
  uint8_t raw[kFixedHeader] = {};
  std::optional<ReadGuard> read;
  if (impl_) read.emplace(*impl_, path_);
  DataHeader d = ReadDataHeaderFd(fd_, path_, &fileSize_, false, raw);
  info_ = std::move(d.info);
  if (impl_) {
    std::memcpy(impl_->head, raw, sizeof raw);
    impl_->changeCount = impl_->head[off::kChangeCount1];
    impl_->midChange = impl_->head[kChangeMarker] != 0;
  }
}

// One read of the fixed header; the whole header is parsed again only when
// another user changed it.
void Table::Refresh() {
  if (impl_->walker) impl_->walker->WriteBack();
  ReadGuard read(*impl_, path_);
  uint8_t h[kFixedHeader];
  if (ReadAt(fd_, 0, h, sizeof h, path_) == sizeof h && std::memcmp(h, impl_->head, sizeof h) == 0) return;
  ReadHeader();
}

std::string Table::ChainDamage() {
  ReadGuard read(*impl_, path_);
  Refresh();
  // A change under way, or one cut off: the next writer repairs the header.
  if (impl_->midChange) return "";
  std::vector<bool> seen(static_cast<size_t>(info_.FileBlocks) + 1, false);
  uint32_t records = 0;
  uint16_t last = 0;
  for (uint16_t b = info_.FirstBlock; b != 0;) {
    if (b > info_.FileBlocks)
      return "block " + std::to_string(b) + " is outside the file (" + std::to_string(info_.FileBlocks) + " blocks)";
    if (seen[b]) return "the block chain loops at block " + std::to_string(b);
    seen[b] = true;
    uint8_t c[6];
    if (ReadAt(fd_, info_.HeaderSize + static_cast<uint64_t>(b - 1) * info_.BlockSize, c, sizeof c, path_) < sizeof c)
      return "block " + std::to_string(b) + " is truncated";
    const int16_t add = static_cast<int16_t>(LE16(c + 4));
    records += add < 0 ? 0 : static_cast<uint32_t>(add / info_.RecordSize + 1);
    last = b;
    b = LE16(c);
  }
  if (last != info_.LastBlock)
    return "block " + std::to_string(last) + " ends the block chain, but the header names block " +
           std::to_string(info_.LastBlock) + " as last";
  if (records != info_.RecordCount)
    return "the header counts " + std::to_string(info_.RecordCount) + " records, the blocks hold " +
           std::to_string(records);
  return "";
}

void CheckNotHeldExclusively(const std::string& path) {
  bool ro;
  const std::string real = base::ResolvePathCase(path);
  int fd = OpenFile(real, &ro);
  std::string holder;
  bool held = false;
  {
    base::ScopeExit closeFile([fd] { close(fd); });
    held = Locker(fd, real).Probe(Locker::RegionOf(Region::Open), 1, false, &holder);
  }
  if (held) ThrowLockConflict(code::kTableBusy, "Table is busy.", path, holder);
}

TableInfo ReadTableInfo(const std::string& path) {
  bool ro;
  int fd = OpenFile(path, &ro);
  base::ScopeExit closeFile([fd] { close(fd); });
  return ReadDataHeaderFd(fd, path, nullptr).info;
}

// ---------------------------------------------------------------- cursor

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

void Cursor::WriteBack() {
  if (dirtyTo_ <= dirtyFrom_) return;
  const uint64_t at = table_.info_.HeaderSize + static_cast<uint64_t>(winFirst_ - 1) * table_.info_.BlockSize;
  size_t from = dirtyFrom_;
  const size_t to = dirtyTo_;
  dirtyFrom_ = dirtyTo_ = 0;
  // Records whose key change waits for the walk's end keep their old bytes in the file.
  const auto& waiting = table_.impl_->movedPosts;
  const size_t bs = static_cast<size_t>(table_.info_.BlockSize), rs = static_cast<size_t>(table_.info_.RecordSize);
  for (auto it = waiting.lower_bound({winFirst_, 0}); it != waiting.end() && it->first.first < winFirst_ + winCount_; ++it) {
    const size_t s = (it->first.first - winFirst_) * bs + 6 + it->first.second * rs, e = s + rs;
    if (e <= from || s >= to) continue;
    if (s > from) WriteAt(table_.fd_, at + from, window_.data() + from, s - from, table_.path_);
    from = std::max(from, e);
  }
  if (to > from) WriteAt(table_.fd_, at + from, window_.data() + from, to - from, table_.path_);
}

bool Cursor::PostInWindow(const RecordPos& pos, const uint8_t* before, const uint8_t* after) {
  if (table_.impl_->walker != this || !HasRecord() || pos.Block != block_ || pos.Slot >= count_) return false;
  const TableInfo& info = table_.info_;
  const int rs = info.RecordSize;
  uint8_t* rec = const_cast<uint8_t*>(blk_) + 6 + static_cast<size_t>(pos.Slot) * rs;
  if (std::memcmp(rec, before, rs) != 0) return false;
  if (!table_.PlainChange(before, after) || table_.impl_->movedPosts.count({pos.Block, pos.Slot})) {
    switch (table_.WaitForWalkEnd(pos, before, after)) {
      case Table::WaitKind::No:
        return false;
      case Table::WaitKind::Move:
        std::memcpy(rec, after, static_cast<size_t>(rs));  // shown here, written at the walk's end
        return true;
      case Table::WaitKind::Indexes:
        break;
    }
  }
  int first = 0, last = rs - 1;
  while (first < rs && before[first] == after[first]) ++first;
  if (first == rs) return true;
  while (last > first && before[last] == after[last]) --last;
  std::memcpy(rec + first, after + first, static_cast<size_t>(last - first + 1));
  const size_t from = static_cast<size_t>(rec + first - window_.data()), to = static_cast<size_t>(rec + last + 1 - window_.data());
  if (dirtyTo_ <= dirtyFrom_) {
    dirtyFrom_ = from;
    dirtyTo_ = to;
  } else {
    dirtyFrom_ = std::min(dirtyFrom_, from);
    dirtyTo_ = std::max(dirtyTo_, to);
  }
  table_.impl_->changed = true;
  return true;
}


bool Table::PlainChange(const uint8_t* before, const uint8_t* after) const {
  for (size_t i = 0; i < info_.Fields.size(); ++i) {
    const FieldDef& f = info_.Fields[i];
    if (std::memcmp(before + f.Offset, after + f.Offset, f.Length) == 0) continue;
    if (static_cast<int>(i) < info_.KeyFields || IsBlobType(f.Type)) return false;
    for (const IndexDesc& d : impl_->indexes)
      if (!d.Primary && d.Maintained)
        for (int k : d.Fields)
          if (k == static_cast<int>(i)) return false;
  }
  return true;
}

bool Table::BeginSoleWalk(Cursor& c) {
  if (readOnly_) return false;
  if (impl_->walker) return impl_->walker == &c;
  if (!exclusive_) {
    Locker& l = *impl_->locker;
    if (!l.Take(kLeaseRegion, true, nullptr)) return false;
    // Taken before looking: an open that comes after sees the lease and waits.
    if (l.Probe(Locker::RegionOf(Region::Open), 1, true, nullptr)) {
      l.Release(kLeaseRegion);
      return false;
    }
    impl_->leased = true;
    SoleWalkers().push_back(this);
  }
  impl_->walker = &c;
  return true;
}

bool Table::EndSoleWalk() {
  if (!impl_->walker) return false;
  Cursor* c = impl_->walker;
  impl_->walker = nullptr;
  auto& walkers = SoleWalkers();
  walkers.erase(std::remove(walkers.begin(), walkers.end(), this), walkers.end());
  bool rewritten = false;
  try {
    c->WriteBack();
    rewritten = !impl_->movedPosts.empty();
    ApplyWaiting();
    if (rewritten) c->Invalidate();
  } catch (...) {
    if (impl_->leased) {  // the release can fail too: no guard
      impl_->locker->Release(kLeaseRegion);
      impl_->leased = false;
    }
    throw;
  }
  if (!impl_->leased) return rewritten;
  impl_->leased = false;
  // Record locks kept in our books during the lease become real ones before
  // others can come in; one that cannot be had is dropped and raised.
  std::optional<EngineError> failed;
  for (auto it = impl_->recordLocks.begin(); it != impl_->recordLocks.end();) {
    try {
      if (!it->second) TakeRecordLockOrThrow(*impl_->locker, it->first, path_, false);
      (it++)->second = 1;
    } catch (const EngineError& e) {
      if (!failed) failed = e;
      it = impl_->recordLocks.erase(it);
    }
  }
  impl_->locker->Release(kLeaseRegion);
  if (failed) throw *failed;
  return rewritten;
}

void Table::SettleWalk(Settle what) {
  Cursor* w = impl_->walker;
  if (!w) return;
  w->WriteBack();
  const bool waits = !impl_->movedPosts.empty() || (what == Settle::Indexes && impl_->indexesWait);
  if (impl_->applying || (what != Settle::End && !waits)) return;
  std::vector<uint8_t> key;
  if (w->HasRecord()) {
    auto it = impl_->movedPosts.find({w->Pos().Block, w->Pos().Slot});
    key = it != impl_->movedPosts.end() ? it->second.before
                                        : std::vector<uint8_t>(w->Data(), w->Data() + info_.RecordSize);
  }
  if (EndSoleWalk() && !key.empty()) w->Resume(key);
}

bool Table::SoleWalkBy(const Cursor& c) const { return impl_->walker == &c; }

void Cursor::LoadBlock(uint16_t block, uint32_t firstSeq, bool fresh) {
  const TableInfo* info = &table_.info_;
  if (block < 1 || block > info->FileBlocks) {
    table_.Refresh();  // another program may have added blocks
    info = &table_.info_;
    if (block < 1 || block > info->FileBlocks)
      BlockCorrupt(table_.path_, block, "is outside the file (" + std::to_string(info->FileBlocks) + " blocks)");
  }
  if (++steps_ > static_cast<uint32_t>(info->FileBlocks) + 1) {
    // More blocks than the file holds: a loop, or blocks others' moves
    // re-linked behind the walk while it went (then it goes on).
    const std::string damage = table_.ChainDamage();
    if (!damage.empty()) BlockCorrupt(table_.path_, block, "closes a loop in the block chain (" + damage + ")");
    steps_ = 1;
    info = &table_.info_;
  }
  const size_t bs = static_cast<size_t>(info->BlockSize);
  Cursor* walker = table_.impl_->walker;
  // Reads from the file see what a walk alone of another cursor changed.
  if (walker && walker != this) table_.SettleWalk();
  size_t got;
  if (winCount_ > 0 && block >= winFirst_ && block < winFirst_ + winCount_ &&
      winBytes_ > (block - winFirst_) * bs) {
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
    // Another process waits to open the table: the walk lets go, unless
    // changes wait in it for its end (then it keeps the table to that end).
    if (walker == this && table_.impl_->leased && table_.impl_->movedPosts.empty() && !table_.impl_->indexesWait &&
        table_.impl_->locker->Probe(kWaitingRegion, 1, true, nullptr))
      table_.EndSoleWalk();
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

bool Cursor::Seek(const uint8_t* key) {
  Invalidate();
  countKnown_ = false;
  steps_ = 0;
  stay_ = false;
  eof_ = bof_ = false;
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

void Cursor::ShowWaitingPosts(uint16_t from, uint32_t to) {
  const auto& waiting = table_.impl_->movedPosts;
  if (waiting.empty()) return;
  const size_t bs = static_cast<size_t>(table_.info_.BlockSize), rs = static_cast<size_t>(table_.info_.RecordSize);
  for (auto it = waiting.lower_bound({from, 0}); it != waiting.end() && it->first.first < to; ++it) {
    const size_t at = (it->first.first - winFirst_) * bs + 6 + it->first.second * rs;
    if (at + rs <= winBytes_) std::memcpy(window_.data() + at, it->second.after.data(), rs);
  }
}

void Cursor::Resume(const std::vector<uint8_t>& key) {
  if (Seek(key.data())) stay_ = table_.CompareKeys(Data(), key.data()) != 0;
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
  for (uint16_t b = LE16(blk_); b != 0 && ++steps <= static_cast<uint32_t>(info.FileBlocks) + 1u;) {
    const uint8_t* p;
    if (winCount_ > 0 && b >= winFirst_ && b < winFirst_ + winCount_ && winBytes_ >= (b - winFirst_ + 1) * bs) {
      p = window_.data() + (b - winFirst_) * bs;
    } else {
      ReadGuard read(*table_.impl_, table_.path_);
      if (ReadAt(table_.fd_, info.HeaderSize + static_cast<uint64_t>(b - 1) * bs, own.data(), bs, table_.path_) < bs)
        return false;
      p = own.data();
    }
    const int16_t add = static_cast<int16_t>(LE16(p + 4));
    if (add >= 0 && static_cast<size_t>(add) + 6 + rs <= bs) {
      rec->assign(p + 6, p + 6 + rs);
      return true;
    }
    b = LE16(p);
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

bool Cursor::First() {
  table_.Refresh();  // what other users committed since
  Invalidate();
  stay_ = false;
  steps_ = 0;
  countKnown_ = true;
  bof_ = false;
  eof_ = false;
  uint16_t b = table_.info_.FirstBlock;
  if (b == 0) {
    eof_ = bof_ = true;
    count_ = 0;
    return false;
  }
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

bool Cursor::Next() {
  if (eof_) return false;
  if (bof_) return First();
  if (std::exchange(stay_, false)) return true;
  if (slot_ + 1 < count_) {
    ++slot_;
    return true;
  }
  uint32_t seq = firstSeq_ + count_;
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
      // Read ahead before another user re-linked it (a free block then, or
      // one linked elsewhere): read it again. A back link that still differs
      // is a split under way, which the forward chain already shows whole.
      --steps_;
      LoadBlock(nb, seq, true);
    }
    if (count_ > 0) break;
  }
  slot_ = 0;
  return true;
}

bool Cursor::Last() {
  table_.Refresh();
  Invalidate();
  stay_ = false;
  countKnown_ = false;
  steps_ = 0;
  eof_ = bof_ = false;
  uint16_t b = table_.info_.LastBlock;
  if (b == 0) {
    eof_ = bof_ = true;
    count_ = 0;
    return false;
  }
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
      // A split under way links the new block forward before the old back
      // link is set: the predecessor is reached from the stale one.
      table_.Refresh();
      if (!table_.impl_->midChange) BlockCorrupt(table_.path_, pb, "does not link forward to its successor");
      while (LE16(blk_) != cur) {
        if (LE16(blk_) == 0) BlockCorrupt(table_.path_, pb, "does not link forward to its successor");
        LoadBlock(LE16(blk_), 0, true);
      }
    }
    firstSeq_ = seq > static_cast<uint32_t>(count_) ? seq - count_ : 1;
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

// ---------------------------------------------------------------- values

std::string Table::GetString(const uint8_t* rec, int field) const {
  const FieldDef& f = info_.Fields.at(field);
  if (f.Type == FieldType::Alpha) return codec_->ToUtf8(GetAlphaRaw(f, rec));
  if (IsBlank(f, rec)) return "";
  switch (f.Type) {
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc:
      return std::to_string(*GetInt(f, rec));
    case FieldType::Number:
    case FieldType::Money: {
      char b[64];
      auto r = std::to_chars(b, b + sizeof b, *GetDouble(f, rec));
      return std::string(b, r.ptr);
    }
    case FieldType::Logical:
      return *GetLogical(f, rec) ? "True" : "False";
    case FieldType::BCD:
      return *GetBCD(f, rec);
    case FieldType::Date: {
      int y, m, d;
      int32_t day = *GetInt(f, rec);
      if (!DayToCivil(day, &y, &m, &d)) return "day " + std::to_string(day);
      return std::to_string(y) + "-" + base::TwoDigits(m) + "-" + base::TwoDigits(d);
    }
    case FieldType::Time: {
      int32_t ms = *GetInt(f, rec);
      return base::TwoDigits(ms / 3600000) + ":" + base::TwoDigits(ms / 60000 % 60) + ":" + base::TwoDigits(ms / 1000 % 60);
    }
    case FieldType::Memo:
    case FieldType::FmtMemo:
      return MemoText(rec, field);
    default: {
      std::string raw = f.Type == FieldType::Bytes
                            ? std::string(reinterpret_cast<const char*>(rec + f.Offset), f.Length)
                            : ReadBlob(rec, field);
      return raw;
    }
  }
}

void Table::SetString(uint8_t* rec, int field, std::string_view utf8) const {
  const FieldDef& f = info_.Fields.at(field);
  std::string raw;
  if (!codec_->FromUtf8(utf8, &raw))
    throw EngineError(code::kInvalidFieldValue,
                      "The text '" + std::string(utf8) + "' cannot be stored in code page " +
                          std::to_string(codec_->Number()) + " (field " + f.Name + " of " + path_ + ").");
  if (f.Type == FieldType::Alpha) {
    if (!SetAlphaRaw(f, rec, raw))
      throw EngineError(code::kInvalidFieldValue,
                        "The text '" + std::string(utf8) + "' is longer than field " + f.Name + " (" +
                            std::to_string(f.Length) + " bytes) of " + path_ + ".");
    return;
  }
  if (f.Type == FieldType::Memo && static_cast<int>(raw.size()) <= f.Length - 10) {
    SetBlank(f, rec);
    std::memcpy(rec + f.Offset, raw.data(), raw.size());
    PutLE32(rec + f.Offset + f.Length - 6, static_cast<uint32_t>(raw.size()));
    return;
  }
  throw EngineError(code::kNotSupported,
                    "Field " + f.Name + " of " + path_ + " cannot be assigned as text here.");
}

std::string Table::ReadBlob(const uint8_t* rec, int field) const {
  const FieldDef& f = info_.Fields.at(field);
  if (!IsBlobType(f.Type)) return {};
  const BlobRef r = GetBlobRef(f, rec);
  if (r.Length == 0) return {};
  auto bad = [&](const std::string& what) -> void {
    throw EngineError(code::kMemoCorrupt,
                      "Corrupt blob of field " + f.Name + " in " + path_ + ": " + what + ".");
  };
  if (r.Offset == 0 && r.Slot == 0) {
    if (r.Length > r.Leader.size()) bad("longer than its record part, but not in the blob file");
    return std::string(r.Leader.substr(0, r.Length));
  }
  if (impl_->mbFd < 0) {
    const std::string mb = SiblingPath(path_, "MB");
    impl_->mbFd = open(mb.c_str(), O_RDONLY | O_CLOEXEC);
    if (impl_->mbFd < 0) {
      if (errno == ENOENT)
        throw EngineError(code::kBlobFileMissing, "Blob file " + mb + " is missing.");
      ThrowSystemError(errno, "open", mb);
    }
  }
  const std::string mbPath = SiblingPath(path_, "MB");
  const uint64_t size = FileSize(impl_->mbFd, mbPath);
  uint8_t head[12];
  if (r.Offset + sizeof head > size || ReadAt(impl_->mbFd, r.Offset, head, sizeof head, mbPath) < sizeof head)
    bad("its block lies outside the blob file");
  std::string out;
  if (r.Slot == 0xFF) {
    const uint32_t chunks = LE16(head + 1);
    const uint32_t len = LE32(head + 3);
    if (head[0] != 2 || len != r.Length || 9ull + len > chunks * 4096ull || r.Offset + 9ull + len > size)
      bad("the blob block does not match the record");
    out.resize(len);
    ReadAt(impl_->mbFd, r.Offset + 9, out.data(), len, mbPath);
    return out;
  }
  if (r.Slot > 0x3F || head[0] != 3) bad("the suballocated block does not match the record");
  uint8_t slot[5];
  ReadAt(impl_->mbFd, r.Offset + 12 + 5 * r.Slot, slot, 5, mbPath);
  const uint32_t start = slot[0] * 16u, chunks = slot[1], last = slot[4];
  if (start == 0 || chunks == 0 || last < 1 || last > 16) bad("its slot is empty");
  const uint32_t len = (chunks - 1) * 16 + last;
  if (len != r.Length || start + chunks * 16 > 4096 || r.Offset + start + len > size)
    bad("its slot does not match the record");
  out.resize(len);
  ReadAt(impl_->mbFd, r.Offset + start, out.data(), len, mbPath);
  return out;
}

std::string Table::MemoText(const uint8_t* rec, int field) const {
  std::string raw = ReadBlob(rec, field);
  const size_t z = raw.find('\0');
  if (z != std::string::npos) raw.resize(z);
  return codec_->ToUtf8(raw);
}

// ---------------------------------------------------------------- locks

// Table locks count: each LockTable needs its UnlockTable, and the lock is
// let go at the last one; an UnlockTable without a LockTable raises
// kNotLocked. Parts of a program that lock the same table for their own
// reasons (two details of one master sharing a table) so stay independent.
void Table::LockTable(LockKind kind) {
  SettleWalk();
  std::string holder;
  Locker& l = *impl_->locker;
  const bool write = kind == LockKind::Write;
  int& depth = write ? impl_->writeLocks : impl_->readLocks;
  if (depth > 0) {
    ++depth;
    return;
  }
  if (write && readOnly_)
    throw EngineError(code::kReadOnly, "Table " + path_ + " is read-only and cannot be write-locked.");
  const uint64_t r = Locker::RegionOf(write ? Region::WriteLock : Region::ReadLock);
  if (!l.Take(r, write, &holder)) ThrowLockConflict(code::kTableLocked, "Table is locked.", path_, holder);
  // Taken before looking: a writer that comes after sees ours and backs off.
  // A write lock meets every other table lock; a read lock meets write locks only.
  if (l.Probe(Locker::RegionOf(Region::ReadLock), 2, write, &holder) || WritersElsewhere(l, &holder)) {
    l.Release(r);
    ThrowLockConflict(code::kTableLocked, "Table is locked.", path_, holder);
  }
  depth = 1;
}

void Table::UnlockTable(LockKind kind) {
  SettleWalk();
  int& depth = kind == LockKind::Write ? impl_->writeLocks : impl_->readLocks;
  if (depth == 0)
    throw EngineError(code::kNotLocked, "Table " + path_ + " is not locked.");
  if (--depth > 0) return;
  impl_->locker->Release(Locker::RegionOf(kind == LockKind::Write ? Region::WriteLock : Region::ReadLock));
}

bool Table::TableLocked(LockKind kind) const {
  return kind == LockKind::Write ? impl_->writeLock() : impl_->readLock();
}

uint64_t Table::RecordLockRegion(const RecordPos& pos, const uint8_t* rec) {
  if (!info_.Keyed) return Locker::RecordRegion(PositionLockName(pos.Block, pos.Slot));
  int kl = 0;
  for (int i = 0; i < info_.KeyFields; ++i) kl += info_.Fields[i].Length;
  std::vector<uint8_t> own;
  if (!rec) {
    // The record as it is now at POS names the lock.
    if (pos.Block < 1) throw EngineError(code::kRecordNotFound, "No record at that place in " + path_ + ".");
    own.resize(static_cast<size_t>(kl));
    const uint64_t at = info_.HeaderSize + static_cast<uint64_t>(pos.Block - 1) * info_.BlockSize + 6 +
                        static_cast<uint64_t>(pos.Slot) * info_.RecordSize;
    ReadGuard read(*impl_, path_);
    if (ReadAt(fd_, at, own.data(), own.size(), path_) < own.size())
      throw EngineError(code::kRecordNotFound, "No record at that place in " + path_ + ".");
    rec = own.data();
  }
  return Locker::RecordRegion(KeyLockName(rec, static_cast<size_t>(kl)));
}

void Table::LockRecord(const RecordPos& pos, const uint8_t* rec) {
  const uint64_t r = RecordLockRegion(pos, rec);
  if (impl_->recordLocks.count(r)) return;
  if (readOnly_)
    throw EngineError(code::kReadOnly, "Table " + path_ + " is read-only; its records cannot be changed.");
  if (impl_->Alone()) {
    // Nobody else has the table open: the lock is kept in our books, and
    // becomes a kernel lock when a walk alone's lease ends.
    impl_->recordLocks[r] = 0;
    return;
  }
  Locker& l = *impl_->locker;
  if (impl_->writeLock()) {
    // Others back off from our write lock: a lock met is another user's
    // try that lets go, and is waited out.
    TakeRecordLockOrThrow(l, r, path_, true);
  } else {
    TakeRecordLockOrThrow(l, r, path_, false);
    std::string holder;
    if (TableLockedByOthers(l, &holder)) {
      l.ReleaseRecord(r);
      ThrowLockConflict(code::kTableLocked, "Table is locked.", path_, holder);
    }
  }
  impl_->recordLocks[r] = 1;
}

void Table::UnlockRecord(const RecordPos& pos, const uint8_t* rec) {
  const uint64_t r = RecordLockRegion(pos, rec);
  auto it = impl_->recordLocks.find(r);
  if (it == impl_->recordLocks.end()) return;
  if (it->second) impl_->locker->ReleaseRecord(r);
  impl_->recordLocks.erase(it);
}

void Table::UnlockAllRecords() {
  for (auto& [r, n] : impl_->recordLocks)
    if (n) impl_->locker->ReleaseRecord(r);
  impl_->recordLocks.clear();
}

}  // namespace paradox
