/*
 * Reads and writes a table's .XRB file, which holds either a marker (flags, index file names and a
 * list of byte writes and cuts) or a journal (a whole table image), each framed by a four-byte
 * magic and a closing "DONE". Read tells the kinds apart by their magic, takes an empty file or a
 * lone '1' as a marker that says everything is behind, and passes every other shape to Damaged,
 * which throws kFileCorrupt. Every write goes through Replace, which writes a ".new" file beside
 * the .XRB and renames it over it; End deletes the file once nothing is left.
 */
#include "platform/db/paradox/pxmarker.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/base/ascii.h"
#include "platform/base/scopeguard.h"
#include "platform/db/paradox/pxerror.h"
#include "platform/db/paradox/pxheader.h"
#include "platform/db/paradox/pximpl.h"

namespace paradox::detail {

namespace {

// Layout of a marker:   "DCM1", flags (u8), index files (u16, then each a
//                       u8 length and the name), writes (u32, then each: u8
//                       1 for a cut, 0 for bytes; u8 length and the file's
//                       name; u64 offset or size; for bytes, u32 length and
//                       the bytes), "DONE".
// Layout of a journal:  "DCJ1", the image's length (u64), the image, "DONE".
constexpr char kMarkerMagic[4] = {'D', 'C', 'M', '1'};
constexpr char kJournalMagic[4] = {'D', 'C', 'J', '1'};
constexpr char kEndWord[4] = {'D', 'O', 'N', 'E'};
constexpr uint8_t kPrimaryFlag = 1, kChainFlag = 2, kAllFlag = 4;

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A missing file yields no bytes and *exists false; any other open failure throws. The buffer is
// cut to what ReadAt returned, so a short read yields fewer bytes.
std::vector<uint8_t> ReadWhole(const std::string& path, bool* exists) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  *exists = fd >= 0;
  if (fd < 0) {
    if (errno == ENOENT) return {};
    ThrowSystemError(errno, "open", path);
  }
  base::ScopeExit closeFile([fd] { close(fd); });
  std::vector<uint8_t> b(FileSize(fd, path));
  b.resize(ReadAt(fd, 0, b.data(), b.size(), path));
  return b;
}

UpkeepNote ParseMarker(const std::vector<uint8_t>& b, const std::function<void(const std::string&)>& damaged) {
  UpkeepNote n;
  // The caller has matched the four-byte magic. Every need() runs before the bytes it guards are
  // read, and the only caller passes a callback that throws, so no read runs past the end.
  size_t at = 4;
  auto need = [&](size_t k) {
    if (b.size() < at + k) damaged("a marker cut short");
  };
  need(1 + 2);
  const uint8_t flags = b[at++];
  n.primary = flags & kPrimaryFlag;
  n.chain = flags & kChainFlag;
  n.all = flags & kAllFlag;
  const uint16_t files = LE16(&b[at]);
  at += 2;
  for (uint16_t i = 0; i < files; ++i) {
    need(1);
    const size_t len = b[at++];
    need(len);
    n.indexes.emplace_back(reinterpret_cast<const char*>(&b[at]), len);
    at += len;
  }
  need(4);
  const uint32_t writes = LE32(&b[at]);
  at += 4;
  for (uint32_t i = 0; i < writes; ++i) {
    WriteSet::Op op;
    need(2);
    op.truncate = b[at++] != 0;
    const size_t len = b[at++];
    need(len + 8);
    op.path.assign(reinterpret_cast<const char*>(&b[at]), len);
    at += len;
    // Offsets and sizes are eight bytes, low byte first.
    for (int k = 0; k < 8; ++k) op.off |= static_cast<uint64_t>(b[at + k]) << (8 * k);
    at += 8;
    if (!op.truncate) {
      need(4);
      const size_t bytes = LE32(&b[at]);
      at += 4;
      need(bytes);
      op.bytes.assign(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + bytes));
      at += bytes;
    }
    // MarkerBytes stores only base names, so an empty name or one with a slash cannot come from
    // it.
    if (op.path.empty() || op.path.find('/') != std::string::npos) damaged("a marker naming no file of its table");
    n.writes.Add(std::move(op));
  }
  // Exactly the four end bytes must remain; anything after them is damage too.
  if (b.size() != at + 4 || std::memcmp(&b[at], kEndWord, 4) != 0) damaged("a marker without its end");
  return n;
}

std::vector<uint8_t> ParseJournal(const std::vector<uint8_t>& b, const std::function<void(const std::string&)>& damaged) {
  // The smallest journal is 16 bytes: magic, eight-byte length and end word around an empty image.
  // Example: a 100-byte image makes a 116-byte file whose stated length is 100.
  if (b.size() < 12 + 4) damaged("a journal cut short");
  uint64_t len = 0;
  for (int i = 0; i < 8; ++i) len |= static_cast<uint64_t>(b[4 + i]) << (8 * i);
  if (len != b.size() - 16) damaged("a journal whose length is not the one it states");
  if (std::memcmp(&b[b.size() - 4], kEndWord, 4) != 0) damaged("a journal without its end");
  return std::vector<uint8_t>(b.begin() + 12, b.end() - 4);
}

}  // namespace

bool UpkeepNote::Names(const std::string& indexFile) const {
  const std::string name = BaseName(indexFile);
  // Compares base names without regard to ASCII letter case, so T.X02 and t.x02 are one file.
  return std::any_of(indexes.begin(), indexes.end(), [&](const std::string& n) { return base::AsciiSameText(n, name); });
}

void UpkeepNote::Add(const std::string& indexFile) {
  // Duplicates are dropped, so a marker names each index file once.
  if (!Names(indexFile)) indexes.push_back(BaseName(indexFile));
}

MarkerFile::MarkerFile(const std::string& dbPath)
    : db_(dbPath), path_(SiblingPath(dbPath, "XRB")), tmp_(path_ + ".new") {}

bool MarkerFile::Exists() const { return access(path_.c_str(), F_OK) == 0; }

bool MarkerFile::CutOffExists() const { return access(tmp_.c_str(), F_OK) == 0; }

void MarkerFile::RemoveCutOff() const {
  if (unlink(tmp_.c_str()) != 0 && errno != ENOENT) ThrowSystemError(errno, "delete", tmp_);
}

void MarkerFile::Damaged(const std::string& what) const {
  throw EngineError(code::kFileCorrupt, "Corrupt file " + path_ + " of table " + db_ +
                                            ", which holds what a change left unfinished: " + what +
                                            ". Nothing was rewritten or deleted.");
}

UpkeepFile MarkerFile::Read() const {
  UpkeepFile f;
  bool exists = false;
  const std::vector<uint8_t> b = ReadWhole(path_, &exists);
  if (!exists) return f;
  const auto damaged = [this](const std::string& what) { Damaged(what); };
  if (b.empty() || (b.size() == 1 && b[0] == '1')) {  // an earlier version's marker
    f.kind = UpkeepFile::Marker;
    f.note.all = true;
    return f;
  }
  if (b.size() >= 4 && std::memcmp(b.data(), kMarkerMagic, 4) == 0) {
    f.kind = UpkeepFile::Marker;
    f.note = ParseMarker(b, damaged);
    return f;
  }
  if (b.size() >= 4 && std::memcmp(b.data(), kJournalMagic, 4) == 0) {
    f.kind = UpkeepFile::Journal;
    f.note.all = true;
    f.image = ParseJournal(b, damaged);
    return f;
  }
  // Damaged never returns, so no value is needed after it.
  Damaged("neither a marker nor a journal");
}

void MarkerFile::Replace(const std::vector<uint8_t>& bytes) const {
  WriteWholeFile(tmp_, bytes);
  // The rename replaces the file in one step, so a reader sees the old whole file or the new one;
  // on failure the .new file is removed and the rename's errno is reported.
  if (rename(tmp_.c_str(), path_.c_str()) != 0) {
    const int err = errno;
    unlink(tmp_.c_str());
    ThrowSystemError(err, "write", path_);
  }
  // tmp_ lies in the marker's own directory, so this syncs the directory that holds the rename.
  SyncDir(tmp_);
}

namespace {

std::vector<uint8_t> MarkerBytes(const UpkeepNote& note) {
  std::vector<uint8_t> b(kMarkerMagic, kMarkerMagic + 4);
  b.push_back(static_cast<uint8_t>((note.primary ? kPrimaryFlag : 0) | (note.chain ? kChainFlag : 0) |
                                   (note.all ? kAllFlag : 0)));
  // The count is two bytes, low first; each name is cut to 255 bytes to fit its one-byte length.
  b.push_back(static_cast<uint8_t>(note.indexes.size()));
  b.push_back(static_cast<uint8_t>(note.indexes.size() >> 8));
  for (const std::string& name : note.indexes) {
    b.push_back(static_cast<uint8_t>(std::min<size_t>(name.size(), 255)));
    b.insert(b.end(), name.begin(), name.begin() + static_cast<long>(std::min<size_t>(name.size(), 255)));
  }
  auto put = [&b](uint64_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  put(note.writes.Ops().size(), 4);
  for (const WriteSet::Op& op : note.writes.Ops()) {
    const std::string name = BaseName(op.path);
    b.push_back(op.truncate ? 1 : 0);
    b.push_back(static_cast<uint8_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    put(op.off, 8);
    if (!op.truncate) {
      put(op.bytes.size(), 4);
      b.insert(b.end(), op.bytes.begin(), op.bytes.end());
    }
  }
  b.insert(b.end(), kEndWord, kEndWord + 4);
  return b;
}

}  // namespace

void MarkerFile::Begin(const UpkeepNote& note) const {
  if (Exists()) {
    // Read throws on damage, so a damaged file is refused here too. A marker holding only flags
    // and index names is replaced.
    const UpkeepFile was = Read();  // damage raises
    if (was.kind == UpkeepFile::Journal || !was.note.writes.Empty())
      throw EngineError(code::kFileCorrupt, "The file " + path_ + " of table " + db_ +
                                                " holds a change not yet finished; nothing was written.");
  }
  Replace(MarkerBytes(note));
}

void MarkerFile::WriteJournal(const std::vector<uint8_t>& image) const {
  std::vector<uint8_t> j(4 + 8 + image.size() + 4);
  std::copy(kJournalMagic, kJournalMagic + 4, j.begin());
  // Example: a 100-byte image gives 'DCJ1', 100 as eight little-endian bytes, the image, then
  // 'DONE'.
  for (int i = 0; i < 8; ++i) j[4 + i] = static_cast<uint8_t>(static_cast<uint64_t>(image.size()) >> (8 * i));
  std::copy(image.begin(), image.end(), j.begin() + 12);
  std::copy(kEndWord, kEndWord + 4, j.end() - 4);
  Replace(j);
}

void MarkerFile::End(const UpkeepNote& left) const {
  if (!left.Empty()) {
    Replace(MarkerBytes(left));
    return;
  }
  // A file already gone counts as deleted; the directory sync puts the deletion on disk.
  if (unlink(path_.c_str()) != 0 && errno != ENOENT) ThrowSystemError(errno, "delete", path_);
  SyncDir(path_);
}

}  // namespace paradox::detail
