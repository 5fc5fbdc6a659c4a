/*
 * Reads the table with ReadData, then checks its .PX with CheckTree over the table's key prefix.
 * It then finds each .X file beside the table, reads it with ReadData, and matches every index
 * record to the table row it names, before checking its .Y tree with CheckTree. All faults go into
 * one shared list of messages, and checking goes on after a fault wherever the bytes still allow
 * it. ReadData fails only when the file cannot be walked any further. Errors joins the list into
 * one text.
 */
#pragma once
// A test-side reader of a table's files, written from the file-format notes
// alone and sharing no code with the engine: it walks the .DB block chain,
// the .PX tree and every maintained secondary index (.X/.Y, .XG/.YG) and
// reports each way in which they disagree.
#include <dirent.h>
#include <strings.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pxcheck {

using Bytes = std::vector<uint8_t>;

// A missing or unreadable file gives empty Bytes, which every caller catches through its size
// check.
inline Bytes Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Little-endian; a read past the end gives 0 rather than faulting, so a cut-off file reads as
// zeros. Example: bytes 34 12 give 0x1234.
inline unsigned U16(const Bytes& b, size_t o) { return o + 2 <= b.size() ? b[o] | (b[o + 1] << 8) : 0; }
// Low word first, so bytes 01 00 02 00 give 0x00020001.
inline unsigned U32(const Bytes& b, size_t o) { return o + 4 <= b.size() ? U16(b, o) | (U16(b, o + 2) << 16) : 0; }
// The 16-bit integers of index entries: big-endian with the top bit flipped.
inline int S16(const uint8_t* p) { return static_cast<int16_t>(((p[0] << 8) | p[1]) ^ 0x8000); }

// Byte width of one record field: fixed-width types ignore the header's size byte, and the rest
// take it as it stands.
inline int FieldLen(uint8_t type, uint8_t size) {
  switch (type) {
    case 0x02: case 0x04: case 0x14: case 0x16: return 4;
    case 0x03: return 2;
    case 0x05: case 0x06: case 0x15: return 8;
    case 0x09: return 1;
    case 0x17: return 17;
    default: return size;  // alpha, bytes, blobs
  }
}

// One data block of the chain: its 1-based number and copies of its records.
struct Block {
  unsigned number = 0;
  std::vector<Bytes> records;
};

// A .DB or .X file: header facts, fields and the records of its chain.
struct DataFile {
  // The whole file; CheckTable reads single header bytes from it later.
  Bytes raw;
  unsigned headerSize = 0, blockSize = 0, fileType = 0, recordSize = 0, numFields = 0, keyFields = 0;
  std::vector<int> lens;
  std::vector<uint8_t> types;
  std::vector<int> numbers;  // the field-number array (4.x and later)
  // Every block is reached through the next links, never by a scan of the file, so blocks off the
  // chain are not seen.
  std::vector<Block> chain;  // in chain order
  // Records summed over the chain, compared with the header's count.
  size_t count = 0;
};

// Returns false only when the chain cannot be walked further; other mismatches are recorded and
// reading goes on. The lambda returns false so that `return err(...)` both records the fault and
// stops.
inline bool ReadData(const std::string& path, DataFile* d, std::vector<std::string>* errs) {
  auto err = [&](const std::string& e) {
    errs->push_back(path + ": " + e);
    return false;
  };
  d->raw = Load(path);
  const Bytes& b = d->raw;
  if (b.size() < 0x78) return err("shorter than a header");
  d->recordSize = U16(b, 0);
  d->headerSize = U16(b, 2);
  d->fileType = b[4];
  d->blockSize = b[5] * 1024u;
  d->numFields = U16(b, 0x21);
  d->keyFields = U16(b, 0x23);
  const unsigned version = b[0x39];
  // The (type, size) byte pairs of the fields start at 0x78 from version 5 on, and at 0x58 before.
  size_t p = version >= 5 ? 0x78 : 0x58;
  unsigned sum = 0;
  for (unsigned i = 0; i < d->numFields; ++i) {
    d->types.push_back(b[p + 2 * i]);
    d->lens.push_back(FieldLen(b[p + 2 * i], b[p + 2 * i + 1]));
    sum += d->lens.back();
  }
  // Guards the record slicing below, which relies on recordSize. Example: Id I, Name A12, Val N,
  // Note M20 sum 4+12+8+20 = 44.
  if (sum != d->recordSize) return err("field lengths do not add up to the record size");
  // Skips the type pairs, four bytes, four bytes per field and a fixed area of 79 bytes (261 in
  // version 0x0C) to reach the field names.
  p += 2 * d->numFields + 4 + 4 * d->numFields + (version == 0x0C ? 261 : 79);
  // Steps over one NUL-ended name per field, stopping at the end of the file.
  for (unsigned i = 0; i < d->numFields; ++i) {
    while (p < b.size() && b[p]) ++p;
    ++p;
  }
  // One 16-bit field number per field, present only from version 5 on.
  if (version >= 5)
    for (unsigned i = 0; i < d->numFields; ++i) d->numbers.push_back(static_cast<int>(U16(b, p + 2 * i)));
  const unsigned first = U16(b, 0x0E), last = U16(b, 0x10), fileBlocks = U16(b, 0x0C);
  if (U16(b, 0x3A) != fileBlocks) err("byte 0x3A differs from the file's block count");
  // A block holds its next link at +0, its previous link at +2 and a signed word at +4, followed
  // by the records from +6.
  unsigned n = first, prev = 0, steps = 0;
  while (n != 0) {
    // A chain through distinct blocks has at most fileBlocks steps, so more steps mean a loop.
    if (++steps > fileBlocks + 1u || n > fileBlocks) return err("the chain loops or leaves the file");
    // Example: with a 2048-byte header and 1 KiB blocks, block 3 starts at 2048 + 2*1024 = 4096.
    const size_t at = d->headerSize + static_cast<size_t>(n - 1) * d->blockSize;
    if (at + d->blockSize > b.size()) return err("block " + std::to_string(n) + " lies past the end");
    if (U16(b, at + 2) != prev) err("block " + std::to_string(n) + " links back to the wrong block");
    const int add = static_cast<int16_t>(U16(b, at + 4));
    Block blk;
    blk.number = n;
    // The word at +4 is the offset of the last record, and a negative value means the block is
    // empty. Example: with 44-byte records, 0 gives 1 record and 968 gives 23.
    const int cnt = add < 0 ? 0 : add / static_cast<int>(d->recordSize) + 1;
    // An offset that is not a whole number of records is reported, and the count above rounds it
    // down.
    if (add >= 0 && add % static_cast<int>(d->recordSize)) err("block " + std::to_string(n) + ": odd record area");
    for (int i = 0; i < cnt; ++i)
      blk.records.emplace_back(b.begin() + at + 6 + i * d->recordSize, b.begin() + at + 6 + (i + 1) * d->recordSize);
    if (cnt == 0) err("block " + std::to_string(n) + " in the chain is empty");
    d->count += cnt;
    d->chain.push_back(std::move(blk));
    prev = n;
    n = U16(b, at);
  }
  // These header checks are only reported; the chain is still returned as read.
  if (prev != last) err("the chain does not end at the header's last block");
  if (d->count != U32(b, 6)) err("the header counts " + std::to_string(U32(b, 6)) + " records, the chain holds " +
                                 std::to_string(d->count));
  if (d->chain.size() != U16(b, 0x0A)) err("used blocks disagree with the chain");
  return true;
}

// Compares the first N fields of records A and B of D as keys order: by
// their stored bytes, but a Number or Money -0 (7F FF FF FF FF FF FF FF) is
// the value 0 (80 00 00 00 00 00 00 00).
inline int CompareKey(const DataFile& d, unsigned n, const uint8_t* a, const uint8_t* b) {
  // Only types 0x05 and 0x06 are mapped, so -0 equals 0 and stays below the smallest positive
  // value. Every other field is ordered by memcmp of its stored bytes.
  static const uint8_t minusZero[8] = {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  static const uint8_t zero[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
  // o is field i's offset, the same in both records.
  size_t o = 0;
  for (unsigned i = 0; i < n; ++i) {
    const size_t len = static_cast<size_t>(d.lens[i]);
    const uint8_t* x = a + o;
    const uint8_t* y = b + o;
    if (d.types[i] == 0x05 || d.types[i] == 0x06) {
      if (std::memcmp(x, minusZero, 8) == 0) x = zero;
      if (std::memcmp(y, minusZero, 8) == 0) y = zero;
    }
    if (const int c = std::memcmp(x, y, len)) return c;
    o += len;
  }
  return 0;
}

// Checks the tree file PATH (.PX/.Y) over DATA whose keys are the first KL bytes of its records.
inline void CheckTree(const std::string& path, const DataFile& data, unsigned kl, std::vector<std::string>* errs) {
  // A tree entry is kl key bytes and then three 16-bit words: the target block, the record count
  // under it, and a word that must be 0.
  auto err = [&](const std::string& e) { errs->push_back(path + ": " + e); };
  const Bytes t = Load(path);
  if (t.size() < 0x58) return err("missing or shorter than a header");
  if (U16(t, 0) != kl + 6) return err("entry size is not key + 6");
  if (U16(t, 0x3A) != U16(t, 0x0C)) err("byte 0x3A differs from the file's block count");
  // Level 1 is the leaf level, whose entries point at data blocks; higher levels point at tree
  // blocks.
  const unsigned hs = U16(t, 2), bs = t[5] * 1024u, levels = t[0x20], root = U16(t, 0x1E);
  const size_t es = kl + 6;
  std::map<unsigned, const Block*> byNumber;
  for (const Block& b : data.chain) byNumber[b.number] = &b;
  std::vector<unsigned> leafTargets;
  unsigned entries = 0;
  // Walks depth-first and returns the subtree's first key and its record total. A leaf entry is
  // checked against its data block's size and first key; an upper entry is checked against its
  // child's first key and sum.
  std::function<bool(unsigned, unsigned, Bytes*, unsigned*)> walk = [&](unsigned n, unsigned level, Bytes* firstKey,
                                                                          unsigned* total) {
    const size_t at = hs + static_cast<size_t>(n - 1) * bs;
    // The comma expression records the fault and then yields false.
    if (n == 0 || at + bs > t.size()) return err("tree block " + std::to_string(n) + " outside the file"), false;
    const int add = static_cast<int16_t>(U16(t, at + 4));
    // Uses the same last-offset rule as data blocks, with the entry size in place of the record
    // size.
    const int cnt = add < 0 ? 0 : add / static_cast<int>(es) + 1;
    if (cnt == 0) return err("empty tree block " + std::to_string(n)), false;
    *total = 0;
    for (int i = 0; i < cnt; ++i) {
      const uint8_t* e = t.data() + at + 6 + i * es;
      const Bytes key(e, e + kl);
      const int target = S16(e + kl), count = S16(e + kl + 2);
      if (S16(e + kl + 4) != 0) err("third entry word is not 0");
      ++entries;
      if (i == 0) *firstKey = key;
      if (level == 1) {
        auto it = byNumber.find(static_cast<unsigned>(target));
        if (it == byNumber.end()) {
          err("leaf entry points at block " + std::to_string(target) + ", not in the chain");
          // The skipped count leaves the root total short, so that fault is reported as well.
          continue;
        }
        // Collected in walk order, so the final comparison needs each chain block exactly once and
        // in chain order.
        leafTargets.push_back(static_cast<unsigned>(target));
        const Block& b = *it->second;
        if (static_cast<size_t>(count) != b.records.size())
          err("leaf count " + std::to_string(count) + " for block " + std::to_string(target) + " holding " +
              std::to_string(b.records.size()));
        if (!b.records.empty() && !std::equal(key.begin(), key.end(), b.records[0].begin()))
          err("leaf key differs from the first key of block " + std::to_string(target));
        *total += static_cast<unsigned>(count);
      } else {
        Bytes childKey;
        unsigned childTotal = 0;
        // When a child fails, its checks are skipped, but any entries it read are still counted.
        if (!walk(static_cast<unsigned>(target), level - 1, &childKey, &childTotal)) continue;
        if (childKey != key) err("upper key differs from its child's first key");
        if (static_cast<unsigned>(count) != childTotal) err("upper count differs from its child's sum");
        *total += childTotal;
      }
    }
    return true;
  };
  // An empty table must have zero levels, and no walk is made.
  if (data.count == 0) {
    if (levels != 0) err("an empty index with levels");
    return;
  }
  Bytes k;
  unsigned total = 0;
  if (levels == 0) return err("no levels over records");
  // The walk's result is not used; faults show through total and leafTargets.
  walk(root, levels, &k, &total);
  if (total != data.count) err("the root counts " + std::to_string(total) + " records of " + std::to_string(data.count));
  std::vector<unsigned> chainOrder;
  for (const Block& b : data.chain) chainOrder.push_back(b.number);
  if (leafTargets != chainOrder) err("the leaves do not list the data blocks in chain order");
  // entries counts the entries of every level, not only the leaves.
  if (entries != U32(t, 6)) err("the header counts " + std::to_string(U32(t, 6)) + " entries, the tree holds " +
                                std::to_string(entries));
}

// Tries ext as given, then with its first letter lowercased, each also fully lowercased: for "PX"
// it tries PX, px, pX, px. When none exists it returns the given case, and CheckTree then reports
// the file as missing.
inline std::string Sibling(const std::string& dbPath, const std::string& ext) {
  const std::string stem = dbPath.substr(0, dbPath.find_last_of('.'));
  for (const std::string& e : {ext, std::string(1, static_cast<char>(std::tolower(ext[0]))) + ext.substr(1)}) {
    std::string lower = e;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& x : {e, lower})
      if (std::ifstream(stem + "." + x).good()) return stem + "." + x;
  }
  return stem + "." + ext;
}

// Example: sort order 5 adds 7, and sort order 0 adds nothing; the sum wraps through the uint8_t
// cast at its use.
inline unsigned CheckOffset(uint8_t sortOrder) { return sortOrder == 0 ? 0 : sortOrder + 2u; }

// Everything that is wrong with table DBPATH and its indexes; empty when nothing.
inline std::vector<std::string> CheckTable(const std::string& dbPath) {
  std::vector<std::string> errs;
  DataFile db;
  if (!ReadData(dbPath, &db, &errs)) return errs;
  // Only file type 0 tables (keyed) have their indexes checked.
  if (db.fileType != 0) return errs;  // no indexes to check
  unsigned kl = 0;
  // The key fields are the first keyFields fields, so the key is a byte prefix of each record.
  for (unsigned i = 0; i < db.keyFields; ++i) kl += static_cast<unsigned>(db.lens[i]);
  std::vector<const Bytes*> rows;
  std::map<Bytes, std::pair<const Bytes*, unsigned>> byKey;
  for (const Block& b : db.chain)
    for (const Bytes& r : b.records) {
      // Requires strictly increasing keys, so a repeated key is reported as well; each bad pair
      // gives one message.
      if (!rows.empty() && CompareKey(db, db.keyFields, rows.back()->data(), r.data()) >= 0)
        errs.push_back(dbPath + ": records out of key order or keys repeated");
      rows.push_back(&r);
      // Maps key bytes to the row and the number of its block, for matching index records.
      byKey[Bytes(r.begin(), r.begin() + kl)] = {&r, b.number};
    }
  const std::string px = Sibling(dbPath, "PX");
  CheckTree(px, db, kl, &errs);
  const Bytes pxRaw = Load(px);
  // The same sort byte is used for the .PX check byte and for every .Y check byte.
  const uint8_t sort = db.raw[0x29];
  if (pxRaw.size() > 0x2C && pxRaw[0x2C] != static_cast<uint8_t>(db.raw[0x2D] + CheckOffset(sort)))
    errs.push_back(px + ": check byte does not follow the table's");

  // Secondary indexes: every X/XG file beside the table.
  const size_t slash = dbPath.find_last_of('/');
  const std::string dir = dbPath.substr(0, slash), base = dbPath.substr(slash + 1);
  const std::string stem = base.substr(0, base.find_last_of('.'));
  std::vector<std::string> xs;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      // Accepts only stem + '.' + three characters, with the stem compared without regard to case.
      if (n.size() != stem.size() + 4 || strncasecmp(n.c_str(), stem.c_str(), stem.size()) != 0 || n[stem.size()] != '.')
        continue;
      // Keeps extensions starting with X except XMB and XRB. The .Y files are not listed here;
      // each is derived from its .X.
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(n[stem.size() + 1])));
      if (c == 'X' && strcasecmp(n.c_str() + stem.size() + 1, "XMB") != 0 &&
          strcasecmp(n.c_str() + stem.size() + 1, "XRB") != 0)
        xs.push_back(dir + "/" + n);
    }
    closedir(d);
  }
  for (const std::string& xPath : xs) {
    DataFile x;
    if (!ReadData(xPath, &x, &errs)) continue;
    // Other file types are skipped without any message.
    if (x.fileType != 5 && x.fileType != 8) continue;  // not maintained: stale by design
    // An .X record holds the indexed fields, then the table's key fields, then one last field.
    // Example: a Name index on T has 1+1+1 fields, so nIdx is 1.
    const unsigned nIdx = x.numFields - db.keyFields - 1;
    if (x.numbers.size() < nIdx) {
      errs.push_back(xPath + ": no field numbers");
      continue;
    }
    unsigned idxLen = 0;
    for (unsigned i = 0; i < nIdx; ++i) idxLen += static_cast<unsigned>(x.lens[i]);
    if (x.count != db.count)
      errs.push_back(xPath + ": " + std::to_string(x.count) + " index records for " + std::to_string(db.count) + " rows");
    // The last two bytes hold a block number read with S16, and the tree keys cover everything
    // before them.
    const unsigned xkl = x.recordSize - 2;
    const Bytes* prev = nullptr;
    for (const Block& b : x.chain)
      for (const Bytes& r : b.records) {
        // Ordered on every field but the block number, so two records with the same value go in
        // the order of their rows' keys.
        if (prev && CompareKey(x, x.numFields - 1, prev->data(), r.data()) >= 0)
          errs.push_back(xPath + ": records out of order");
        prev = &r;
        // The table key sits right after the indexed values.
        auto it = byKey.find(Bytes(r.begin() + idxLen, r.begin() + idxLen + kl));
        if (it == byKey.end()) {
          errs.push_back(xPath + ": an index record names a key the table lacks");
          continue;
        }
        const Bytes& row = *it->second.first;
        size_t xo = 0;
        for (unsigned i = 0; i < nIdx; ++i) {
          // Field numbers are 1-based; to is the sum of the widths before the field. Example: Val,
          // field 3 of T, sits at 4+12 = 16.
          const int fn = x.numbers[i] - 1;
          size_t to = 0;
          for (int k = 0; k < fn; ++k) to += static_cast<size_t>(db.lens[k]);
          if (std::memcmp(r.data() + xo, row.data() + to, x.lens[i]) != 0)
            errs.push_back(xPath + ": an indexed value differs from its row's");
          xo += static_cast<size_t>(x.lens[i]);
        }
        if (static_cast<unsigned>(S16(r.data() + xkl)) != it->second.second)
          errs.push_back(xPath + ": a block number differs from the row's block");
      }
    if (x.raw[0x2C] != 0xFF) errs.push_back(xPath + ": byte 0x2C is not 0xFF");
    if (x.raw[0x2E] != db.raw[0x2E]) errs.push_back(xPath + ": byte 0x2E differs from the table's");
    // Turns the X of the extension into Y, lowercase for 'x': T.X02 becomes T.Y02 and T.XG0
    // becomes T.YG0.
    const std::string y = xPath.substr(0, xPath.size() - 3) + (xPath[xPath.size() - 3] == 'x' ? "y" : "Y") +
                          xPath.substr(xPath.size() - 2);
    CheckTree(y, x, xkl, &errs);
    const Bytes yRaw = Load(y);
    // A .Y must be file type 7 under a type 8 .X, and type 4 otherwise.
    if (yRaw.size() > 4 && yRaw[4] != (x.fileType == 8 ? 7 : 4)) errs.push_back(y + ": wrong file type");
    if (yRaw.size() > 0x2C && yRaw[0x2C] != static_cast<uint8_t>(x.raw[0x2D] + CheckOffset(sort)))
      errs.push_back(y + ": check byte does not follow its .X");
  }
  return errs;
}

// The same as one text, a line a fault: "" when the table is sound.
inline std::string Errors(const std::string& dbPath) {
  // Each message ends with its own newline.
  std::string out;
  for (const auto& e : CheckTable(dbPath)) out += e + "\n";
  return out;
}

}  // namespace pxcheck
