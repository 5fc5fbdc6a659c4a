#pragma once
// Primary index (.PX) writing and index descriptions. Internal to the engine.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/paradox/pxtable.h"

namespace paradox::detail {

// One data block as the primary index sees it.
struct PxLeaf {
  std::vector<uint8_t> key;  // key bytes of the block's first record
  uint16_t block = 0;
  uint32_t count = 0;
};

// A complete primary index for LEAVES (data blocks in chain order), header
// first: the bytes of the file named PXPATH. With KEPTHEADER (see
// KeptIndexHeader), that header stays but for the facts of the new blocks.
std::vector<uint8_t> PrimaryIndexImage(const std::string& pxPath, const TableInfo& info, uint8_t dbChangeCount,
                                       const std::vector<PxLeaf>& leaves, const std::vector<uint8_t>& keptHeader = {});
// Writes it into the open file FD (truncated to what it needs).
void WritePrimaryIndex(int fd, const std::string& pxPath, const TableInfo& info, uint8_t dbChangeCount,
                       const std::vector<PxLeaf>& leaves, const std::vector<uint8_t>& keptHeader = {});
// The whole header of the file PATH (its headerSize bytes, at least the fixed
// part and the extension, fewer when the file is shorter); *SIZE gets the
// file's size.
std::vector<uint8_t> ReadHeaderBytes(const std::string& path, uint64_t* size);
// The leaves of the primary index of the table open on FD (its file PATH):
// the first key and record count of each block of its chain. A chain that
// loops raises kFileCorrupt.
std::vector<PxLeaf> ChainLeaves(int fd, const std::string& path, const TableInfo& info);
// The same with keys of KEYLEN bytes.
std::vector<PxLeaf> ChainLeaves(int fd, const std::string& path, const TableInfo& info, int keyLen);
// WritePrimaryIndex into a .PX that exists or not: a primary index of these
// keys keeps its header and block size as found (the byte that ties it to
// the table included); of anything else in the file, that byte stays.
void WritePrimaryIndexKeepingTie(int fd, const std::string& pxPath, const TableInfo& info, uint8_t dbChangeCount,
                                 const std::vector<PxLeaf>& leaves);

// Reads the index descriptions of table PATH whose header is INFO.
std::vector<IndexDesc> IndexDescsFor(const std::string& path, const TableInfo& info);

}  // namespace paradox::detail
