/*
 * Reads and checks the headers of Paradox data and index files, builds the headers of new tables
 * and primary indexes, and does the engine's file I/O. ParseDataHeader walks a header in file
 * order (fixed part, field descriptors, table name, field names, then for 4.x and later the field
 * numbers and sort order name) and raises EngineError at the first inconsistency. The builders lay
 * out the same parts again, and PutPackedFacts, TakeBlockFacts and KeptIndexHeader let a file
 * rewritten whole carry its new block facts. The I/O functions ask CapturingWrites on each call:
 * while a write set captures, writes go into it and reads see it; otherwise they reach the file,
 * and the write hook runs before each real write or truncation.
 */
#include "platform/db/paradox/pxheader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "platform/base/scopeguard.h"
#include "platform/db/paradox/pximpl.h"
#include "platform/db/paradox/pxwriteset.h"

namespace paradox::detail {

namespace {

// Every header fault raises kHeaderCorrupt by default; the short-file check in ParseDataHeader
// passes kFileCorrupt instead.
[[noreturn]] void Corrupt(const std::string& path, const std::string& what,
                          uint16_t c = code::kHeaderCorrupt) {
  throw EngineError(c, "Corrupt table file " + path + ": " + what + ".");
}

// Two upper-case hex digits of the low byte with a "0x" prefix, for messages: 12 gives "0x0C" and
// 0x1A5 gives "0xA5".
std::string Hex2(unsigned v) {
  static const char* d = "0123456789ABCDEF";
  std::string s = "0x";
  s += d[(v >> 4) & 15];
  s += d[v & 15];
  return s;
}

// Reads an ASCIIZ string starting at P that must end before LIMIT.
bool ReadZ(const uint8_t* h, size_t p, size_t limit, std::string* out) {
  // The NUL must lie in [p, limit); on false OUT is left untouched, so callers treat a missing
  // terminator as a name running past the header.
  for (size_t i = p; i < limit; ++i)
    if (h[i] == 0) {
      out->assign(reinterpret_cast<const char*>(h + p), i - p);
      return true;
    }
  return false;
}

// Decides whether field names need code page conversion at all; plain ASCII names are moved as
// they are.
bool HasHighBytes(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

// Whether a file of FILESIZE bytes ends before its FILEBLOCKS blocks do:
// the last one must hold at least its 6-byte block header.
bool ShorterThanItsBlocks(uint64_t fileSize, int headerSize, int fileBlocks, int blockSize) {
  // The last block only has to reach past its 6-byte block header. With a 2048-byte header, 3
  // blocks and 2048-byte blocks the file needs 2048 + 2*2048 + 6 = 6150 bytes. Zero blocks never
  // counts as short.
  return fileBlocks > 0 && fileSize < headerSize + static_cast<uint64_t>(fileBlocks - 1) * blockSize + 6;
}

}  // namespace

// Version ids outside 3..0x0C give "?"; ParseDataHeader rejects such ids before it calls this.
std::string VersionText(int v) {
  if (v == 3) return "3.0";
  if (v == 4) return "3.5";
  if (v >= 5 && v <= 9) return "4.x";
  if (v == 0x0A || v == 0x0B) return "5.x";
  if (v == 0x0C) return "7";
  return "?";
}

// The id is the byte sum of the name modulo 256: "ab" gives 97 + 98 = 195. An empty name and
// "ascii" give 0.
int SortOrderId(const std::string& name) {
  if (name.empty() || name == "ascii") return 0;
  unsigned sum = 0;
  for (unsigned char c : name) sum += c;
  return static_cast<int>(sum & 0xFF);
}

DataHeader ParseDataHeader(const uint8_t* h, size_t n, uint64_t fileSize, const std::string& path,
                           bool allowIndexTypes) {
  // Both the buffer and the file must hold the fixed part before any of its fields is read.
  if (n < kFixedHeader || fileSize < kFixedHeader)
    Corrupt(path, "the header is truncated (" + std::to_string(fileSize) + " bytes in the file)");
  DataHeader d;
  TableInfo& t = d.info;
  t.RecordSize = LE16(h + off::kRecordSize);
  t.HeaderSize = LE16(h + off::kHeaderSize);
  t.FileType = h[off::kFileType];
  t.VersionId = h[off::kVersion];
  const int v = t.VersionId;
  // Versions are checked first, because the version decides where the descriptors start and how
  // long the table name is.
  if (v < 3 || v > 0x0C) Corrupt(path, "unknown file version " + Hex2(v));
  t.Version = VersionText(v);
  const int ft = t.FileType;
  // Types 0 and 2 are data tables, 0 keyed and 2 not; the index-layout types 3, 5, 6 and 8 pass
  // only when the caller allows them.
  const bool tableType = ft == 0 || ft == 2;
  const bool indexType = ft == 3 || ft == 5 || ft == 6 || ft == 8;
  if (!tableType && !(allowIndexTypes && indexType))
    Corrupt(path, "not a table file (file type " + std::to_string(ft) + ")");
  const int kib = h[off::kBlockKiB];
  // The block size byte counts KiB, so blocks are 1024 to 32768 bytes.
  if (kib < 1 || kib > 32) Corrupt(path, "impossible block size (" + std::to_string(kib) + " KiB)");
  t.BlockSize = kib * 1024;
  // Headers of 4.x and later have an extension, and their descriptors start at 0x78; older ones
  // start right after the fixed part at 0x58.
  const size_t descOff = v >= 5 ? off::kExtensionEnd : kFixedHeader;
  if (static_cast<size_t>(t.HeaderSize) < descOff) Corrupt(path, "impossible header size " + std::to_string(t.HeaderSize));
  // Everything after this point reads within the first HeaderSize bytes, so the buffer must hold
  // all of them.
  if (fileSize < static_cast<uint64_t>(t.HeaderSize) || n < static_cast<size_t>(t.HeaderSize))
    Corrupt(path, "the header is truncated (" + std::to_string(fileSize) + " of " +
                      std::to_string(t.HeaderSize) + " bytes)");
  const size_t hs = t.HeaderSize;

  // Encryption is told by the header, which is never encrypted itself.
  d.encrypted = v <= 4 ? LE32(h + off::kEncryption1) != 0 : LE32(h + off::kEncryption2) != 0;
  if (d.encrypted)
    throw EngineError(code::kEncrypted,
                      "Table " + path + " is password protected (encrypted) and cannot be opened.");

  // Each field takes a 2-byte descriptor (type code, size byte), so 1..255 fields need 2..510
  // bytes after descOff.
  const int nf = LE16(h + off::kNumFields);
  if (nf < 1 || nf > 255) Corrupt(path, "impossible number of fields (" + std::to_string(nf) + ")");
  int keys = LE16(h + off::kKeyFields);
  if (keys > nf) Corrupt(path, "more key fields (" + std::to_string(keys) + ") than fields");
  if (ft == 0 && keys == 0) Corrupt(path, "a keyed table without key fields");
  t.Keyed = ft == 0;
  // An unkeyed table (type 2) reports no key fields whatever its header says; a keyed one must
  // have at least one.
  t.KeyFields = ft == 2 ? 0 : keys;
  if (descOff + 2 * static_cast<size_t>(nf) > hs) Corrupt(path, "field descriptors run past the header");

  int offset = 0;
  t.Fields.resize(nf);
  // Offsets accumulate in descriptor order, so field i starts where field i-1 ends, and the sum
  // must equal the header's record size.
  for (int i = 0; i < nf; ++i) {
    const uint8_t code = h[descOff + 2 * i], size = h[descOff + 2 * i + 1];
    auto type = TypeFromCode(code);
    if (!type) Corrupt(path, "field " + std::to_string(i + 1) + " has an unknown type " + Hex2(code));
    const int len = FieldLength(*type, size);
    if (len == 0)
      Corrupt(path, "field " + std::to_string(i + 1) + " of type " + TypeLetter(*type) +
                        " has an impossible size " + std::to_string(size));
    t.Fields[i].Type = *type;
    t.Fields[i].Size = size;
    t.Fields[i].Length = len;
    t.Fields[i].Offset = offset;
    offset += len;
  }
  if (offset != t.RecordSize)
    Corrupt(path, "the record size " + std::to_string(t.RecordSize) +
                      " disagrees with the fields (" + std::to_string(offset) + " bytes)");
  // A block keeps 6 bytes for its own header, so with 2048-byte blocks a record may have at most
  // 2042 bytes.
  if (t.RecordSize > t.BlockSize - 6)
    Corrupt(path, "a record of " + std::to_string(t.RecordSize) + " bytes does not fit in a block");

  // Skips the descriptors, 4 bytes, and 4 bytes per field, to reach the table name.
  size_t p = descOff + 2 * nf + 4 + 4 * static_cast<size_t>(nf);
  // The table name has a fixed slot of 261 bytes in version 0x0C and 79 bytes before that; strnlen
  // stops at the first NUL or at the slot's end.
  const size_t nameLen = v == 0x0C ? 261 : 79;
  if (p + nameLen > hs) Corrupt(path, "the table name runs past the header");
  {
    const char* s = reinterpret_cast<const char*>(h + p);
    t.TableName.assign(s, strnlen(s, nameLen));
  }
  p += nameLen;
  std::vector<std::string> rawNames(nf);
  bool highNames = false;
  for (int i = 0; i < nf; ++i) {
    if (!ReadZ(h, p, hs, &rawNames[i])) Corrupt(path, "the field names run past the header");
    p += rawNames[i].size() + 1;
    highNames = highNames || HasHighBytes(rawNames[i]);
  }
  // Field numbers, the sort order name, the code page and the index name exist only in 4.x and
  // later headers.
  if (v >= 5) {
    if (p + 2 * static_cast<size_t>(nf) > hs) Corrupt(path, "the field numbers run past the header");
    d.fieldNumbers.resize(nf);
    for (int i = 0; i < nf; ++i) d.fieldNumbers[i] = LE16(h + p + 2 * i);
    p += 2 * nf;
    if (!ReadZ(h, p, hs, &t.SortOrderName)) Corrupt(path, "the sort order name runs past the header");
    t.CodePage = LE16(h + off::kCodePage);
    if (ft == 6 || ft == 8) {
      size_t io = LE16(h + off::kIndexNameRel);
      // The index name offset is relative to 0x58, and 0 means there is none.
      if (io != 0 && !ReadZ(h, kFixedHeader + io, hs, &d.indexName))
        Corrupt(path, "the index name runs past the header");
    }
  }
  if (highNames) {
    // Names are converted with the code page read above, so conversion must wait until the 4.x
    // fields are parsed.
    CodePage cp(TextCodePage(t.CodePage, t.SortOrderName));
    for (int i = 0; i < nf; ++i) t.Fields[i].Name = cp.ToUtf8(rawNames[i]);
  } else {
    for (int i = 0; i < nf; ++i) t.Fields[i].Name = std::move(rawNames[i]);
  }
  t.SortOrder = h[off::kSortOrder];
  d.indexFieldNumber = h[off::kIndexFieldNumber];
  d.flags55 = h[off::kIndexFlags];

  t.RecordCount = LE32(h + off::kNumRecords);
  t.UsedBlocks = LE16(h + off::kUsedBlocks);
  t.FileBlocks = LE16(h + off::kFileBlocks);
  t.FirstBlock = LE16(h + off::kFirstBlock);
  t.LastBlock = LE16(h + off::kLastBlock);
  t.FirstFreeBlock = LE16(h + off::kFirstFree);
  t.AutoInc = LE32(h + off::kAutoInc);
  // Every block number the header names must lie within the file's block count.
  if (t.UsedBlocks > t.FileBlocks || t.FirstBlock > t.FileBlocks || t.LastBlock > t.FileBlocks ||
      t.FirstFreeBlock > t.FileBlocks)
    Corrupt(path, "block counts disagree (" + std::to_string(t.UsedBlocks) + " used, " +
                      std::to_string(t.FileBlocks) + " in the file, first " +
                      std::to_string(t.FirstBlock) + ", last " + std::to_string(t.LastBlock) + ")");
  // No used blocks must mean no chain and no records; any used block needs both a first and a last
  // block.
  if (t.UsedBlocks == 0 ? (t.FirstBlock != 0 || t.RecordCount != 0)
                        : (t.FirstBlock == 0 || t.LastBlock == 0))
    Corrupt(path, "the block chain disagrees with the record count");
  // Records per block: with 2048-byte blocks and 100-byte records, (2048 - 6) / 100 = 20.
  const uint64_t perBlock = (t.BlockSize - 6) / t.RecordSize;
  // While a change of the chain is under way (byte 0x14) the count runs a
  // record ahead of the blocks: the writer counts it before the new block.
  if (t.RecordCount > perBlock * t.UsedBlocks + (h[kChangeMarker] != 0 ? 1 : 0))
    Corrupt(path, "impossible record count " + std::to_string(t.RecordCount));
  if (ShorterThanItsBlocks(fileSize, t.HeaderSize, t.FileBlocks, t.BlockSize))
    Corrupt(path, "the file is shorter than its " + std::to_string(t.FileBlocks) + " blocks",
            code::kFileCorrupt);
  return d;
}

IndexHeader ParseIndexHeader(const uint8_t* h, size_t n, uint64_t fileSize, const std::string& path) {
  // Index faults raise kIndexCorrupt, so callers can tell a bad index from a bad table.
  auto bad = [&](const std::string& what) -> void {
    throw EngineError(code::kIndexCorrupt, "Corrupt index file " + path + ": " + what + ".");
  };
  IndexHeader x;
  if (n < kFixedHeader || fileSize < kFixedHeader) bad("the header is truncated");
  x.recordSize = LE16(h + off::kRecordSize);
  x.headerSize = LE16(h + off::kHeaderSize);
  x.fileType = h[off::kFileType];
  // Only types 1, 4 and 7 have the index layout.
  if (x.fileType != 1 && x.fileType != 4 && x.fileType != 7) bad("not an index file");
  const int kib = h[off::kBlockKiB];
  if (kib < 1 || kib > 32) bad("impossible block size");
  x.blockSize = kib * 1024;
  if (x.headerSize < static_cast<int>(kFixedHeader) || fileSize < static_cast<uint64_t>(x.headerSize)) bad("the header is truncated");
  x.entries = LE32(h + off::kNumRecords);
  x.usedBlocks = LE16(h + off::kUsedBlocks);
  x.fileBlocks = LE16(h + off::kFileBlocks);
  x.firstBlock = LE16(h + off::kFirstBlock);
  x.lastBlock = LE16(h + off::kLastBlock);
  x.root = LE16(h + off::kIndexRoot);
  x.levels = h[off::kIndexLevels];
  x.keyFields = LE16(h + off::kNumFields);
  x.checkByte = h[off::kIndexCheck];
  // An entry needs at least 7 bytes and must fit in a block less its 6-byte header.
  if (x.recordSize < 7 || x.recordSize > x.blockSize - 6) bad("impossible entry size");
  // The root may name block 1 even when the file has no blocks yet; otherwise it must lie within
  // the file.
  if (x.usedBlocks > x.fileBlocks || x.root > x.fileBlocks + (x.fileBlocks == 0 ? 1 : 0)) bad("impossible block counts");
  if (ShorterThanItsBlocks(fileSize, x.headerSize, x.fileBlocks, x.blockSize))
    bad("the file is shorter than its blocks");
  return x;
}

std::vector<uint8_t> BuildDataHeader(const TableInfo& t, const std::vector<uint8_t>& desc,
                                     const std::vector<std::string>& names,
                                     const std::string& tableName) {
  const int nf = static_cast<int>(t.Fields.size());
  const int v = t.VersionId;
  const size_t nameLen = v == 0x0C ? 261 : 79;
  // REAL is the length of the header's used part: fixed part with extension, descriptors, 4 bytes,
  // 4 per field, the name slot, NUL-ended field names, two bytes per field number, and the
  // NUL-ended sort order name.
  size_t real = off::kExtensionEnd + 2 * nf + 4 + 4 * nf + nameLen;
  for (const auto& s : names) real += s.size() + 1;
  const size_t fieldNumOff = real;
  real += 2 * nf;
  const size_t sortOff = real;
  real += t.SortOrderName.size() + 1;
  // The stored header size is REAL rounded up to a multiple of 0x800: 0x900 used bytes give
  // 0x1000.
  size_t hs = 0x800;
  while (hs < real) hs += 0x800;
  std::vector<uint8_t> h(hs, 0);
  PutLE16(&h[off::kRecordSize], static_cast<uint16_t>(t.RecordSize));
  PutLE16(&h[off::kHeaderSize], static_cast<uint16_t>(hs));
  h[off::kFileType] = static_cast<uint8_t>(t.FileType);
  h[off::kBlockKiB] = static_cast<uint8_t>(t.BlockSize / 1024);
  h[off::kSmallCounter] = 3;
  PutLE16(&h[off::kNumFields], static_cast<uint16_t>(nf));
  PutLE16(&h[off::kKeyFields], static_cast<uint16_t>(t.KeyFields));
  PutLE32(&h[off::kEncryption1], 0xFF00FF00u);
  h[off::kSortOrder] = static_cast<uint8_t>(t.SortOrder);
  h[off::kChangeCount1] = 2;
  h[off::kChangeCount2] = 1;
  h[off::kVersion] = static_cast<uint8_t>(v);
  PutLE16(&h[off::kPlainMark], 0x0F1F);
  PutLE32(&h[off::kAutoInc], t.AutoInc);
  PutLE16(&h[off::kRealHeaderSize], static_cast<uint16_t>(real));
  h[off::kLevelMark] = 0x20;
  PutLE16(&h[off::kVersionWord1], static_cast<uint16_t>(0x100 + v));
  PutLE16(&h[off::kVersionWord2], static_cast<uint16_t>(0x100 + v));
  PutLE32(&h[off::kUpdateTime], static_cast<uint32_t>(std::time(nullptr)));
  PutLE16(&h[off::kNextFieldId], static_cast<uint16_t>(nf + 1));
  // The field numbers and sort order name are located through offsets relative to the end of the
  // fixed part (0x58).
  PutLE16(&h[off::kFieldNumbersRel], static_cast<uint16_t>(fieldNumOff - kFixedHeader));
  PutLE16(&h[off::kCodePage], static_cast<uint16_t>(t.CodePage));
  h[off::kExtFlag1] = 1;
  h[off::kExtFlag2] = 1;
  PutLE16(&h[off::kSortNameRel], static_cast<uint16_t>(sortOff - kFixedHeader));
  PutLE16(&h[off::kChangeCount4], 1);
  size_t p = off::kExtensionEnd;
  // DESC is copied as given; its bytes are expected to be the 2-byte descriptors of the fields.
  std::memcpy(&h[p], desc.data(), desc.size());
  p += desc.size() + 4 + 4 * nf;
  // At most nameLen-1 bytes are copied, so the zeroed buffer always leaves a NUL at the slot's
  // end.
  std::memcpy(&h[p], tableName.data(), std::min(tableName.size(), nameLen - 1));
  p += nameLen;
  for (const auto& s : names) {
    std::memcpy(&h[p], s.data(), s.size());
    p += s.size() + 1;
  }
  // New tables number their fields 1..nf in order, matching the next field id of nf + 1 written
  // above.
  for (int i = 0; i < nf; ++i) PutLE16(&h[p + 2 * i], static_cast<uint16_t>(i + 1));
  p += 2 * nf;
  std::memcpy(&h[p], t.SortOrderName.data(), t.SortOrderName.size());
  return h;
}

std::vector<uint8_t> BuildIndexHeader(const TableInfo& t, uint8_t dbChange, const std::string& pxName,
                                      int blockSize, uint32_t entries, uint16_t blocks,
                                      uint16_t first, uint16_t last, uint16_t root, int levels) {
  const int nk = t.KeyFields;
  const size_t nameLen = t.VersionId == 0x0C ? 261 : 79;
  // Only the fixed part, key descriptors, 4 bytes and the name slot are used; the header is always
  // 0x800 bytes.
  const size_t real = kFixedHeader + 2 * nk + 4 + nameLen;
  std::vector<uint8_t> h(0x800, 0);
  int keyLen = 0;
  for (int i = 0; i < nk; ++i) keyLen += t.Fields[i].Length;
  // An entry is the key fields' bytes plus 6; KeptIndexHeader requires this same size.
  PutLE16(&h[off::kRecordSize], static_cast<uint16_t>(keyLen + 6));
  PutLE16(&h[off::kHeaderSize], 0x800);
  h[off::kFileType] = 1;
  h[off::kBlockKiB] = static_cast<uint8_t>(blockSize / 1024);
  PutLE32(&h[off::kNumRecords], entries);
  PutLE16(&h[off::kUsedBlocks], blocks);
  PutLE16(&h[off::kFileBlocks], blocks);
  PutLE16(&h[off::kFirstBlock], first);
  PutLE16(&h[off::kLastBlock], last);
  h[off::kSmallCounter] = 3;
  PutLE16(&h[off::kIndexRoot], root);
  h[off::kIndexLevels] = static_cast<uint8_t>(levels);
  PutLE16(&h[off::kNumFields], static_cast<uint16_t>(nk));
  h[off::kSortOrder] = static_cast<uint8_t>(t.SortOrder);
  // The check byte adds DBCHANGE and a sort order term: 0 for sort order 0, otherwise SortOrder +
  // 2. Change 5 with sort order 10 gives 5 + 12 = 17, taken modulo 256.
  const int k = t.SortOrder == 0 ? 0 : t.SortOrder + 2;
  h[off::kIndexCheck] = static_cast<uint8_t>((dbChange + k) & 0xFF);
  h[off::kVersion] = static_cast<uint8_t>(t.VersionId);
  PutLE16(&h[off::kMaxBlocks], blocks);
  PutLE16(&h[off::kRealHeaderSize], static_cast<uint16_t>(real));
  for (int i = 0; i < nk; ++i) {
    h[kFixedHeader + 2 * i] = static_cast<uint8_t>(t.Fields[i].Type);
    h[kFixedHeader + 2 * i + 1] = static_cast<uint8_t>(t.Fields[i].Size);
  }
  std::memcpy(&h[kFixedHeader + 2 * nk + 4], pxName.data(), std::min(pxName.size(), nameLen - 1));
  return h;
}

void PutPackedFacts(uint8_t* h, uint32_t records, uint16_t blocks) {
  PutLE32(h + off::kNumRecords, records);
  PutLE16(h + off::kUsedBlocks, blocks);
  PutLE16(h + off::kFileBlocks, blocks);
  // Blocks written in a row start at block 1, so the first block is 1 whenever there is a block,
  // else 0.
  PutLE16(h + off::kFirstBlock, blocks ? 1 : 0);
  PutLE16(h + off::kLastBlock, blocks);
  PutLE16(h + off::kMaxBlocks, blocks);
}

void TakeBlockFacts(std::vector<uint8_t>& h, const uint8_t* fresh, bool tree) {
  // One copy takes the contiguous bytes 0x06 to 0x11: entries, used and file blocks, first and
  // last block.
  std::memcpy(&h[off::kNumRecords], fresh + off::kNumRecords, off::kLastBlock + 2 - off::kNumRecords);
  std::memcpy(&h[off::kMaxBlocks], fresh + off::kMaxBlocks, 2);
  PutLE16(&h[off::kFirstFree], 0);
  h[kChangeMarker] = 0;  // a file written whole is settled, whatever change it replaced
  if (tree) {
    std::memcpy(&h[off::kIndexRoot], fresh + off::kIndexRoot, 2);
    h[off::kIndexLevels] = fresh[off::kIndexLevels];
  }
}

std::vector<uint8_t> KeptIndexHeader(int fd, const std::string& path, const TableInfo& info) {
  int keyLen = 0;
  for (int i = 0; i < info.KeyFields; ++i) keyLen += info.Fields[i].Length;
  const uint64_t size = FileSize(fd, path);
  std::vector<uint8_t> h(kFixedHeader);
  // The fixed part is read first, to learn the header size before the whole header is read.
  if (ReadAt(fd, 0, h.data(), h.size(), path) < h.size()) return {};
  const size_t hs = LE16(&h[off::kHeaderSize]);
  const int kib = h[off::kBlockKiB];
  // Only a primary index (type 1) whose entry size and key count match INFO is kept; any mismatch
  // or short read gives an empty vector, not an error.
  if (h[off::kFileType] != 1 || hs < kFixedHeader || hs > size || kib < 1 || kib > 32 ||
      LE16(&h[off::kRecordSize]) != keyLen + 6 || LE16(&h[off::kNumFields]) != info.KeyFields)
    return {};
  h.resize(hs);
  if (ReadAt(fd, 0, h.data(), hs, path) < hs) return {};
  return h;
}

size_t ReadAt(int fd, uint64_t off, void* buf, size_t n, const std::string& path) {
  size_t got = 0;
  auto* b = static_cast<uint8_t*>(buf);
  const WriteSet* w = CapturingWrites();
  // A negative FD while capturing stands for a file the change creates, so nothing is read from
  // disk and only the write set supplies bytes.
  while (got < n && !(w && fd < 0)) {  // a change may write a file that does not exist yet
    
    // pread may return fewer bytes than asked; the loop goes on from where it stopped, retries
    // EINTR, and stops at end of file.
    ssize_t r = pread(fd, b + got, n - got, static_cast<off_t>(off + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      ThrowSystemError(errno, "read", path);
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  // The write set lays its captured writes over what was read and returns the count now available,
  // which may exceed what the file had.
  if (w) got = w->Overlay(path, off, b, got, n);
  return got;
}

namespace {
// Called before each write or truncation that reaches a file, never for writes captured into a
// set.
void (*writeHook)() = nullptr;
}

}  // namespace paradox::detail

namespace paradox {
void SetWriteHook(void (*hook)()) { detail::writeHook = hook; }
}  // namespace paradox

namespace paradox::detail {

void WriteAt(int fd, uint64_t off, const void* buf, size_t n, const std::string& path) {
  // A captured write keeps its own copy of the bytes, so BUF may be reused once this returns.
  if (WriteSet* w = CapturingWrites()) {
    const auto* b = static_cast<const uint8_t*>(buf);
    w->Add({path, false, off, std::vector<uint8_t>(b, b + n)});
    return;
  }
  if (writeHook) writeHook();
  size_t put = 0;
  const auto* b = static_cast<const uint8_t*>(buf);
  while (put < n) {
    ssize_t r = pwrite(fd, b + put, n - put, static_cast<off_t>(off + put));
    if (r < 0) {
      if (errno == EINTR) continue;
      ThrowSystemError(errno, "write", path);
    }
    put += static_cast<size_t>(r);
  }
}

uint64_t FileSize(int fd, const std::string& path) {
  const WriteSet* w = CapturingWrites();
  // A file only the change creates starts from size 0; otherwise the set adjusts the size fstat
  // reports.
  if (w && fd < 0) return w->SizeOf(path, 0);  // a file the change makes
  struct stat st;
  if (fstat(fd, &st) != 0) ThrowSystemError(errno, "examine", path);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  return w ? w->SizeOf(path, size) : size;
}

void TruncateFile(int fd, uint64_t size, const std::string& path) {
  if (WriteSet* w = CapturingWrites()) {
    w->Add({path, true, size, {}});
    return;
  }
  if (writeHook) writeHook();
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) ThrowSystemError(errno, "write", path);
}

void SyncData(int fd, const std::string& path) {
  if (CapturingWrites()) return;  // the set is synced where it is written
  if (fdatasync(fd) != 0) ThrowSystemError(errno, "write", path);
}

void SyncDir(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // A path without a slash names a file in the current directory.
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowSystemError(errno, "open", dir);
  const int r = fsync(fd);
  // errno is saved before close, which may change it. EINVAL from fsync on a directory is not
  // treated as a failure.
  const int err = errno;
  close(fd);
  if (r != 0 && err != EINVAL) ThrowSystemError(err, "write", dir);
}

void WriteWholeFile(const std::string& tmp, const std::vector<uint8_t>& image) {
  const int fd = open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) ThrowSystemError(errno, "open", tmp);
  // The guards are destroyed in reverse order, so on failure the file is closed before it is
  // unlinked.
  base::ScopeFail removeOnError([&tmp] { unlink(tmp.c_str()); });
  base::ScopeExit closeFile([fd] { close(fd); });
  WriteAt(fd, 0, image.data(), image.size(), tmp);
  SyncData(fd, tmp);
}

}  // namespace paradox::detail
