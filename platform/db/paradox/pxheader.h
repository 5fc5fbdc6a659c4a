#pragma once
// Header layouts of Paradox files: parsing with validation, and building
// the headers of new tables and primary indexes. Internal to the engine.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/paradox/pxtable.h"

namespace paradox::detail {

inline uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LE32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The 16-bit integers of index entries and records (block numbers, counts):
// big-endian with the top bit flipped, as a Short field is stored; counts
// past the range wrap.
inline uint16_t GetEntryShort(const uint8_t* p) { return static_cast<uint16_t>(((p[0] << 8) | p[1]) ^ 0x8000u); }
inline void PutEntryShort(uint8_t* p, uint32_t v) {
  const uint16_t s = static_cast<uint16_t>(v) ^ 0x8000u;
  p[0] = static_cast<uint8_t>(s >> 8);
  p[1] = static_cast<uint8_t>(s);
}

// Header offsets used by readers and writers.
namespace off {
inline constexpr int kRecordSize = 0x00, kHeaderSize = 0x02, kFileType = 0x04, kBlockKiB = 0x05,
                     kNumRecords = 0x06, kUsedBlocks = 0x0A, kFileBlocks = 0x0C,
                     kFirstBlock = 0x0E, kLastBlock = 0x10, kIndexFieldNumber = 0x15,
                     kIndexRoot = 0x1E, kIndexLevels = 0x20, kNumFields = 0x21,
                     kKeyFields = 0x23, kEncryption1 = 0x25, kSortOrder = 0x29,
                     kIndexCheck = 0x2C, kChangeCount1 = 0x2D, kChangeCount2 = 0x2E,
                     kVersion = 0x39, kMaxBlocks = 0x3A, kAutoInc = 0x49, kFirstFree = 0x4D,
                     kRealHeaderSize = 0x51, kEncryption2 = 0x5C, kCodePage = 0x6A;
// Bytes the engine writes in new files without reading them back (meanings
// as far as known; docs/paradox-format.md).
inline constexpr int kSmallCounter = 0x12,     // unknown counter: 3 in new files
                     kPlainMark = 0x3E,        // 0x0F1F in unencrypted data files
                     kIndexFlags = 0x55,       // .X/.XG: descending, case flags
                     kLevelMark = 0x56,        // 0x20 in 4.x and later data files
                     kVersionWord1 = 0x58, kVersionWord2 = 0x5A,  // 0x0100 + version id (4.x+ data files)
                     kUpdateTime = 0x60,       // Unix seconds of the last change
                     kNextFieldId = 0x64,      // fields + 1 in new tables
                     kFieldNumbersRel = 0x66,  // offset of the field-number array − 0x58
                     kIndexNameRel = 0x68,     // .XG: offset of the index name − 0x58
                     kExtFlag1 = 0x6C, kExtFlag2 = 0x6D,  // 1 and 1 in new tables
                     kSortNameRel = 0x6E,      // offset of the sort-order name − 0x58
                     kChangeCount4 = 0x70,     // a counter: 1 in new tables
                     kExtensionEnd = 0x78;     // descriptors of 4.x and later data files
}

// The end of the fixed part that every header has.
inline constexpr size_t kFixedHeader = 0x58;
// Header byte that marks a change of the block chain in progress (the
// format's "rebuild needed" flag). While it is set, the record count, the
// last block and the back links may lag behind the chain: readers accept
// that, and the next writer that finds it set under the writer mutex (its
// setter died) counts the chain again and puts the header right.
inline constexpr int kChangeMarker = 0x14;

// A parsed data-layout header (.DB, .Xnn, .XGn).
struct DataHeader {
  TableInfo info;
  bool encrypted = false;
  std::vector<uint16_t> fieldNumbers;  // 4.x+ only
  std::string indexName;               // .XGn only
  uint8_t indexFieldNumber = 0;        // 0x15
  uint8_t flags55 = 0;                 // 0x55
};

// Parses and validates the header bytes H (at least the first min(headerSize,
// file size) bytes of the file). FILESIZE is the file's size; PATH names the
// file in messages. Field names are converted with the table's code page.
// Raises EngineError: truncated/impossible headers, unknown versions and
// field types, encryption.
DataHeader ParseDataHeader(const uint8_t* h, size_t n, uint64_t fileSize, const std::string& path,
                           bool allowIndexTypes = false);

// A parsed index-layout header (.PX, .Ynn, .YGn).
struct IndexHeader {
  int recordSize = 0, headerSize = 0, blockSize = 0, fileType = 0;
  uint32_t entries = 0;
  uint16_t usedBlocks = 0, fileBlocks = 0, firstBlock = 0, lastBlock = 0;
  uint16_t root = 0;
  int levels = 0;
  int keyFields = 0;
  uint8_t checkByte = 0;
};
IndexHeader ParseIndexHeader(const uint8_t* h, size_t n, uint64_t fileSize, const std::string& path);

std::string VersionText(int versionId);
int SortOrderId(const std::string& driverName);

// Builds the full header of a new, empty table. FIELDS must be valid.
std::vector<uint8_t> BuildDataHeader(const TableInfo& info, const std::vector<uint8_t>& descriptors,
                                     const std::vector<std::string>& rawNames,
                                     const std::string& rawTableName);
// Header of a primary index over INFO's key fields, with the given tree facts.
std::vector<uint8_t> BuildIndexHeader(const TableInfo& info, uint8_t dbChangeCount,
                                      const std::string& rawPxName, int blockSize,
                                      uint32_t entries, uint16_t blocks, uint16_t first,
                                      uint16_t last, uint16_t root, int levels);

// The facts of a file written whole, its BLOCKS in a row from block 1
// holding RECORDS: records (0x06), used and file blocks, first and last
// block, and the block count again at 0x3A, put into header H.
void PutPackedFacts(uint8_t* h, uint32_t records, uint16_t blocks);
// A rewritten index file (.PX, .X, .Y) keeps its header as found but for
// the facts of its new blocks, taken into H from FRESH, the header built for
// them: entries (0x06), used and file blocks, first and last block (0x0A to
// 0x11), the block count again at 0x3A, no free block (0x4D), no change
// under way (0x14); for a tree (.PX, .Y, TREE) its root (0x1E) and height
// (0x20).
void TakeBlockFacts(std::vector<uint8_t>& h, const uint8_t* fresh, bool tree);
// The header (headerSize bytes) of the primary index open on FD (PATH) as
// found, when it is a primary index over the keys of INFO whose header a
// rewrite can keep; empty when the file is shorter or no such index.
std::vector<uint8_t> KeptIndexHeader(int fd, const std::string& path, const TableInfo& info);

// The engine's file I/O. While a change's writes are captured
// (pxwriteset.h), writes and truncations go into its set, reads and sizes see
// them, and syncs wait for the set to be written.
// Reads up to N bytes at OFF; returns the count read (short at end of file).
size_t ReadAt(int fd, uint64_t off, void* buf, size_t n, const std::string& path);
void WriteAt(int fd, uint64_t off, const void* buf, size_t n, const std::string& path);
uint64_t FileSize(int fd, const std::string& path);
// Cuts (or grows) the file to SIZE bytes.
void TruncateFile(int fd, uint64_t size, const std::string& path);
// What was written to FD is on disk when it returns; a failure raises.
void SyncData(int fd, const std::string& path);
// The directory of PATH (its entries: a rename, a new file) is on disk.
void SyncDir(const std::string& path);
// Writes IMAGE as the whole file TMP, on disk before it returns; a file cut
// off by a failure is removed.
void WriteWholeFile(const std::string& tmp, const std::vector<uint8_t>& image);

}  // namespace paradox::detail
