#pragma once
// Changes of a file of records in a chain of blocks: a table's .DB, or a
// maintained secondary index's .X. A change takes one record out, puts one
// in (in key order: after the last record with a smaller key; in a file
// without an order, at the end), or both at once (a move). It is planned
// first (ChainChange): the place found through the file's tree (the .PX or
// .Y), the blocks it reads and how each will look, a block taken from the
// free list or added, every refusal (a key that exists, a full file, a
// damaged free list, a record that is not there) with nothing written. Then
// it is written, reading and writing only the blocks it changes and keeping
// the tree in step, in an order of writes after which a crash at any point
// leaves every committed record readable:
//   1. the header: the change marker set, the count ahead by an insert, a
//      block taken from the free list unlinked from it;
//   2. new blocks, whole, where no chain reaches them yet; a grown file's
//      block count in the header;
//   3. the other changed blocks: the record at its new place, forward links,
//      then back links;
//   4. the record's old block (or block 1 with its successor's rows);
//   5. a block leaving the chain, once the header no longer names it;
//   6. the tree;
//   7. the header as the chain now is, the marker cleared.
// Between 1 and 7 readers accept a count one ahead of the chain, a last
// block that is not the chain's last and a stale back link. The engine's
// changes are made with their writes captured and then written through the
// marker of unfinished changes (pxwriteset.h, pxmarker.h), which finishes a
// change cut off at any of them; the order above is kept for readers that
// know nothing of that marker, and for a header whose change marker another
// program left set, which the next writer or open mends from the chain.
// Internal to the engine.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/paradox/pximpl.h"
#include "platform/db/paradox/pxkeyorder.h"
#include "platform/db/paradox/pxtree.h"

namespace paradox::detail {

struct ChainFile {
  int fd = -1;
  std::string path;
  TableInfo* info = nullptr;  // its block facts and count, kept in step with the header
  uint8_t* head = nullptr;    // the fixed header as last read or written (kFixedHeader bytes)
  KeyLayout key;              // the leading fields that order the file; none: no order
  IndexTree* tree = nullptr;  // the file's tree; nullptr: none (a change writes one anew)
  // Writes the tree anew from the chain, for a tree found stale or missing.
  std::function<void()> rebuildTree;
  // A look-up found the tree disagreeing with the chain: look-ups go by the
  // chain, and the next change writes the tree anew.
  bool treeStale = false;
  // Blocks a look-up read before, kept while nobody changes the file's keys
  // (a walk alone's key checks); nullptr: every look-up reads.
  std::map<uint16_t, RawBlock>* seen = nullptr;
};

// Where a key is in the file, or where it would go.
struct Place {
  uint16_t block = 0;  // 0: the file holds no records
  int slot = 0;
  bool exact = false;  // the record at BLOCK, SLOT has the key
  uint32_t seqNo = 0;  // its ordinal in the file (1-based); 0 when not known
};
// Through the tree, checked against the chain; by the chain itself in a file
// without a tree or whose tree disagrees with it (then F.treeStale). Writes
// nothing.
Place Locate(ChainFile& f, const uint8_t* key);

// The records next to where KEY is or would go, a record whose key equals
// SKIP (the one a move takes out) stepped over: empty when there is none.
void Neighbours(ChainFile& f, const uint8_t* key, const uint8_t* skip, std::vector<uint8_t>* before,
                std::vector<uint8_t>* after);

// A record that is in another block after a change than before it.
struct RowMove {
  std::vector<uint8_t> rec;
  uint16_t block = 0;
};

// One change of a chain file, planned when it is made and written by Write.
class ChainChange {
 public:
  // Plans taking the record at TAKE out (when given) and putting PUT in
  // (when given). Refusals raise here, before anything is written. F must
  // not change until Write.
  ChainChange(ChainFile& f, const RecordPos* take, const uint8_t* put);
  ~ChainChange();
  ChainChange(const ChainChange&) = delete;
  ChainChange& operator=(const ChainChange&) = delete;

  // Where PUT goes (SeqNo: its ordinal, when known, for a record put in
  // without one taken out).
  const RecordPos& Where() const;
  // Every other record that will be in another block.
  const std::vector<RowMove>& Moved() const;
  // Writes the change in the order above; the file's facts (F.info) follow.
  void Write();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace paradox::detail
