// Creating tables: empty ones, and whole tables written in one pass.
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>

#include "platform/base/ascii.h"
#include "platform/base/scopeguard.h"
#include "platform/db/paradox/pxindex.h"
#include "platform/db/paradox/pximpl.h"
#include "platform/db/paradox/pxkeyorder.h"

namespace paradox {

using namespace detail;

namespace {

// Every definition check reports through here, as kInvalidParameter with the message "Cannot
// create table PATH: WHAT.".
[[noreturn]] void BadDef(const std::string& path, const std::string& what) {
  throw EngineError(code::kInvalidParameter, "Cannot create table " + path + ": " + what + ".");
}

// Field types that MakeLayout refuses for any version below 0x0A.
bool Needs5x(FieldType t) {
  switch (t) {
    case FieldType::Long:
    case FieldType::Logical:
    case FieldType::Time:
    case FieldType::Timestamp:
    case FieldType::AutoInc:
    case FieldType::BCD:
    case FieldType::Bytes:
      return true;
    default:
      return false;
  }
}

// Size used when a FieldSpec gives 0. The other types return 0, which leaves the size for
// FieldLength to judge.
int DefaultSize(FieldType t) {
  switch (t) {
    case FieldType::Short: return 2;
    case FieldType::Date: case FieldType::Long: case FieldType::Time: case FieldType::AutoInc: return 4;
    case FieldType::Money: case FieldType::Number: case FieldType::Timestamp: return 8;
    case FieldType::Logical: return 1;
    case FieldType::BCD: return 2;
    default: return 0;
  }
}

// What MakeLayout derives from the specs. DESC holds two bytes per field (type, then size),
// RAWNAMES holds the names converted to the table's code page, and CODEC is the converter the
// builder keeps for text.
struct Layout {
  TableInfo info;
  std::vector<uint8_t> desc;
  std::vector<std::string> rawNames;
  std::unique_ptr<CodePage> codec;
};

// Checks the whole definition before anything touches the disk. Offsets are a running sum of field
// lengths: lengths 2, 4 and 8 give offsets 0, 2 and 6 and a RecordSize of 14.
Layout MakeLayout(const std::string& path, const std::vector<FieldSpec>& fields, const CreateOptions& o) {
  Layout l;
  TableInfo& t = l.info;
  if (fields.empty() || fields.size() > 255) BadDef(path, "a table needs 1 to 255 fields");
  if (o.KeyFields < 0 || o.KeyFields > static_cast<int>(fields.size()))
    BadDef(path, "more key fields than fields");
  // A VersionId of 0 means 0x0C. Only 5 through 0x0C pass the check.
  int v = o.VersionId == 0 ? 0x0C : o.VersionId;
  if (v < 5 || v > 0x0C) BadDef(path, "only versions 4.x, 5.x and 7 can be created");
  // 2048 passes; 1536 and 40960 are refused.
  if (o.BlockSize < 1024 || o.BlockSize > 32768 || o.BlockSize % 1024 != 0)
    BadDef(path, "the block size must be a multiple of 1024 up to 32768");
  // Throws kNotSupported when the system has no converter. T.CodePage below keeps the stated
  // number, possibly 0, while text is converted in the default page.
  l.codec = std::make_unique<CodePage>(o.CodePage ? o.CodePage : DefaultCodePage());
  t.VersionId = v;
  t.Version = VersionText(v);
  t.KeyFields = o.KeyFields;
  t.Keyed = o.KeyFields > 0;
  // FileType is 0 for a keyed table and 2 for an unkeyed one.
  t.FileType = t.Keyed ? 0 : 2;
  t.BlockSize = o.BlockSize;
  t.CodePage = o.CodePage;
  t.SortOrderName = o.SortOrderName.empty() ? "ascii" : o.SortOrderName;
  t.SortOrder = SortOrderId(t.SortOrderName);
  const size_t slash = path.find_last_of('/');
  t.TableName = slash == std::string::npos ? path : path.substr(slash + 1);
  int offset = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldSpec& s = fields[i];
    auto type = TypeFromLetter(s.Type);
    if (!type) BadDef(path, std::string("field ") + s.Name + " has an unknown type '" + s.Type + "'");
    if (s.Name.empty() || s.Name.size() > 25) BadDef(path, "field names have 1 to 25 characters");
    // Names are compared ignoring ASCII letter case, so "Name" and "NAME" clash.
    for (size_t j = 0; j < i; ++j)
      if (base::AsciiSameText(fields[j].Name, s.Name))
        BadDef(path, "field " + s.Name + " is named twice");
    if (v < 0x0A && Needs5x(*type))
      BadDef(path, std::string("fields of type '") + TypeLetter(*type) + "' need version 5.x or later");
    int size = s.Size;
    if (size == 0) size = DefaultSize(*type);
    // A length of 0 means FieldLength rejects this type and size pair.
    const int len = FieldLength(*type, size);
    if (len == 0) BadDef(path, "field " + s.Name + " has an impossible size " + std::to_string(s.Size));
    // The key is the first KeyFields fields.
    if (static_cast<int>(i) < o.KeyFields && IsBlobType(*type))
      BadDef(path, "blob field " + s.Name + " cannot be part of the key");
    std::string raw;
    // A name with any character missing from the code page is refused here, before the header is
    // built from RAWNAMES.
    if (!l.codec->FromUtf8(s.Name, &raw)) BadDef(path, "field name " + s.Name + " is not in the code page");
    FieldDef f;
    f.Name = s.Name;
    f.Type = *type;
    f.Size = size;
    f.Length = len;
    f.Offset = offset;
    offset += len;
    t.Fields.push_back(f);
    l.rawNames.push_back(raw);
    // Only the low byte of the size is stored in the descriptor.
    l.desc.push_back(static_cast<uint8_t>(*type));
    l.desc.push_back(static_cast<uint8_t>(size));
  }
  t.RecordSize = offset;
  // Each block starts with 6 bytes of links and a count, so a 1024-byte block holds records of at
  // most 1018 bytes.
  if (offset > t.BlockSize - 6) BadDef(path, "a record of " + std::to_string(offset) + " bytes does not fit in a block");
  return l;
}

// An existing table is found even under another letter case. With OVERWRITE it is deleted first.
// O_EXCL still catches a file that appears between the check and the open, and reports it as
// kTableExists.
int CreateFile(const std::string& path, bool overwrite) {
  const std::string existing = base::ResolvePathCase(path);  // the same table in another letter case
  if (access(existing.c_str(), F_OK) == 0) {
    if (!overwrite) throw EngineError(code::kTableExists, "Table " + existing + " already exists.");
    DeleteTable(existing);
  }
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) throw EngineError(code::kTableExists, "Table " + path + " already exists.");
    ThrowSystemError(errno, "create", path);
  }
  return fd;
}

// Writes the PX file next to the table, truncating any old one. The guard closes the descriptor
// even when WritePrimaryIndex throws.
void WritePx(const std::string& path, const TableInfo& info, const std::vector<PxLeaf>& leaves) {
  const std::string px = SiblingPath(path, "PX");
  int fd = open(px.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) ThrowSystemError(errno, "create", px);
  base::ScopeExit closeFile([fd] { close(fd); });
  WritePrimaryIndex(fd, px, info, 2, leaves);
}

// The key bytes are the record's leading bytes, because offsets run in field order.
int KeyLength(const TableInfo& t) {
  int n = 0;
  for (int i = 0; i < t.KeyFields; ++i) n += t.Fields[i].Length;
  return n;
}

}  // namespace

// With no records added, Finish writes only the header, and for a keyed table an index with no
// leaves.
void CreateTable(const std::string& path, const std::vector<FieldSpec>& fields, const CreateOptions& options) {
  TableBuilder b(path, fields, options);
  b.Finish();
}

// Builder state. Full blocks collect in PENDING and are written in batches after the header.
// LEAVES gets one entry per block, holding its first key, for the primary index.
struct TableBuilder::Impl {
  int fd = -1;
  std::vector<uint8_t> header;
  std::vector<uint8_t> pending;  // whole blocks not yet written
  std::vector<uint8_t> block;    // the block being filled
  int inBlock = 0;
  uint32_t blocks = 0;           // blocks finished (written or pending)
  uint32_t records = 0;
  uint64_t written = 0;          // bytes of blocks on disk
  std::vector<PxLeaf> leaves;
  std::vector<uint8_t> lastKey;
  int keyLen = 0;
  int autoField = -1;
  bool finished = false;
  // Blob file, created on first use.
  int mbFd = -1;
  std::string mbPath;
  uint64_t mbSize = 0;
  std::vector<uint8_t> sub;  // the suballocated block being filled
  uint64_t subOffset = 0;
  int subSlot = -1;          // next free slot, counting down from 0x3F
  int subChunk = 0;          // next free 16-byte chunk
};

// The layout and header are built before CreateFile, so a bad definition throws before an existing
// table is deleted or a file is created.
TableBuilder::TableBuilder(const std::string& path, const std::vector<FieldSpec>& fields,
                           const CreateOptions& options)
    : path_(path), impl_(std::make_unique<Impl>()) {
  Layout l = MakeLayout(path, fields, options);
  info_ = std::move(l.info);
  codec_ = std::move(l.codec);
  impl_->header = BuildDataHeader(info_, l.desc, l.rawNames, info_.TableName);
  info_.HeaderSize = static_cast<int>(impl_->header.size());
  impl_->keyLen = KeyLength(info_);
  // With several AutoInc fields, only the last one is counted.
  for (size_t i = 0; i < info_.Fields.size(); ++i)
    if (info_.Fields[i].Type == FieldType::AutoInc) impl_->autoField = static_cast<int>(i);
  impl_->block.assign(info_.BlockSize, 0);
  impl_->fd = CreateFile(path, options.Overwrite);
}

// This also runs when Finish throws before it sets FINISHED.
TableBuilder::~TableBuilder() {
  if (impl_->fd >= 0) close(impl_->fd);
  if (impl_->mbFd >= 0) close(impl_->mbFd);
  if (!impl_->finished) {
    // An unfinished table is no table: leave nothing half-written behind.
    unlink(path_.c_str());
    if (!impl_->mbPath.empty()) unlink(impl_->mbPath.c_str());
  }
}

// Blanks the field first, so empty bytes leave it blank. A Memo that fits inline stays in the
// record. Otherwise the field's last 10 bytes hold a pointer, the size and a word of 1, and the
// bytes before them hold a leader copied from the start.
void TableBuilder::SetBlob(uint8_t* rec, int field, std::string_view bytes) {
  const FieldDef& f = info_.Fields.at(field);
  if (!IsBlobType(f.Type))
    throw EngineError(code::kInvalidParameter, "Field " + f.Name + " of " + path_ + " is not a blob field.");
  Impl& m = *impl_;
  SetBlank(f, rec);
  if (bytes.empty()) return;
  if (f.Type == FieldType::Memo && SetMemoInline(f, rec, bytes)) return;
  uint8_t* p = rec + f.Offset;
  uint8_t* d = p + f.Length - 10;
  const size_t leader = static_cast<size_t>(f.Length - 10);
  if (bytes.size() > 0x7FFFFFF0u)
    throw EngineError(code::kRecordTooBig, "A blob for " + path_ + " is too large.");
  // The MB file gets a 4096-byte header block the first time a blob needs it.
  if (m.mbFd < 0) {
    m.mbPath = SiblingPath(path_, "MB");
    m.mbFd = open(m.mbPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m.mbFd < 0) ThrowSystemError(errno, "create", m.mbPath);
    std::vector<uint8_t> h(4096, 0);
    PutLE16(&h[1], 1);
    PutLE16(&h[3], 1);
    const uint8_t magic[6] = {0x82, 0x73, 0x02, 0x00, 0x29, 0x00};
    std::memcpy(&h[5], magic, 6);
    PutLE16(&h[0x0B], 0x1000);
    PutLE16(&h[0x0D], 0x1000);
    h[0x10] = 0x10;
    PutLE16(&h[0x11], 0x40);
    PutLE16(&h[0x13], 0x800);
    h[0x29] = 0xA1;
    h[0x2A] = 0x02;
    WriteAt(m.mbFd, 0, h.data(), h.size(), m.mbPath);
    m.mbSize = 4096;
  }
  uint32_t ptr;
  // Blobs up to 0x800 bytes share suballocated 4096-byte blocks of 16-byte chunks. There are 64
  // slots (0x3F down to 0), each 5 bytes starting at offset 12, and data starts at chunk 21. A
  // 40-byte blob takes 3 chunks, and slot[4] records the 8 bytes used in the last chunk.
  if (bytes.size() <= 0x800) {
    const int chunks = static_cast<int>((bytes.size() + 15) / 16);
    // A new block starts when the slots run out or the chunks would pass 256, the end of the
    // block.
    if (m.subSlot < 0 || m.subChunk + chunks > 256) {
      m.sub.assign(4096, 0);
      m.sub[0] = 3;
      PutLE16(&m.sub[1], 1);
      m.subOffset = m.mbSize;
      m.mbSize += 4096;
      m.subSlot = 0x3F;
      m.subChunk = 0x150 / 16;
    }
    uint8_t* slot = &m.sub[12 + 5 * m.subSlot];
    slot[0] = static_cast<uint8_t>(m.subChunk);
    slot[1] = static_cast<uint8_t>(chunks);
    PutLE16(slot + 2, 1);
    slot[4] = static_cast<uint8_t>(bytes.size() - (chunks - 1) * 16);
    std::memcpy(&m.sub[m.subChunk * 16], bytes.data(), bytes.size());
    // The whole block is rewritten for each blob added to it.
    WriteAt(m.mbFd, m.subOffset, m.sub.data(), m.sub.size(), m.mbPath);
    // The block offset is a multiple of 4096, so its low bits carry the slot number.
    ptr = static_cast<uint32_t>(m.subOffset) | static_cast<uint32_t>(m.subSlot);
    m.subChunk += chunks;
    // After slot 0 is used, -1 forces a new block for the next blob.
    if (--m.subSlot < 0) m.subSlot = -1;
  } else {
    // Larger blobs take whole 4096-byte blocks after a 9-byte header. A 5000-byte blob needs
    // (5009+4095)/4096 = 2 blocks, and the low byte 0xFF marks the pointer.
    const uint64_t chunks = (bytes.size() + 9 + 4095) / 4096;
    std::vector<uint8_t> b(chunks * 4096, 0);
    b[0] = 2;
    PutLE16(&b[1], static_cast<uint16_t>(chunks));
    PutLE32(&b[3], static_cast<uint32_t>(bytes.size()));
    PutLE16(&b[7], 1);
    std::memcpy(&b[9], bytes.data(), bytes.size());
    WriteAt(m.mbFd, m.mbSize, b.data(), b.size(), m.mbPath);
    ptr = static_cast<uint32_t>(m.mbSize) | 0xFF;
    m.mbSize += b.size();
  }
  // The limit keeps every blob offset within the 32-bit pointer.
  if (m.mbSize > 0xFFFFFF00u) throw EngineError(code::kTableFull, "Blob file " + m.mbPath + " is full.");
  // The leader keeps a copy of the start (graphics: without their 8-byte prefix).
  std::string_view lead = bytes;
  if (f.Type == FieldType::Graphic && lead.size() > 8) lead.remove_prefix(8);
  std::memcpy(p, lead.data(), std::min(leader, lead.size()));
  PutLE32(d, ptr);
  PutLE32(d + 4, static_cast<uint32_t>(bytes.size()));
  PutLE16(d + 8, 1);
}

// The text is converted to the table's code page first. Only Alpha fields, and Memo fields that
// hold it inline, can take it. Any other type, or text too long, throws kInvalidFieldValue.
void TableBuilder::SetString(uint8_t* rec, int field, std::string_view utf8) const {
  const FieldDef& f = info_.Fields.at(field);
  std::string raw;
  if (!codec_->FromUtf8(utf8, &raw))
    throw EngineError(code::kInvalidFieldValue, "The text '" + std::string(utf8) +
                                                    "' cannot be stored in code page " +
                                                    std::to_string(codec_->Number()) + ".");
  if (f.Type == FieldType::Alpha && SetAlphaRaw(f, rec, raw)) return;
  if (f.Type == FieldType::Memo && SetMemoInline(f, rec, raw)) return;
  throw EngineError(code::kInvalidFieldValue,
                    "The text '" + std::string(utf8) + "' does not fit in field " + f.Name + ".");
}

// Records are copied as given. A keyed table needs strictly ascending keys: an equal key is a key
// violation, and a smaller one an order error.
void TableBuilder::Add(const uint8_t* rec) {
  Impl& m = *impl_;
  const int rs = info_.RecordSize;
  if (info_.Keyed) {
    if (!m.lastKey.empty()) {
      const int c = ComparePrimaryKeys(info_, m.lastKey.data(), rec);
      if (c == 0) throw EngineError(code::kKeyViolation, "Key violation in " + path_ + ".");
      if (c > 0)
        throw EngineError(code::kInvalidParameter,
                          "Records for " + path_ + " must come in ascending key order.");
    }
    m.lastKey.assign(rec, rec + m.keyLen);
  }
  // The block is full when it holds (BlockSize-6)/rs records, for example 20 records of 100 bytes
  // in a 2048-byte block. Blocks are numbered from 1, so the closed block is number blocks+1 and
  // links to blocks+2.
  if (m.inBlock == (info_.BlockSize - 6) / rs) {
    // Close the full block: it links to the next one.
    PutLE16(&m.block[0], static_cast<uint16_t>(m.blocks + 2));
    m.pending.insert(m.pending.end(), m.block.begin(), m.block.end());
    ++m.blocks;
    m.inBlock = 0;
    std::fill(m.block.begin(), m.block.end(), 0);
    // Pending blocks are written once they reach 1 MiB. They go after the header, at the offset
    // already written.
    if (m.pending.size() >= (1u << 20)) {
      WriteAt(m.fd, m.header.size() + m.written, m.pending.data(), m.pending.size(), path_);
      m.written += m.pending.size();
      m.pending.clear();
    }
  }
  // Block numbers are 16-bit.
  if (m.blocks >= 0xFFFF) throw EngineError(code::kTableFull, "Table " + path_ + " is full.");
  uint8_t* dst = &m.block[6 + static_cast<size_t>(m.inBlock) * rs];
  std::memcpy(dst, rec, rs);
  // A blank AutoInc gets the next number. A larger positive value given in the record raises the
  // counter: with the counter at 5 and a record giving 9, the next blank gets 10.
  if (m.autoField >= 0) {
    const FieldDef& f = info_.Fields[m.autoField];
    if (IsBlank(f, dst))
      SetInt(f, dst, static_cast<int32_t>(++info_.AutoInc));
    else if (static_cast<uint32_t>(*GetInt(f, dst)) > info_.AutoInc && *GetInt(f, dst) > 0)
      info_.AutoInc = static_cast<uint32_t>(*GetInt(f, dst));
  }
  // The first record of each block sets the back link and opens a leaf that holds the record's key
  // and the block's 1-based number.
  if (m.inBlock == 0) {
    PutLE16(&m.block[2], static_cast<uint16_t>(m.blocks));  // prev; 0 for block 1
    PxLeaf leaf;
    leaf.key.assign(dst, dst + m.keyLen);
    leaf.block = static_cast<uint16_t>(m.blocks + 1);
    m.leaves.push_back(std::move(leaf));
  }
  ++m.inBlock;
  m.leaves.back().count = m.inBlock;
  // The word stores the offset of the last record: 3 records of 100 bytes give 200.
  // Cursor::BlockCount reads it back as 200/100+1.
  PutLE16(&m.block[4], static_cast<uint16_t>((m.inBlock - 1) * rs));
  ++m.records;
}

// A second call does nothing. The last partial block ends the chain with a next link of 0. An
// empty table gets 0 blocks and a FirstBlock of 0.
void TableBuilder::Finish() {
  Impl& m = *impl_;
  if (m.finished) return;
  uint32_t total = m.blocks;
  if (m.inBlock > 0) {
    PutLE16(&m.block[0], 0);
    m.pending.insert(m.pending.end(), m.block.begin(), m.block.end());
    total = m.blocks + 1;
  }
  if (!m.pending.empty())
    WriteAt(m.fd, m.header.size() + m.written, m.pending.data(), m.pending.size(), path_);
  std::vector<uint8_t>& h = m.header;
  PutPackedFacts(h.data(), m.records, static_cast<uint16_t>(total));
  PutLE32(&h[off::kAutoInc], info_.AutoInc);
  WriteAt(m.fd, 0, h.data(), h.size(), path_);
  info_.RecordCount = m.records;
  info_.UsedBlocks = info_.FileBlocks = info_.LastBlock = static_cast<uint16_t>(total);
  info_.FirstBlock = total ? 1 : 0;
  if (info_.Keyed) WritePx(path_, info_, m.leaves);
  if (m.mbFd >= 0) {
    close(m.mbFd);
    m.mbFd = -1;
  }
  // Write errors can surface only at close, so a failed close is reported as a write error, and
  // the destructor then removes the table.
  if (close(m.fd) != 0) {
    m.fd = -1;
    ThrowSystemError(errno, "write", path_);
  }
  m.fd = -1;
  m.finished = true;
}

}  // namespace paradox
