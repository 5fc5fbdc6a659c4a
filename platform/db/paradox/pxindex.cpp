/*
 * Builds and writes a table's primary index (.PX) from the first keys of its data blocks, lists a
 * table's files by stem and extension, reads the descriptions of its indexes from their headers,
 * and deletes a table with all its files. ChainLeaves walks the data chain into one leaf per block
 * with records. PrimaryIndexImage stacks those leaves into levels of index blocks, numbers them
 * depth-first from the root and lays header and blocks out in one buffer, which WritePrimaryIndex
 * writes and truncates to. IndexDescsFor, TableFiles and DeleteTable all work from the file list
 * that ListCompanions gives.
 */
#include "platform/db/paradox/pxindex.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

#include "platform/base/ascii.h"
#include "platform/base/scopeguard.h"
#include "platform/db/paradox/pximpl.h"

namespace paradox {

using namespace detail;

namespace {

// One index block being built: children runs parallel to entries above level 0, and number is its
// block number once the tree is numbered.
struct Node {
  std::vector<PxLeaf> entries;  // key, target block (child node index before numbering), count
  std::vector<int> children;    // indexes into the level below
  uint16_t number = 0;
};

// "data/Orders.db" gives dir "data", prefix "data/" and stem "Orders"; a bare "Orders.db" gives
// ".", "" and "Orders".
void SplitPath(const std::string& path, std::string* dir, std::string* prefix, std::string* stem) {
  const size_t slash = path.find_last_of('/');
  *dir = slash == std::string::npos ? "." : path.substr(0, slash);
  *prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  *stem = dot == std::string::npos ? base : base.substr(0, dot);
}

std::string Upper(const std::string& s) { return base::AsciiUpperCase(s); }

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Whether EXT (upper case) names a file of a table.
bool IsCompanionExt(const std::string& e) {
  static const char* kFixed[] = {"DB", "PX", "MB", "VAL", "TV", "FAM", "SET", "XMB", "XRB"};
  for (const char* k : kFixed)
    if (e == k) return true;
  // X or Y with two hex digits ("X0A"), or X or Y, 'G' and a digit ("XG0").
  if (e.size() == 3 && (e[0] == 'X' || e[0] == 'Y') && IsHex(e[1]) && IsHex(e[2])) return true;
  if (e.size() == 3 && (e[0] == 'X' || e[0] == 'Y') && e[1] == 'G' && std::isdigit(static_cast<unsigned char>(e[2])))
    return true;
  return false;
}

// Full paths of the files beside PATH that share its stem and carry a table's extension, sorted; a
// missing directory gives an empty list.
std::vector<std::string> ListCompanions(const std::string& path) {
  std::string dir, prefix, stem;
  SplitPath(path, &dir, &prefix, &stem);
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) {
    if (errno == ENOENT || errno == ENOTDIR) return out;
    ThrowSystemError(errno, "list", dir);
  }
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    const size_t dot = name.find_last_of('.');
    // The last dot must sit right after the stem, so stem "Orders" takes "Orders.px" but not
    // "Orders2.db" or "Orders.old.db".
    if (dot == std::string::npos || dot != stem.size()) continue;
    if (!base::AsciiStartsText(name, stem)) continue;
    if (IsCompanionExt(Upper(name.substr(dot + 1)))) out.push_back(prefix + name);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

namespace detail {

std::vector<uint8_t> PrimaryIndexImage(const std::string& pxPath, const TableInfo& info, uint8_t dbChange,
                                       const std::vector<PxLeaf>& leaves, const std::vector<uint8_t>& keptHeader) {
  const int blockSize = info.BlockSize;
  int keyLen = 0;
  for (int i = 0; i < info.KeyFields; ++i) keyLen += info.Fields[i].Length;
  const int entrySize = keyLen + 6;
  // Entries fit per block: with a 2048-byte block and a 10-byte key, an entry is 16 bytes and a
  // block holds (2048 - 6) / 16 = 127.
  const int cap = (blockSize - 6) / entrySize;
  // With room for one entry, each level would have as many nodes as the one below and the loop
  // upward would never reach a single root.
  if (cap < 2)
    throw EngineError(code::kRecordTooBig, "The key of " + pxPath + " is too long for an index block.");

  // Levels bottom-up: level 0 holds the leaf index blocks.
  std::vector<std::vector<Node>> levels;
  if (!leaves.empty()) {
    std::vector<Node> level;
    for (size_t i = 0; i < leaves.size(); i += cap) {
      Node n;
      n.entries.assign(leaves.begin() + i, leaves.begin() + std::min(leaves.size(), i + cap));
      level.push_back(std::move(n));
    }
    levels.push_back(std::move(level));
    // Each pass groups the level below by CAP until one root is left: 300 leaves at 127 a block
    // make three leaf blocks (127, 127, 46) under one root of three entries.
    while (levels.back().size() > 1) {
      const auto& below = levels.back();
      std::vector<Node> up;
      for (size_t i = 0; i < below.size(); i += cap) {
        Node n;
        for (size_t j = i; j < std::min(below.size(), i + cap); ++j) {
          PxLeaf e;
          // An upper entry carries its child's first key and the sum of its child's record counts.
          e.key = below[j].entries.front().key;
          e.count = 0;
          for (const auto& c : below[j].entries) e.count += c.count;
          n.entries.push_back(std::move(e));
          n.children.push_back(static_cast<int>(j));
        }
        up.push_back(std::move(n));
      }
      levels.push_back(std::move(up));
    }
  }

  // Number the blocks in pre-order from the root: that order is also the
  // chain order, sorted by first key.
  std::vector<std::pair<int, int>> order;  // (level, index)
  uint32_t entries = 0;
  if (!levels.empty()) {
    // Pre-order numbering puts the root at block 1 and each node before its children: 300 leaves
    // as above give root 1 and leaf blocks 2, 3 and 4, with 303 entries in all.
    std::function<void(int, int)> visit = [&](int lv, int ix) {
      order.emplace_back(lv, ix);
      levels[lv][ix].number = static_cast<uint16_t>(order.size());
      for (int c : levels[lv][ix].children) visit(lv - 1, c);
    };
    visit(static_cast<int>(levels.size()) - 1, 0);
    for (const auto& lv : levels)
      for (const auto& n : lv) entries += static_cast<uint32_t>(n.entries.size());
  }
  // Block numbers are 16-bit.
  if (order.size() > 0xFFFF)
    throw EngineError(code::kTableFull, "The primary index " + pxPath + " would need too many blocks.");
  const uint16_t nblocks = static_cast<uint16_t>(order.size());
  std::vector<uint8_t> header = BuildIndexHeader(
      info, dbChange, pxPath.substr(pxPath.find_last_of('/') + 1), blockSize, entries, nblocks,
      nblocks ? 1 : 0, nblocks, 1, static_cast<int>(levels.size()));
  // A kept header stays as it was, taking only the new block facts from the fresh one.
  if (!keptHeader.empty()) {
    std::vector<uint8_t> kept(keptHeader);
    TakeBlockFacts(kept, header.data(), true);
    header = std::move(kept);
  }
  std::vector<uint8_t> all(header);
  all.resize(header.size() + static_cast<size_t>(nblocks) * blockSize, 0);
  for (size_t k = 0; k < order.size(); ++k) {
    auto [lv, ix] = order[k];
    const Node& n = levels[lv][ix];
    uint8_t* b = all.data() + header.size() + k * blockSize;
    // Control words: next block (0 for the last), previous block (0 for the first), and the offset
    // of the last entry, 32 for three 16-byte entries.
    PutLE16(b, k + 1 < order.size() ? static_cast<uint16_t>(k + 2) : 0);
    PutLE16(b + 2, static_cast<uint16_t>(k));
    PutLE16(b + 4, static_cast<uint16_t>((n.entries.size() - 1) * entrySize));
    for (size_t j = 0; j < n.entries.size(); ++j) {
      uint8_t* e = b + 6 + j * entrySize;
      std::memcpy(e, n.entries[j].key.data(), keyLen);
      // Leaf entries point at data blocks, upper entries at their child's index block.
      const uint16_t target = lv == 0 ? n.entries[j].block : levels[lv - 1][n.children[j]].number;
      PutEntryShort(e + keyLen, target);
      PutEntryShort(e + keyLen + 2, n.entries[j].count);
      PutEntryShort(e + keyLen + 4, 0);
    }
  }
  return all;
}

void WritePrimaryIndex(int fd, const std::string& pxPath, const TableInfo& info, uint8_t dbChange,
                       const std::vector<PxLeaf>& leaves, const std::vector<uint8_t>& keptHeader) {
  const std::vector<uint8_t> all = PrimaryIndexImage(pxPath, info, dbChange, leaves, keptHeader);
  WriteAt(fd, 0, all.data(), all.size(), pxPath);
  // Truncating drops the blocks of a larger earlier index.
  TruncateFile(fd, all.size(), pxPath);
}

std::vector<IndexDesc> IndexDescsFor(const std::string& path, const TableInfo& info) {
  std::vector<IndexDesc> out;
  for (const std::string& file : ListCompanions(path)) {
    const std::string ext = Upper(file.substr(file.find_last_of('.') + 1));
    const bool px = ext == "PX";
    // Only X files count as secondary indexes; Y files and the blob and marker files are passed
    // over.
    const bool x = ext.size() == 3 && ext[0] == 'X' && ext != "XMB" && ext != "XRB";
    if (!px && !x) continue;
    uint64_t size = 0;
    const std::vector<uint8_t> h = ReadHeaderBytes(file, &size);
    IndexDesc d;
    d.File = file;
    if (px) {
      // An unkeyed table has no primary index, so a .PX beside it is ignored; a kept one goes to
      // the front of the list.
      if (!info.Keyed) continue;
      IndexHeader ih = ParseIndexHeader(h.data(), h.size(), size, file);
      if (ih.keyFields != info.KeyFields)
        throw EngineError(code::kIndexCorrupt, "Corrupt index file " + file +
                                                   ": it does not belong to its table (key fields differ).");
      d.Primary = true;
      d.Maintained = true;
      for (int i = 0; i < info.KeyFields; ++i) d.Fields.push_back(i);
      out.insert(out.begin(), std::move(d));
      continue;
    }
    DataHeader xh = ParseDataHeader(h.data(), h.size(), size, file, true);
    if (xh.info.FileType != 3 && xh.info.FileType != 5 && xh.info.FileType != 6 && xh.info.FileType != 8)
      throw EngineError(code::kIndexCorrupt, "Corrupt index file " + file + ": not a secondary index.");
    d.Maintained = xh.info.FileType == 5 || xh.info.FileType == 8;
    // The fields after the indexed ones are a trailer: a table with two key fields and an index of
    // four fields leaves 4 - 3 = 1 indexed field.
    const int trailer = info.Keyed ? info.KeyFields + 1 : 3;
    const int indexed = std::max(1, static_cast<int>(xh.info.Fields.size()) - trailer);
    for (int i = 0; i < indexed && i < static_cast<int>(xh.info.Fields.size()); ++i) {
      int k = info.FieldIndex(xh.info.Fields[i].Name);
      // A single-field index whose first field name is not in the table falls back to the 1-based
      // field number in its header.
      if (k < 0 && ext[1] != 'G' && i == 0 && xh.indexFieldNumber >= 1 &&
          xh.indexFieldNumber <= info.Fields.size())
        k = xh.indexFieldNumber - 1;
      if (k < 0)
        throw EngineError(code::kIndexCorrupt, "Corrupt index file " + file + ": its field " +
                                                   xh.info.Fields[i].Name + " is not in the table.");
      d.Fields.push_back(k);
    }
    d.Name = ext[1] == 'G' ? (xh.indexName.empty() ? ext : xh.indexName) : info.Fields[d.Fields[0]].Name;
    // Byte 0x55 of an .X/.XG: bit 4 descending (7.x), bit 0 case-insensitive
    // (docs/paradox-format.md, "Secondary indexes").
    d.Descending = info.VersionId == 0x0C && (xh.flags55 & 0x10) != 0;
    d.CaseInsensitive = (xh.flags55 & 0x01) != 0;
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<PxLeaf> ChainLeaves(int fd, const std::string& path, const TableInfo& info) {
  int kl = 0;
  for (int i = 0; i < info.KeyFields; ++i) kl += info.Fields[i].Length;
  return ChainLeaves(fd, path, info, kl);
}

std::vector<PxLeaf> ChainLeaves(int fd, const std::string& path, const TableInfo& info, int kl) {
  const int rs = info.RecordSize;
  std::vector<PxLeaf> leaves;
  WalkChain(fd, path, info, [&](RawBlock& blk) {
    if (blk.count > 0) {
      PxLeaf leaf;
      leaf.key.assign(blk.Rec(0, rs), blk.Rec(0, rs) + kl);
      leaf.block = blk.number;
      leaf.count = static_cast<uint32_t>(blk.count);
      leaves.push_back(std::move(leaf));
    }
    return true;
  });
  return leaves;
}

void WritePrimaryIndexKeepingTie(int fd, const std::string& pxPath, const TableInfo& info, uint8_t dbChangeCount,
                                 const std::vector<PxLeaf>& leaves) {
  // A .PX kept as found is rebuilt at its own block size, not the table's.
  const std::vector<uint8_t> kept = KeptIndexHeader(fd, pxPath, info);
  if (!kept.empty()) {
    TableInfo layout = info;
    layout.BlockSize = kept[off::kBlockKiB] * 1024;
    WritePrimaryIndex(fd, pxPath, layout, dbChangeCount, leaves, kept);
    return;
  }
  // Otherwise the byte at kIndexCheck, when the file reaches it, is saved and put back over the
  // fresh header.
  uint8_t check = 0;
  const bool had = ReadAt(fd, off::kIndexCheck, &check, 1, pxPath) == 1;
  WritePrimaryIndex(fd, pxPath, info, dbChangeCount, leaves);
  if (had) WriteAt(fd, off::kIndexCheck, &check, 1, pxPath);
}

std::vector<uint8_t> ReadHeaderBytes(const std::string& path, uint64_t* size) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowSystemError(errno, "open", path);
  base::ScopeExit closeFile([fd] { close(fd); });
  *size = FileSize(fd, path);
  uint8_t fixed[4] = {};
  ReadAt(fd, 0, fixed, sizeof fixed, path);
  // Room for the whole header, at least the fixed part and extension, but no more than the file: a
  // 2048-byte header in a 1000-byte file gives 1000 bytes.
  std::vector<uint8_t> h(std::max<size_t>(LE16(fixed + off::kHeaderSize), off::kExtensionEnd));
  h.resize(ReadAt(fd, 0, h.data(), std::min<uint64_t>(h.size(), *size), path));
  return h;
}

}  // namespace detail

std::vector<IndexDesc> ReadIndexDescs(const std::string& path) {
  return IndexDescsFor(path, ReadTableInfo(path));
}

std::vector<IndexDesc> ReadIndexDescs(const std::string& path, const TableInfo& info) {
  return IndexDescsFor(path, info);
}

std::vector<IndexDesc> Table::Indexes() const { return impl_->indexes; }

std::vector<std::string> TableFiles(const std::string& path) { return ListCompanions(path); }

void DeleteTable(const std::string& path) {
  // Nobody may have it open: take it exclusively for the time of the removal.
  std::unique_ptr<Table> t;
  // T lives to the end, so the exclusive open lasts through the removal; the listed errors stop
  // it, any other open error is passed over.
  try {
    t = Table::Open(path, true);
  } catch (const EngineError& e) {
    if (e.Category() == 0x28 || e.Code() == code::kNoSuchTable || e.Category() == 0x25) throw;
    // A damaged table can still be deleted when nobody uses it.
  }
  // A file that is already gone is passed over; any other failure stops the removal, leaving
  // removed files removed.
  for (const std::string& f : ListCompanions(path))
    if (unlink(f.c_str()) != 0 && errno != ENOENT)
      throw EngineError(code::kDeleteFailed, "Cannot delete " + f + ": " + std::strerror(errno) + ".");
}

}  // namespace paradox
