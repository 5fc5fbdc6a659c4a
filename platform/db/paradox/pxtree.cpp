/*
 * Keeps a multi-level index of a table's data blocks in its own file: each entry pairs a key with
 * a target block and a 16-bit count, leaves point at data blocks and upper levels at child blocks.
 * Load reads and checks the header, Get reads blocks into a cache on demand, and every change
 * marks its block dirty through Touch until Flush writes the dirty blocks and then the header.
 * Each edit finds the leaf entry of a block, changes it, and Settle carries splits, emptied blocks
 * and new first keys and sums up toward the root. Blocks in use sit in one doubly linked chain,
 * and freed blocks form a list through next. Inconsistent file contents raise StaleTree.
 */
#include "platform/db/paradox/pxtree.h"

#include <cstring>

#include "platform/db/paradox/pxerror.h"
#include "platform/db/paradox/pxheader.h"

namespace paradox::detail {

IndexTree::IndexTree(int fd, std::string path, const KeyLayout& key)
    : fd_(fd), path_(std::move(path)), key_(key), keyLen_(static_cast<size_t>(key.length)), entrySize_(keyLen_ + 6) {
  // The header is read and checked at once, so construction fails on a file that does not match
  // this key.
  Load();
}

void IndexTree::Load() {
  // Dropping the cache and the dirty marks discards every change not yet flushed.
  nodes_.clear();
  dirty_.clear();
  if (ReadAt(fd_, 0, head_, sizeof head_, path_) < sizeof head_) throw StaleTree{};
  headerSize_ = LE16(head_ + off::kHeaderSize);
  blockSize_ = head_[off::kBlockKiB] * 1024;
  // An entry is the key plus three 2-byte fields, so the header's record size must equal
  // entrySize_.
  if (LE16(head_ + off::kRecordSize) != entrySize_ || blockSize_ == 0 || headerSize_ < static_cast<int>(sizeof head_))
    throw StaleTree{};
  // With a 2048-byte block and 10-byte entries, cap_ is (2048 - 6) / 10 = 204.
  cap_ = (static_cast<size_t>(blockSize_) - 6) / entrySize_;
  if (cap_ < 2) throw StaleTree{};
  entries_ = LE32(head_ + off::kNumRecords);
  used_ = LE16(head_ + off::kUsedBlocks);
  fileBlocks_ = LE16(head_ + off::kFileBlocks);
  first_ = LE16(head_ + off::kFirstBlock);
  last_ = LE16(head_ + off::kLastBlock);
  root_ = LE16(head_ + off::kIndexRoot);
  levels_ = head_[off::kIndexLevels];
  free_ = LE16(head_ + off::kFirstFree);
  // Zero levels means an empty tree, whose root number is not checked.
  if (levels_ > 0 && (root_ < 1 || root_ > fileBlocks_)) throw StaleTree{};
}

// Blocks are numbered from 1 and lie after the header; a number outside 1..fileBlocks_ or a short
// read raises StaleTree.
IndexTree::Node& IndexTree::Get(uint16_t n) {
  auto it = nodes_.find(n);
  if (it != nodes_.end()) return it->second;
  if (n < 1 || n > fileBlocks_) throw StaleTree{};
  std::vector<uint8_t> b(static_cast<size_t>(blockSize_));
  if (ReadAt(fd_, headerSize_ + static_cast<uint64_t>(n - 1) * blockSize_, b.data(), b.size(), path_) < b.size())
    throw StaleTree{};
  Node node;
  node.next = LE16(b.data());
  node.prev = LE16(b.data() + 2);
  // Offset 4 holds (count - 1) * entrySize and is negative for an empty block: with 10-byte
  // entries, 20 gives 3 entries and -10 gives none.
  const int16_t add = static_cast<int16_t>(LE16(b.data() + 4));
  const size_t count = add < 0 ? 0 : static_cast<size_t>(add) / entrySize_ + 1;
  if (count > cap_) throw StaleTree{};
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = b.data() + 6 + i * entrySize_;
    node.entries.push_back({std::vector<uint8_t>(e, e + keyLen_), GetEntryShort(e + keyLen_), GetEntryShort(e + keyLen_ + 2)});
  }
  return nodes_.emplace(n, std::move(node)).first->second;
}

IndexTree::Node& IndexTree::Touch(uint16_t n) {
  Node& node = Get(n);
  dirty_[n] = true;
  return node;
}

uint32_t IndexTree::Sum(const Node& n) const {
  uint32_t s = 0;
  for (const Entry& e : n.entries) s += e.count;
  // Only the low 16 bits are kept, matching the 2-byte count field a block stores.
  return s & 0xFFFFu;
}

// At each level the last entry whose key is not above KEY is taken, or the first when KEY is below
// all of them; with keys A, C, E and KEY D it takes C. The path lists (block, entry) pairs from
// the root down.
IndexTree::Path IndexTree::Descend(const uint8_t* key) {
  Path p;
  uint16_t n = root_;
  for (int level = levels_; level >= 1; --level) {
    const Node& node = Get(n);
    if (node.entries.empty()) throw StaleTree{};
    size_t i = 0;
    while (i + 1 < node.entries.size() && CompareKeys(key_, node.entries[i + 1].key.data(), key) <= 0) ++i;
    p.push_back({n, i});
    n = node.entries[i].target;
  }
  return p;
}

// Returns the data block whose range should hold KEY, or 0 for an empty tree; BEFORE receives the
// sum of the counts of all entries left of the path at every level, the count of everything ahead
// of that block.
uint16_t IndexTree::Find(const uint8_t* key, uint32_t* before) {
  if (levels_ == 0) return 0;
  const Path p = Descend(key);
  if (before) {
    *before = 0;
    for (const Step& s : p) {
      const Node& n = Get(s.node);
      for (size_t i = 0; i < s.entry; ++i) *before += n.entries[i].count;
    }
  }
  return Get(p.back().node).entries[p.back().entry].target;
}

bool IndexTree::Neighbour(const Path& p, bool next, Path* out) {
  // Up to the first level where the path can step aside, then down along the near edge.
  size_t up = p.size() - 1;
  // The leaf's own entry is never stepped from here: the search starts at its parent.
  for (;;) {
    // Reaching the root without a step aside means the path already ends at the first or last
    // leaf.
    if (up == 0) return false;
    --up;
    const Node& n = Get(p[up].node);
    if (next ? p[up].entry + 1 < n.entries.size() : p[up].entry > 0) break;
  }
  *out = Path(p.begin(), p.begin() + static_cast<long>(up) + 1);
  if (next)
    ++out->back().entry;
  else
    --out->back().entry;
  while (out->size() < p.size()) {
    const Node& n = Get(out->back().node);
    const uint16_t child = n.entries[out->back().entry].target;
    const Node& c = Get(child);
    if (c.entries.empty()) throw StaleTree{};
    out->push_back({child, next ? 0 : c.entries.size() - 1});
  }
  return true;
}

// The entry for BLOCK is sought in the leaf reached by KEY, then in the leaf before it and the
// leaf after it; anywhere else the tree counts as stale.
IndexTree::Path IndexTree::Leaf(const uint8_t* key, uint16_t block) {
  if (levels_ == 0) throw StaleTree{};
  Path p = Descend(key);
  auto holds = [&](Path& q) {
    const Node& n = Get(q.back().node);
    for (size_t i = 0; i < n.entries.size(); ++i)
      if (n.entries[i].target == block) {
        q.back().entry = i;
        return true;
      }
    return false;
  };
  if (holds(p)) return p;
  Path q;
  if (Neighbour(p, false, &q) && holds(q)) return q;
  if (Neighbour(p, true, &q) && holds(q)) return q;
  throw StaleTree{};
}

// KEY and BLOCK locate the entry; NEWKEY and COUNT replace its key and count.
void IndexTree::Set(const uint8_t* key, uint16_t block, const uint8_t* newKey, uint32_t count) {
  Path p = Leaf(key, block);
  Entry& e = Touch(p.back().node).entries[p.back().entry];
  e.key.assign(newKey, newKey + keyLen_);
  e.count = count;
  Settle(p);
}

void IndexTree::Remove(const uint8_t* key, uint16_t block) {
  Path p = Leaf(key, block);
  Node& n = Touch(p.back().node);
  n.entries.erase(n.entries.begin() + static_cast<long>(p.back().entry));
  --entries_;
  Settle(p);
}

// The new entry goes straight after PREVBLOCK's entry in the same leaf even when that overfills
// the leaf; Settle then splits it.
void IndexTree::InsertAfter(const uint8_t* prevKey, uint16_t prevBlock, const uint8_t* key, uint16_t block,
                            uint32_t count) {
  Path p = Leaf(prevKey, prevBlock);
  Node& n = Touch(p.back().node);
  n.entries.insert(n.entries.begin() + static_cast<long>(p.back().entry) + 1,
                   Entry{std::vector<uint8_t>(key, key + keyLen_), block, count});
  ++entries_;
  Settle(p);
}

// Only an empty tree can be started: the new block becomes the single leaf, the root, and both
// ends of the chain.
void IndexTree::Start(const uint8_t* key, uint16_t block, uint32_t count) {
  if (levels_ != 0) throw StaleTree{};
  const uint16_t n = Alloc();
  Node& node = Touch(n);
  node.entries = {Entry{std::vector<uint8_t>(key, key + keyLen_), block, count}};
  node.prev = node.next = 0;
  first_ = last_ = root_ = n;
  used_ = 1;
  levels_ = 1;
  entries_ = 1;
}

// Works from the path's last block upward: an overfull block is split, an empty one is unlinked
// and freed along with its parent entry, and otherwise the parent entry takes the block's first
// key and sum, stopping once the parent is already current or the root is reached.
void IndexTree::Settle(Path p) {
  for (;;) {
    const uint16_t self = p.back().node;
    Node& n = Touch(self);
    // A path as long as levels_ ends at a leaf, which is level 1.
    const int level = levels_ - static_cast<int>(p.size()) + 1;
    if (n.entries.size() > cap_) {
      // Split: the upper half goes to a new block, which follows in pre-order
      // the kept half's last descendant (for a leaf: the kept half itself).
      const size_t keep = (n.entries.size() + 1) / 2;
      const uint16_t m = Alloc();
      Node& nm = Touch(m);
      Node& nn = Touch(self);
      nm.entries.assign(nn.entries.begin() + static_cast<long>(keep), nn.entries.end());
      nn.entries.resize(keep);
      if (level == 1)
        LinkAfter(m, self);
      else
        LinkBefore(m, nm.entries.front().target);
      // Splitting the root adds a level: the new root is linked first and holds one entry for each
      // half, and both entries count toward entries_.
      if (p.size() == 1) {
        const uint16_t r = Alloc();
        Node& nr = Touch(r);
        nr.entries = {Entry{nn.entries.front().key, self, Sum(nn)}, Entry{nm.entries.front().key, m, Sum(nm)}};
        LinkBefore(r, self);
        root_ = r;
        ++levels_;
        entries_ += 2;
        return;
      }
      // The kept half's parent entry gets its first key and sum anew and the new block's entry
      // follows it; the parent may now overflow, so the loop goes on one level up.
      p.pop_back();
      Node& parent = Touch(p.back().node);
      Entry& mine = parent.entries[p.back().entry];
      mine.key = nn.entries.front().key;
      mine.count = Sum(nn);
      parent.entries.insert(parent.entries.begin() + static_cast<long>(p.back().entry) + 1,
                            Entry{nm.entries.front().key, m, Sum(nm)});
      ++entries_;
      continue;
    }
    if (n.entries.empty()) {
      if (p.size() == 1) throw StaleTree{};  // a tree over blocks that all left: never so here
      Unlink(self);
      Free(self);
      p.pop_back();
      Node& parent = Touch(p.back().node);
      parent.entries.erase(parent.entries.begin() + static_cast<long>(p.back().entry));
      --entries_;
      continue;
    }
    if (p.size() == 1) return;
    const std::vector<uint8_t> key = n.entries.front().key;
    const uint32_t sum = Sum(n);
    p.pop_back();
    Entry& up = Get(p.back().node).entries[p.back().entry];
    if (up.key == key && (up.count & 0xFFFFu) == sum) return;  // nothing above changes
    // The parent is marked dirty only after the comparison, so an unchanged parent is not
    // rewritten.
    Touch(p.back().node);
    up.key = key;
    up.count = sum;
  }
}

// The head of the free list is reused first; otherwise the file grows by one block, and since
// block numbers are 16-bit, 0xFFFF is the last one possible.
uint16_t IndexTree::Alloc() {
  uint16_t n;
  if (free_ != 0) {
    n = free_;
    free_ = Get(n).next;
  } else {
    if (fileBlocks_ == 0xFFFF) throw EngineError(code::kTableFull, "The index " + path_ + " would need too many blocks.");
    n = ++fileBlocks_;
    // The new block is placed in the cache so Get does not read it past the end of the file.
    nodes_[n] = Node{};
  }
  Node& node = Touch(n);
  node = Node{};
  return n;
}

void IndexTree::Free(uint16_t n) {
  Node& node = Touch(n);
  node.entries.clear();
  node.prev = 0;
  // A freed block keeps no entries, so Flush writes it with the empty-block count, and its next
  // field chains the free list.
  node.next = free_;
  free_ = n;
}

void IndexTree::LinkAfter(uint16_t n, uint16_t after) {
  Node& a = Touch(after);
  Node& x = Touch(n);
  x.prev = after;
  x.next = a.next;
  if (a.next != 0)
    Touch(a.next).prev = n;
  else
    last_ = n;
  a.next = n;
  // used_ counts the blocks in the chain; freed blocks leave it through Unlink.
  ++used_;
}

void IndexTree::LinkBefore(uint16_t n, uint16_t before) {
  Node& b = Touch(before);
  Node& x = Touch(n);
  x.next = before;
  x.prev = b.prev;
  if (b.prev != 0)
    Touch(b.prev).next = n;
  else
    first_ = n;
  b.prev = n;
  ++used_;
}

void IndexTree::Unlink(uint16_t n) {
  Node& x = Touch(n);
  if (x.prev != 0)
    Touch(x.prev).next = x.next;
  else
    first_ = x.next;
  if (x.next != 0)
    Touch(x.next).prev = x.prev;
  else
    last_ = x.prev;
  --used_;
}

// Each dirty block is written in full, zero-padded, before the header with the entry total, chain
// ends, root, levels and free-list head; the maximum block count is set to the file block count.
void IndexTree::Flush() {
  std::vector<uint8_t> b(static_cast<size_t>(blockSize_));
  for (const auto& [n, d] : dirty_) {
    const Node& node = nodes_.at(n);
    std::fill(b.begin(), b.end(), 0);
    PutLE16(b.data(), node.next);
    PutLE16(b.data() + 2, node.prev);
    const int add = node.entries.empty() ? -static_cast<int>(entrySize_)
                                         : static_cast<int>((node.entries.size() - 1) * entrySize_);
    PutLE16(b.data() + 4, static_cast<uint16_t>(add));
    for (size_t i = 0; i < node.entries.size(); ++i) {
      uint8_t* e = b.data() + 6 + i * entrySize_;
      std::memcpy(e, node.entries[i].key.data(), keyLen_);
      PutEntryShort(e + keyLen_, node.entries[i].target);
      PutEntryShort(e + keyLen_ + 2, node.entries[i].count);
      // The third 2-byte field of every entry is written as zero.
      PutEntryShort(e + keyLen_ + 4, 0);
    }
    WriteAt(fd_, headerSize_ + static_cast<uint64_t>(n - 1) * blockSize_, b.data(), b.size(), path_);
  }
  dirty_.clear();
  PutLE32(head_ + off::kNumRecords, entries_);
  PutLE16(head_ + off::kUsedBlocks, used_);
  PutLE16(head_ + off::kFileBlocks, fileBlocks_);
  PutLE16(head_ + off::kFirstBlock, first_);
  PutLE16(head_ + off::kLastBlock, last_);
  PutLE16(head_ + off::kIndexRoot, root_);
  head_[off::kIndexLevels] = static_cast<uint8_t>(levels_);
  PutLE16(head_ + off::kMaxBlocks, fileBlocks_);
  PutLE16(head_ + off::kFirstFree, free_);
  WriteAt(fd_, 0, head_, sizeof head_, path_);
}

}  // namespace paradox::detail
