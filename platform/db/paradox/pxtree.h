#pragma once
// A tree file changed in place: the .PX over a keyed table's blocks, or the
// .Y over a secondary index's .X blocks. Its leaves (level 1) list the blocks
// of the file it indexes in chain order, each with the key of its first
// record and its record count; each upper level lists the blocks below it
// with their first key and the sum of their counts (16 bits, wrapping). All
// its blocks sit in one chain in pre-order from the root. A change reads
// and writes only the blocks on the paths it touches. Internal to the
// engine.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/db/paradox/pxkeyorder.h"

namespace paradox::detail {

// Raised (and caught by the engine's writers) when the tree does not list a
// block where its key leads: the tree is stale, and is written anew.
struct StaleTree {};

class IndexTree {
 public:
  // The tree file open on FD (read and write), its keys laid out by KEY.
  // Raises StaleTree when its header does not fit.
  IndexTree(int fd, std::string path, const KeyLayout& key);
  // Reads the file again, forgetting every change not flushed.
  void Load();

  bool Empty() const { return levels_ == 0; }
  // The indexed block whose leaf entry is the last with a key not above KEY
  // (the first entry when KEY is below them all); 0 when the tree is empty.
  // BEFORE (when given) gets the records in the blocks ahead of it, counted
  // by the tree: exact while the tree counts fewer than 65536 records.
  uint16_t Find(const uint8_t* key, uint32_t* before = nullptr);

  // Leaf changes. KEY is the entry's key as the tree has it now; each raises
  // StaleTree when the leaf found by KEY and its neighbours do not list BLOCK.
  void Set(const uint8_t* key, uint16_t block, const uint8_t* newKey, uint32_t count);
  void Remove(const uint8_t* key, uint16_t block);
  // A new leaf entry right after the one of PREVBLOCK (found by PREVKEY).
  void InsertAfter(const uint8_t* prevKey, uint16_t prevBlock, const uint8_t* key, uint16_t block, uint32_t count);
  // The first entry of an empty tree.
  void Start(const uint8_t* key, uint16_t block, uint32_t count);

  // Writes the changed blocks, then the header's facts (entries, blocks,
  // chain, root, levels, free list); every other header byte stays as read.
  void Flush();

 private:
  struct Entry {
    std::vector<uint8_t> key;
    uint16_t target = 0;
    uint32_t count = 0;
  };
  struct Node {
    uint16_t next = 0, prev = 0;
    std::vector<Entry> entries;
  };
  struct Step {
    uint16_t node;
    size_t entry;
  };
  using Path = std::vector<Step>;  // root first

  Node& Get(uint16_t n);
  Node& Touch(uint16_t n);  // Get, and written at Flush
  Path Descend(const uint8_t* key);
  // The path to the leaf entry of BLOCK, found by KEY: that leaf node or a neighbour.
  Path Leaf(const uint8_t* key, uint16_t block);
  // Leaf paths of the neighbour nodes of the leaf of P (the previous and the next one).
  bool Neighbour(const Path& p, bool next, Path* out);
  // After entries of the node at P.back() changed: splits it when it
  // overflows, drops it when empty, and puts the keys and counts of the
  // levels above right.
  void Settle(Path p);
  uint16_t Alloc();
  void Free(uint16_t n);
  void LinkAfter(uint16_t n, uint16_t after);
  void LinkBefore(uint16_t n, uint16_t before);
  void Unlink(uint16_t n);
  uint32_t Sum(const Node& n) const;

  int fd_;
  std::string path_;
  KeyLayout key_;
  size_t keyLen_;
  size_t entrySize_;
  int headerSize_ = 0, blockSize_ = 0;
  size_t cap_ = 0;
  uint8_t head_[0x58] = {};
  uint32_t entries_ = 0;
  uint16_t used_ = 0, fileBlocks_ = 0, first_ = 0, last_ = 0, root_ = 0, free_ = 0;
  int levels_ = 0;
  std::map<uint16_t, Node> nodes_;
  std::map<uint16_t, bool> dirty_;
};

}  // namespace paradox::detail
