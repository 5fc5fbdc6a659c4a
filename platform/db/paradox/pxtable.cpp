#include "platform/db/paradox/pxtable.h"

// Opening tables and reading their headers; what other users changed in
// them since; the second look at a block chain that seems damaged.
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/base/scopeguard.h"
#include "platform/db/paradox/pximpl.h"
#include "platform/db/paradox/pxindex.h"
#include "platform/db/paradox/pxtree.h"

namespace paradox {

using namespace detail;

namespace {

// How long an open waits for another process's walk alone to let it in.
constexpr std::chrono::milliseconds kLeaseWait{250};

}  // namespace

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

}  // namespace detail

int TableInfo::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < Fields.size(); ++i)
    if (Fields[i].Name.size() == name.size() &&
        strncasecmp(Fields[i].Name.data(), name.data(), name.size()) == 0)
      return static_cast<int>(i);
  return -1;
}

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
  EndWalksAloneOf(t->fd_);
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
  t->impl_->marker = std::make_unique<MarkerFile>(t->path_);
  t->RecoverLeftChanges();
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
    // A change cut off may have left the count ahead of the chain; a writer
    // puts the header right, a reader counts what the chain holds.
    if (impl_->midChange && impl_->writerHolds == 0) {
      uint32_t records = 0;
      if (ChainFacts(&records, nullptr).empty()) info_.RecordCount = records;
    }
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
  uint32_t records = 0;
  uint16_t last = 0;
  const std::string damage = ChainFacts(&records, &last);
  if (!damage.empty()) return damage;
  if (last != info_.LastBlock)
    return "block " + std::to_string(last) + " ends the block chain, but the header names block " +
           std::to_string(info_.LastBlock) + " as last";
  if (records != info_.RecordCount)
    return "the header counts " + std::to_string(info_.RecordCount) + " records, the blocks hold " +
           std::to_string(records);
  return "";
}

std::string Table::ChainFacts(uint32_t* recordsOut, uint16_t* lastOut) {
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
  if (recordsOut) *recordsOut = records;
  if (lastOut) *lastOut = last;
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

}  // namespace paradox
