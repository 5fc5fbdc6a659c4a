// Values of one record as text, and blob bytes.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

#include "platform/base/calendar.h"
#include "platform/db/paradox/pximpl.h"

namespace paradox {

using namespace detail;

// Alpha fields go through the code page before the blank test, so a blank Alpha yields whatever
// its raw bytes convert to; any other blank field yields an empty string.
std::string Table::GetString(const uint8_t* rec, int field) const {
  const FieldDef& f = info_.Fields.at(field);
  if (f.Type == FieldType::Alpha) return codec_->ToUtf8(GetAlphaRaw(f, rec));
  if (IsBlank(f, rec)) return "";
  switch (f.Type) {
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc:
      return std::to_string(*GetInt(f, rec));
    case FieldType::Number:
    case FieldType::Money: {
      char b[64];
      // to_chars with no format gives the shortest text that reads back to the same double, so 0.1
      // comes out as "0.1"; 64 bytes leave room for any double.
      auto r = std::to_chars(b, b + sizeof b, *GetDouble(f, rec));
      return std::string(b, r.ptr);
    }
    case FieldType::Logical:
      return *GetLogical(f, rec) ? "True" : "False";
    case FieldType::BCD:
      return *GetBCD(f, rec);
    case FieldType::Date: {
      int y, m, d;
      int32_t day = *GetInt(f, rec);
      // A day count the calendar cannot turn into a civil date is shown as "day N" rather than
      // refused.
      if (!DayToCivil(day, &y, &m, &d)) return "day " + std::to_string(day);
      return std::to_string(y) + "-" + base::TwoDigits(m) + "-" + base::TwoDigits(d);
    }
    case FieldType::Time: {
      int32_t ms = *GetInt(f, rec);
      // The value counts milliseconds; 45296000 gives 12, 754 % 60 = 34 and 45296 % 60 = 56, so
      // "12:34:56". Hours are not wrapped at 24.
      return base::TwoDigits(ms / 3600000) + ":" + base::TwoDigits(ms / 60000 % 60) + ":" + base::TwoDigits(ms / 1000 % 60);
    }
    case FieldType::Memo:
    case FieldType::FmtMemo:
      return MemoText(rec, field);
    default: {
      // Bytes fields are copied straight from the record; every other type left goes to ReadBlob,
      // which returns empty for a non-blob type.
      std::string raw = f.Type == FieldType::Bytes
                            ? std::string(reinterpret_cast<const char*>(rec + f.Offset), f.Length)
                            : ReadBlob(rec, field);
      return raw;
    }
  }
}

void Table::SetString(uint8_t* rec, int field, std::string_view utf8) const {
  const FieldDef& f = info_.Fields.at(field);
  std::string raw;
  // Conversion comes first, so text the code page cannot hold is refused for any field type, ahead
  // of the type check.
  if (!codec_->FromUtf8(utf8, &raw))
    throw EngineError(code::kInvalidFieldValue,
                      "The text '" + std::string(utf8) + "' cannot be stored in code page " +
                          std::to_string(codec_->Number()) + " (field " + f.Name + " of " + path_ + ").");
  if (f.Type == FieldType::Alpha) {
    if (!SetAlphaRaw(f, rec, raw))
      throw EngineError(code::kInvalidFieldValue,
                        "The text '" + std::string(utf8) + "' is longer than field " + f.Name + " (" +
                            std::to_string(f.Length) + " bytes) of " + path_ + ".");
    return;
  }
  // Only a memo that SetMemoInline accepts is stored; every other memo, and every other non-Alpha
  // type, is refused.
  if (f.Type == FieldType::Memo && SetMemoInline(f, rec, raw)) return;
  throw EngineError(code::kNotSupported,
                    "Field " + f.Name + " of " + path_ + " cannot be assigned as text here.");
}

std::string Table::ReadBlob(const uint8_t* rec, int field) const {
  const FieldDef& f = info_.Fields.at(field);
  if (!IsBlobType(f.Type)) return {};
  const BlobRef r = GetBlobRef(f, rec);
  // A zero length returns before the blob file is opened, so it need not exist.
  if (r.Length == 0) return {};
  auto bad = [&](const std::string& what) -> void {
    throw EngineError(code::kMemoCorrupt,
                      "Corrupt blob of field " + f.Name + " in " + path_ + ": " + what + ".");
  };
  // Offset and slot both zero mean the whole blob lies in the record's leader part.
  if (r.Offset == 0 && r.Slot == 0) {
    if (r.Length > r.Leader.size()) bad("longer than its record part, but not in the blob file");
    return std::string(r.Leader.substr(0, r.Length));
  }
  // The .MB is opened once and its descriptor kept for later reads.
  if (impl_->mbFd < 0) {
    const std::string mb = SiblingPath(path_, "MB");
    impl_->mbFd = open(mb.c_str(), O_RDONLY | O_CLOEXEC);
    if (impl_->mbFd < 0) {
      if (errno == ENOENT)
        throw EngineError(code::kBlobFileMissing, "Blob file " + mb + " is missing.");
      ThrowSystemError(errno, "open", mb);
    }
  }
  const std::string mbPath = SiblingPath(path_, "MB");
  const uint64_t size = FileSize(impl_->mbFd, mbPath);
  uint8_t head[12];
  if (r.Offset + sizeof head > size || ReadAt(impl_->mbFd, r.Offset, head, sizeof head, mbPath) < sizeof head)
    bad("its block lies outside the blob file");
  std::string out;
  // Slot 0xFF names a block of its own: type 2, a 16-bit count of 4096-byte chunks, a 32-bit
  // length, data from byte 9. Length 5000 needs two chunks, since 9 + 5000 > 4096.
  if (r.Slot == 0xFF) {
    const uint32_t chunks = LE16(head + 1);
    const uint32_t len = LE32(head + 3);
    if (head[0] != 2 || len != r.Length || 9ull + len > chunks * 4096ull || r.Offset + 9ull + len > size)
      bad("the blob block does not match the record");
    out.resize(len);
    ReadAt(impl_->mbFd, r.Offset + 9, out.data(), len, mbPath);
    return out;
  }
  // Otherwise a type-3 block holds up to 64 slots, 5 bytes each from byte 12.
  if (r.Slot > 0x3F || head[0] != 3) bad("the suballocated block does not match the record");
  uint8_t slot[5];
  ReadAt(impl_->mbFd, r.Offset + 12 + 5 * r.Slot, slot, 5, mbPath);
  // Start is in 16-byte units, then the number of 16-byte pieces, and the bytes used in the last;
  // 3 pieces with last 5 make 37 bytes.
  const uint32_t start = slot[0] * 16u, chunks = slot[1], last = slot[4];
  if (start == 0 || chunks == 0 || last < 1 || last > 16) bad("its slot is empty");
  const uint32_t len = (chunks - 1) * 16 + last;
  if (len != r.Length || start + chunks * 16 > 4096 || r.Offset + start + len > size)
    bad("its slot does not match the record");
  out.resize(len);
  ReadAt(impl_->mbFd, r.Offset + start, out.data(), len, mbPath);
  return out;
}

std::string Table::MemoText(const uint8_t* rec, int field) const {
  std::string raw = ReadBlob(rec, field);
  // Memo text ends at its first NUL byte, cut before conversion.
  const size_t z = raw.find('\0');
  if (z != std::string::npos) raw.resize(z);
  return codec_->ToUtf8(raw);
}

}  // namespace paradox
