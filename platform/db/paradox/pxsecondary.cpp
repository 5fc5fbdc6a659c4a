/*
 * Builds and edits a table's secondary index files: the .X, a table of records holding the indexed
 * fields, the primary key's fields and a block number, and the .Y, a tree over the .X blocks built
 * like a primary index. PlanSecondary reads and checks an existing .X (and .Y) against the table,
 * IndexRecords makes sorted records from the rows ScanRows collected, and WriteSecondary writes
 * both files anew through ".new" files and renames. SecondaryEditor changes the .X in place
 * through a ChainFile and rebuilds the .Y when the chain asks. CreateSecondaryIndex makes a new .X
 * header itself, then writes the files the same way.
 */
#include "platform/db/paradox/pxsecondary.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "platform/base/scopeguard.h"
#include "platform/db/paradox/pxheader.h"
#include "platform/db/paradox/pximpl.h"
#include "platform/db/paradox/pxindex.h"
#include "platform/db/paradox/pxchain.h"
#include "platform/db/paradox/pxtree.h"
#include "platform/db/paradox/pxwriteset.h"

namespace paradox {

using namespace detail;

namespace {

// Set only by SetCrashHook; CrashPoint passes it the name of the point reached.
CrashHook g_crashHook = nullptr;

std::string BaseOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void Unfit(const std::string& file, const std::string& what) {
  throw EngineError(code::kIndexCorrupt, "Corrupt index file " + file + ": " + what + ".");
}

// The index record of table row ROW in block BLOCK, into X (zeroed): the
// indexed fields, the primary key's fields, the block number.
void FillIndexRecord(const SecondaryPlan& p, const TableInfo& table, const uint8_t* row, uint16_t block, uint8_t* x) {
  const auto& xf = p.xInfo.Fields;
  const size_t ni = p.desc.Fields.size();
  // The .X holds the indexed fields, then the table's primary-key fields, then the block number,
  // which the loop leaves out. Example: an index on table field 5 of a table with two key fields
  // maps .X fields 0, 1, 2 to table fields 5, 0, 1, and field 3 takes BLOCK.
  for (size_t i = 0; i + 1 < xf.size(); ++i) {
    const FieldDef& tf = table.Fields[i < ni ? p.desc.Fields[i] : i - ni];
    std::memcpy(x + xf[i].Offset, row + tf.Offset, tf.Length);
  }
  PutEntryShort(x + xf.back().Offset, block);
}

}  // namespace

namespace detail {

// Copies every record, in cursor order, into STORE, with its block (and, given WHERE, its
// position). The ROWS pointers are made only after the last insert, so a reallocation of STORE
// cannot leave them dangling; STORE must stay unchanged while ROWS is used.
void ScanRows(Table& t, std::vector<uint8_t>* store, std::vector<IndexRow>* rows, std::vector<RecordPos>* where) {
  const int rs = t.Info().RecordSize;
  std::vector<uint16_t> blocks;
  store->clear();
  store->reserve(static_cast<size_t>(t.Info().RecordCount) * rs);
  blocks.reserve(t.Info().RecordCount);
  if (where) where->clear();
  Cursor c(t);
  for (bool ok = c.First(); ok; ok = c.Next()) {
    store->insert(store->end(), c.Data(), c.Data() + rs);
    blocks.push_back(c.Pos().Block);
    if (where) where->push_back(c.Pos());
  }
  rows->clear();
  for (size_t i = 0; i < blocks.size(); ++i) rows->push_back({store->data() + i * rs, blocks[i]});
}

void SetCrashHook(CrashHook hook) { g_crashHook = hook; }
void CrashPoint(const char* point) {
  if (g_crashHook && !CapturingWrites()) g_crashHook(point);  // a captured change writes nothing yet
}

std::string TreePathOf(const std::string& xPath) {
  const size_t dot = xPath.find_last_of('.');
  std::string y = xPath;
  // Turns the extension's first letter into y, keeping its case: T.X02 becomes T.Y02 and t.xg0
  // becomes t.yg0; any other letter there becomes Y.
  if (dot != std::string::npos && dot + 1 < y.size()) y[dot + 1] = y[dot + 1] == 'x' ? 'y' : 'Y';
  return base::ResolvePathCase(y);
}

SecondaryPlan PlanSecondary(const TableInfo& table, const IndexDesc& d) {
  SecondaryPlan p;
  p.desc = d;
  p.xPath = d.File;
  if (!table.Keyed)
    throw EngineError(code::kNotSupported, "The maintained index " + d.File +
                                               " belongs to a table without a primary key; it cannot be kept here.");
  if (d.Descending)
    throw EngineError(code::kNotSupported, "The maintained index " + d.File + " is descending; it cannot be kept here.");
  uint64_t size = 0;
  p.xHeader = ReadHeaderBytes(p.xPath, &size);
  DataHeader xh = ParseDataHeader(p.xHeader.data(), p.xHeader.size(), size, p.xPath, true);
  // The bytes read may run past the header; only HeaderSize of them are kept.
  p.xHeader.resize(xh.info.HeaderSize);
  p.xInfo = xh.info;
  const auto& xf = p.xInfo.Fields;
  const size_t nk = d.Fields.size() + table.KeyFields;
  // Example: one indexed field on a table with two key fields needs exactly four .X fields, the
  // fourth a Short block number.
  if (xf.size() != nk + 1) Unfit(p.xPath, "its records do not fit its table's index");
  for (size_t i = 0; i < nk; ++i) {
    const FieldDef& tf = table.Fields[i < d.Fields.size() ? d.Fields[i] : i - d.Fields.size()];
    if (xf[i].Type != tf.Type || xf[i].Length != tf.Length)
      Unfit(p.xPath, "its field " + xf[i].Name + " differs from the table's");
  }
  if (xf[nk].Type != FieldType::Short) Unfit(p.xPath, "its records do not end with a block number");
  std::vector<int> keys(nk);
  std::iota(keys.begin(), keys.end(), 0);
  p.key = FieldsLayout(p.xInfo, keys);
  p.yPath = TreePathOf(p.xPath);
  p.yBlockSize = p.xInfo.BlockSize;
  // A missing .Y is allowed; its block size then stays the .X block size and TreeImage makes a new
  // header.
  if (access(p.yPath.c_str(), F_OK) == 0) {
    p.yHeader = ReadHeaderBytes(p.yPath, &size);
    IndexHeader yh = ParseIndexHeader(p.yHeader.data(), p.yHeader.size(), size, p.yPath);
    // Each .Y entry is the key plus six bytes.
    if (yh.recordSize != p.key.length + 6 || yh.headerSize < 0x58)
      Unfit(p.yPath, "its entries do not fit the index " + BaseOf(p.xPath));
    p.yHeader.resize(yh.headerSize);
    p.yBlockSize = yh.blockSize;
  }
  return p;
}

std::vector<uint8_t> IndexRecords(const SecondaryPlan& p, const TableInfo& table, const std::vector<IndexRow>& rows,
                                  const std::string& tablePath, std::string* uncertain) {
  const int rs = p.xInfo.RecordSize;
  std::vector<uint8_t> unsorted(rows.size() * static_cast<size_t>(rs), 0);
  // Records are built in row order and an index array is sorted, so each record is copied into
  // place only once.
  for (size_t r = 0; r < rows.size(); ++r) FillIndexRecord(p, table, rows[r].rec, rows[r].block, unsorted.data() + r * rs);
  std::vector<size_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return CompareKeys(p.key, unsorted.data() + a * rs, unsorted.data() + b * rs) < 0;
  });
  std::vector<uint8_t> out(unsorted.size());
  for (size_t r = 0; r < order.size(); ++r)
    std::memcpy(out.data() + r * rs, unsorted.data() + order[r] * rs, rs);
  // An index ordered by bytes needs no check; otherwise each adjacent pair of sorted records must
  // be in a certain order. The first uncertain pair throws kNotSupported, or, when UNCERTAIN is
  // given, is reported there with an empty result.
  const bool bytes = ByteOrderSort(table) && !p.desc.CaseInsensitive;
  for (size_t r = 1; r < order.size() && !bytes; ++r) {
    const std::string why = UncertainOrder(p.key, out.data() + (r - 1) * rs, out.data() + r * rs, BaseOf(p.xPath));
    if (why.empty()) continue;
    if (!uncertain) throw EngineError(code::kNotSupported, "Table " + tablePath + ": " + why + "; nothing was written.");
    *uncertain = why;
    return {};
  }
  return out;
}

// The image of a .Y over LEAVES of P's .X: laid out like a primary index,
// the bytes of the old .Y header it does not set kept.
std::vector<uint8_t> TreeImage(const SecondaryPlan& p, const std::vector<PxLeaf>& leaves) {
  TableInfo yi;
  yi.Fields = p.key.fields;
  yi.KeyFields = static_cast<int>(p.key.fields.size());
  yi.BlockSize = p.yBlockSize;
  yi.VersionId = p.xInfo.VersionId;
  yi.SortOrder = p.xInfo.SortOrder;
  // The tree takes the .X header's change count byte.
  std::vector<uint8_t> y = PrimaryIndexImage(p.yPath, yi, p.xHeader[off::kChangeCount1], leaves);
  if (p.yHeader.empty()) {
    // A new .Y gets file type 7 when the .X type is 8 or 6 (the named kinds CreateSecondaryIndex
    // writes), else 4.
    y[off::kFileType] = p.xInfo.FileType == 8 || p.xInfo.FileType == 6 ? 7 : 4;
    return y;
  }
  std::vector<uint8_t> merged(p.yHeader);
  // The old header is kept with the new image's block facts, and the new image's blocks follow it.
  TakeBlockFacts(merged, y.data(), true);
  merged.insert(merged.end(), y.begin() + LE16(&y[off::kHeaderSize]), y.end());
  return merged;
}

void WriteSecondary(const SecondaryPlan& p, const std::vector<uint8_t>& recs) {
  const int rs = p.xInfo.RecordSize, bs = p.xInfo.BlockSize, kl = p.key.length;
  const size_t count = recs.size() / rs;
  // Each block has a six-byte head. Example: 2048-byte blocks of 20-byte records hold 102 each, so
  // 250 records take 3 blocks, the last holding 46 with a last-record offset of 45 * 20 = 900. No
  // records give no blocks.
  const size_t cap = static_cast<size_t>((bs - 6) / rs);
  const size_t nblocks = (count + cap - 1) / cap;
  if (nblocks > 0xFFFF) throw EngineError(code::kTableFull, "The index " + p.xPath + " would need too many blocks.");

  // The .X: the old header with the new block facts, then full blocks in key order.
  std::vector<uint8_t> x(p.xHeader);
  const size_t hs = x.size();
  x.resize(hs + nblocks * bs, 0);
  std::vector<PxLeaf> leaves;
  for (size_t k = 0; k < nblocks; ++k) {
    uint8_t* b = x.data() + hs + k * bs;
    const size_t first = k * cap, n = std::min(cap, count - first);
    // Block head: the next block's 1-based number (0 for the last), the previous one's (0 for the
    // first), then the offset of the last record.
    PutLE16(b, k + 1 < nblocks ? static_cast<uint16_t>(k + 2) : 0);
    PutLE16(b + 2, static_cast<uint16_t>(k));
    PutLE16(b + 4, static_cast<uint16_t>((n - 1) * rs));
    std::memcpy(b + 6, recs.data() + first * rs, n * rs);
    PxLeaf leaf;
    leaf.key.assign(recs.data() + first * rs, recs.data() + first * rs + kl);
    leaf.block = static_cast<uint16_t>(k + 1);
    leaf.count = static_cast<uint32_t>(n);
    leaves.push_back(std::move(leaf));
  }
  uint8_t facts[0x58] = {};
  PutPackedFacts(facts, static_cast<uint32_t>(count), static_cast<uint16_t>(nblocks));
  // The record and block counts are packed by PutPackedFacts and copied into the .X header by
  // TakeBlockFacts.
  TakeBlockFacts(x, facts, false);

  // The .Y: a tree over the .X blocks, built like a primary index.
  const std::string xTmp = p.xPath + ".new", yTmp = p.yPath + ".new";
  const std::vector<uint8_t> y = TreeImage(p, leaves);
  WriteWholeFile(yTmp, y);
  {
    // When the .X cannot be written, the .Y written just before is removed, so no stray .new file
    // stays.
    base::ScopeFail removeOnError([&yTmp] { unlink(yTmp.c_str()); });
    WriteWholeFile(xTmp, x);
  }
  CrashPoint("index files written");
  // The .Y is renamed before the .X; the hook is called after both files are written and again
  // between the two renames.
  if (rename(yTmp.c_str(), p.yPath.c_str()) != 0) ThrowSystemError(errno, "write", p.yPath);
  CrashPoint("tree renamed");
  if (rename(xTmp.c_str(), p.xPath.c_str()) != 0) ThrowSystemError(errno, "write", p.xPath);
  // The .Y name differs from the .X only in its extension, so one directory sync covers both
  // renames.
  SyncDir(p.xPath);
}

SecondaryEditor::SecondaryEditor(const SecondaryPlan& plan, const TableInfo& table) : p_(plan), table_(table) {
  xfd_ = open(p_.xPath.c_str(), O_RDWR | O_CLOEXEC);
  if (xfd_ < 0) ThrowSystemError(errno, "open", p_.xPath);
  // Closes the .X again if the rest of the constructor throws.
  base::ScopeFail closeX([this] { close(xfd_); });
  // A missing .Y is made by the change, when it writes (pxwriteset.h).
  yfd_ = open(p_.yPath.c_str(), O_RDWR | O_CLOEXEC);
  if (yfd_ < 0 && errno != ENOENT) ThrowSystemError(errno, "open", p_.yPath);
  // head_ is a working copy of the header's first bytes, which the chain shares through
  // chain_->head.
  std::memcpy(head_, p_.xHeader.data(), sizeof head_);
  chain_ = std::make_unique<ChainFile>();
  chain_->fd = xfd_;
  chain_->path = p_.xPath;
  chain_->info = &p_.xInfo;
  chain_->head = head_;
  chain_->key = p_.key;
  chain_->rebuildTree = [this] { RebuildTree(); };
  // A .Y that IndexTree rejects as stale is treated as missing: tree_ stays empty and treeStale is
  // set.
  try {
    if (yfd_ >= 0) tree_ = std::make_unique<IndexTree>(yfd_, p_.yPath, p_.key);
  } catch (const StaleTree&) {
  }
  chain_->tree = tree_.get();
  chain_->treeStale = !tree_;  // written anew by the change
}

SecondaryEditor::~SecondaryEditor() {
  close(xfd_);
  if (yfd_ >= 0) close(yfd_);
}

void SecondaryEditor::RebuildTree() {
  // Reads the leaves back from the .X as it now stands, writes the image from offset 0, truncates
  // the .Y to its length, then keeps the new header.
  const std::vector<uint8_t> y = TreeImage(p_, ChainLeaves(xfd_, p_.xPath, p_.xInfo, p_.key.length));
  WriteAt(yfd_, 0, y.data(), y.size(), p_.yPath);
  TruncateFile(yfd_, y.size(), p_.yPath);
  p_.yHeader.assign(y.begin(), y.begin() + LE16(&y[off::kHeaderSize]));
}

std::vector<uint8_t> SecondaryEditor::RecordOf(const uint8_t* row, uint16_t block) const {
  std::vector<uint8_t> x(static_cast<size_t>(p_.xInfo.RecordSize), 0);
  FillIndexRecord(p_, table_, row, block, x.data());
  return x;
}

void SecondaryEditor::CheckPlace(const uint8_t* xrec, const uint8_t* skip, const std::string& tablePath) {
  // With a byte order every place is certain, so no neighbours are read.
  if (ByteOrderSort(table_) && !p_.desc.CaseInsensitive) return;
  std::vector<uint8_t> before, after;
  // The record must order certainly against the records just before and after its place.
  Neighbours(*chain_, xrec, skip, &before, &after);
  if (!before.empty()) CheckOrderCertain(p_.key, false, before.data(), xrec, tablePath, BaseOf(p_.xPath));
  if (!after.empty()) CheckOrderCertain(p_.key, false, xrec, after.data(), tablePath, BaseOf(p_.xPath));
}

void SecondaryEditor::Put(const uint8_t* xrec) { ChainChange(*chain_, nullptr, xrec).Write(); }

bool SecondaryEditor::Replace(const uint8_t* oldRec, const uint8_t* newRec) {
  const Place at = Locate(*chain_, oldRec);
  if (!at.exact) return false;
  // The new record is written at the old one's block and slot.
  const RecordPos pos{at.block, static_cast<uint16_t>(at.slot), 0};
  ChainChange(*chain_, &pos, newRec).Write();
  return true;
}

bool SecondaryEditor::Hint(const uint8_t* xrec) {
  const Place at = Locate(*chain_, xrec);
  if (!at.exact) return false;
  const FieldDef& blk = p_.xInfo.Fields.back();
  // Example: block 3, slot 2, a 2048-byte header and block, 20-byte records and a block field at
  // offset 18 give 2048 + 2 * 2048 + 6 + 40 + 18 = 6208.
  const uint64_t off = p_.xInfo.HeaderSize + static_cast<uint64_t>(at.block - 1) * p_.xInfo.BlockSize + 6 +
                       static_cast<uint64_t>(at.slot) * p_.xInfo.RecordSize + blk.Offset;
  uint8_t now[2];
  // The block number is written only when it differs from the stored one; false means no record
  // matched.
  if (ReadAt(xfd_, off, now, 2, p_.xPath) == 2 && std::memcmp(now, xrec + blk.Offset, 2) == 0) return true;
  WriteAt(xfd_, off, xrec + blk.Offset, 2, p_.xPath);
  return true;
}

}  // namespace detail

std::string CreateSecondaryIndex(const std::string& path, const SecondaryIndexSpec& spec) {
  auto t = Table::Open(path, true);
  const TableInfo& info = t->Info();
  auto bad = [&](const std::string& what) -> void {
    throw EngineError(code::kInvalidParameter, "Cannot create an index of " + t->Path() + ": " + what + ".");
  };
  if (!info.Keyed) bad("the table has no primary key");
  if (info.VersionId < 5) bad("tables before 4.x are not supported");
  if (spec.Fields.empty() || spec.Fields.size() > 16) bad("an index has 1 to 16 fields");
  if (spec.Name.empty() && spec.Fields.size() != 1) bad("an index of several fields needs a name");
  std::vector<int> fields;
  for (const std::string& name : spec.Fields) {
    const int k = info.FieldIndex(name);
    if (k < 0) bad("no field " + name);
    if (IsBlobType(info.Fields[k].Type)) bad("blob field " + name + " cannot be indexed");
    if (std::find(fields.begin(), fields.end(), k) != fields.end()) bad("field " + name + " is named twice");
    fields.push_back(k);
  }
  std::string ext;
  if (spec.Name.empty()) {
    char e[8];
    // An unnamed index takes X and two hex digits of its field's 1-based number: the eleventh
    // field gives X0B.
    std::snprintf(e, sizeof e, "X%02X", fields[0] + 1);
    ext = e;
  } else {
    // A named index takes the first of XG0 to XG9 that has no file yet.
    for (int n = 0; n < 10 && ext.empty(); ++n) {
      const std::string e = "XG" + std::to_string(n);
      if (access(SiblingPath(t->Path(), e).c_str(), F_OK) != 0) ext = e;
    }
    if (ext.empty()) bad("the table has ten named indexes already");
  }
  const std::string xPath = SiblingPath(t->Path(), ext);
  if (access(xPath.c_str(), F_OK) == 0)
    throw EngineError(code::kTableExists, "Index " + xPath + " already exists.");

  // Layout of the index records: the indexed fields, the primary key, the block number.
  const bool named = !spec.Name.empty();
  TableInfo xi;
  std::vector<int> all(fields);
  for (int i = 0; i < info.KeyFields; ++i) all.push_back(i);
  xi.Fields = FieldsLayout(info, all).fields;
  FieldDef blk;
  blk.Name = "Blk Num";
  blk.Type = FieldType::Short;
  blk.Size = 2;
  blk.Length = 2;
  // The block number follows the indexed and key fields, and the record ends two bytes after it.
  blk.Offset = FieldsLayout(info, all).length;
  xi.Fields.push_back(blk);
  xi.RecordSize = blk.Offset + 2;
  // File type 8 or 5 for a maintained index (named or not), 6 or 3 for the others.
  xi.FileType = spec.Maintained ? (named ? 8 : 5) : (named ? 6 : 3);
  xi.BlockSize = info.BlockSize;
  xi.KeyFields = static_cast<int>(all.size());
  xi.VersionId = info.VersionId;
  xi.CodePage = info.CodePage;
  xi.SortOrder = info.SortOrder;
  xi.SortOrderName = info.SortOrderName;
  std::vector<uint8_t> desc;
  std::vector<std::string> rawNames;
  for (const FieldDef& f : xi.Fields) {
    desc.push_back(static_cast<uint8_t>(f.Type));
    desc.push_back(static_cast<uint8_t>(f.Size));
    std::string raw;
    // A name that cannot be converted from UTF-8 by the table's codec is stored as its UTF-8
    // bytes.
    if (!t->Codec().FromUtf8(f.Name, &raw)) raw = f.Name;
    rawNames.push_back(raw);
  }
  std::vector<uint8_t> h = BuildDataHeader(xi, desc, rawNames, BaseOf(xPath));
  const int nf = static_cast<int>(xi.Fields.size());
  h[off::kIndexFieldNumber] = static_cast<uint8_t>(fields[0] + 1);
  h[off::kIndexCheck] = 0xFF;
  {
    uint8_t cc2 = 0;
    std::vector<uint8_t> dbh;
    uint64_t size = 0;
    dbh = ReadHeaderBytes(t->Path(), &size);
    // The table's second change count byte is copied, or 0 when its header is too short.
    if (dbh.size() > off::kChangeCount2) cc2 = dbh[off::kChangeCount2];
    h[off::kChangeCount2] = cc2;
  }
  // Field numbers: the table's numbers of the indexed fields, then positions in the record.
  const size_t numbers = 0x58 + LE16(&h[0x66]);
  int hi = 0;
  for (int i = 0; i < nf; ++i) {
    // Example: an index on table field 4 (0-based) with one key field writes 5, 2, 3, and hi + 1 =
    // 6 goes at 0x64.
    const int v = i < static_cast<int>(fields.size()) ? fields[i] + 1 : i + 1;
    PutLE16(&h[numbers + 2 * i], static_cast<uint16_t>(v));
    hi = std::max(hi, v);
  }
  PutLE16(&h[0x64], static_cast<uint16_t>(hi + 1));
  if (named) {
    size_t real = LE16(&h[off::kRealHeaderSize]);
    std::string raw;
    if (!t->Codec().FromUtf8(spec.Name, &raw) || raw.size() > 255) bad("impossible index name " + spec.Name);
    if (real + raw.size() + 1 > h.size()) bad("the index name does not fit the header");
    // The name goes where the header's real size ended, and the real size grows by the name plus
    // one byte; 0x68 gets its offset counted from 0x58.
    std::memcpy(&h[real], raw.data(), raw.size());
    PutLE16(&h[0x68], static_cast<uint16_t>(real - 0x58));
    PutLE16(&h[off::kRealHeaderSize], static_cast<uint16_t>(real + raw.size() + 1));
  }
  xi.HeaderSize = static_cast<int>(h.size());

  // The plan is filled from the header made here, not read from a file; with no .Y header,
  // TreeImage makes a new one.
  SecondaryPlan p;
  p.desc.File = xPath;
  p.desc.Name = named ? spec.Name : info.Fields[fields[0]].Name;
  p.desc.Maintained = spec.Maintained;
  p.desc.Fields = fields;
  p.xPath = xPath;
  p.yPath = TreePathOf(xPath);
  p.xHeader = std::move(h);
  p.xInfo = xi;
  std::vector<int> keys(all.size());
  std::iota(keys.begin(), keys.end(), 0);
  p.key = FieldsLayout(xi, keys);
  p.yBlockSize = info.BlockSize;
  std::vector<uint8_t> store;
  std::vector<IndexRow> rows;
  ScanRows(*t, &store, &rows);
  // IndexRecords is given no UNCERTAIN, so a key order it cannot be sure of throws before anything
  // is written.
  WriteSecondary(p, IndexRecords(p, info, rows, t->Path()));
  return xPath;
}

}  // namespace paradox
