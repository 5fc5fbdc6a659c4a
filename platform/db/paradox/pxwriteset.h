#pragma once
// The writes of one change, decided before the first of them reaches a
// file. A change that reaches beyond one record's bytes (an insert, a key
// move, an indexed edit) is first made with its writes captured: every
// look-up, every check and every refusal happens then, while the files stay
// as they were, and its reads see what it has written so far. The writes it
// decided are then put into the marker of unfinished changes (pxmarker.h)
// and from there into the files, in the order the change made them; a
// change cut off at any write is finished from the marker by the next open
// or writer, which writes the same bytes again. Internal to the engine.
#include <cstdint>
#include <string>
#include <vector>

namespace paradox::detail {

class WriteSet {
 public:
  struct Op {
    std::string path;       // the file's path (a name alone: in the table's directory)
    bool truncate = false;  // the file cut (or grown) to OFF bytes, else BYTES written at OFF
    uint64_t off = 0;
    std::vector<uint8_t> bytes;
  };

  // While a Capture lives, the engine's writes (WriteAt, TruncateFile) go
  // into SET instead of the files, its reads (ReadAt, FileSize) see them, and
  // its syncs wait for Apply. Captures do not nest.
  class Capture {
   public:
    explicit Capture(WriteSet& set);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
  };

  bool Empty() const { return ops_.empty(); }
  const std::vector<Op>& Ops() const { return ops_; }
  void Add(Op op) { ops_.push_back(std::move(op)); }

  // Writes every op to its file in order, then syncs each file written. A
  // path that is a name alone is a file in DIR.
  void Apply(const std::string& dir) const;

  // What a read of N bytes at OFF of PATH, which found GOT bytes in the file
  // (BUF), sees after the ops; returns the bytes it sees.
  size_t Overlay(const std::string& path, uint64_t off, uint8_t* buf, size_t got, size_t n) const;
  // The size of PATH after the ops, the file itself being SIZE bytes.
  uint64_t SizeOf(const std::string& path, uint64_t size) const;

 private:
  std::vector<Op> ops_;
};

// The set the engine's I/O captures into now (nullptr: none).
WriteSet* CapturingWrites();

}  // namespace paradox::detail
