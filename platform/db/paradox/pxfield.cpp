/*
 * Reads and writes single fields of a record buffer at each FieldDef's offset. Integers and
 * doubles are stored big-endian with their sign handling changed, so unsigned byte comparison
 * follows numeric order. BCD values are a sign-and-decimals byte plus 32 packed digits, and an
 * all-zero field (for BCD, a zero first byte) means blank. Blob fields hold leader bytes followed
 * by a ten-byte reference. Type letters, codes and sizes are checked against one table and one
 * switch, and dates convert between a day count and civil dates.
 */
#include "platform/db/paradox/pxfield.h"

#include <algorithm>
#include <cstring>

#include "platform/base/calendar.h"

namespace paradox {

namespace {

struct TypeRow {
  FieldType type;
  char letter;
};
// The three lookups below scan this table linearly, so a type missing from it maps to '?' or to
// nullopt.
constexpr TypeRow kTypes[] = {
    {FieldType::Alpha, 'A'},   {FieldType::Date, 'D'},      {FieldType::Short, 'S'},
    {FieldType::Long, 'I'},    {FieldType::Money, '$'},     {FieldType::Number, 'N'},
    {FieldType::Logical, 'L'}, {FieldType::Memo, 'M'},      {FieldType::Blob, 'B'},
    {FieldType::FmtMemo, 'F'}, {FieldType::OLE, 'O'},       {FieldType::Graphic, 'G'},
    {FieldType::Time, 'T'},    {FieldType::Timestamp, '@'}, {FieldType::AutoInc, '+'},
    {FieldType::BCD, '#'},     {FieldType::Bytes, 'Y'},
};

inline uint32_t LoadBE(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}
inline void StoreBE(uint8_t* p, int n, uint32_t v) {
  for (int i = n - 1; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}
bool AllZero(const uint8_t* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}


}  // namespace

char TypeLetter(FieldType t) {
  for (const auto& r : kTypes)
    if (r.type == t) return r.letter;
  return '?';
}

// Lowercase ASCII is folded to uppercase first, so 'a' also gives Alpha; symbol letters such as
// '$' pass unchanged.
std::optional<FieldType> TypeFromLetter(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const auto& r : kTypes)
    if (r.letter == c) return r.type;
  return std::nullopt;
}

std::optional<FieldType> TypeFromCode(uint8_t code) {
  for (const auto& r : kTypes)
    if (static_cast<uint8_t>(r.type) == code) return r.type;
  return std::nullopt;
}

bool IsBlobType(FieldType t) {
  return t == FieldType::Memo || t == FieldType::Blob || t == FieldType::FmtMemo ||
         t == FieldType::OLE || t == FieldType::Graphic;
}

// Returns the bytes a field takes in the record, or 0 when size is invalid for the type. BCD
// accepts 0..32 (its decimal places) and always takes 17 bytes: a header byte and 16 digit bytes.
int FieldLength(FieldType t, int size) {
  switch (t) {
    case FieldType::Alpha:
    case FieldType::Bytes:
      return size >= 1 && size <= 255 ? size : 0;
    case FieldType::Short:
      return size == 2 ? 2 : 0;
    case FieldType::Date:
    case FieldType::Long:
    case FieldType::Time:
    case FieldType::AutoInc:
      return size == 4 ? 4 : 0;
    case FieldType::Money:
    case FieldType::Number:
    case FieldType::Timestamp:
      return size == 8 ? 8 : 0;
    case FieldType::Logical:
      return size == 1 ? 1 : 0;
    case FieldType::BCD:
      return size >= 0 && size <= 32 ? 17 : 0;
    case FieldType::Memo:
      return size >= 11 && size <= 250 ? size : 0;
    case FieldType::Blob:
    case FieldType::FmtMemo:
    case FieldType::OLE:
    case FieldType::Graphic:
      return size >= 10 && size <= 250 ? size : 0;
  }
  return 0;
}

// A blob is blank when its 4-byte length, which starts 6 bytes before the field's end, is zero,
// whatever its leader holds.
bool IsBlank(const FieldDef& f, const uint8_t* rec) {
  const uint8_t* p = rec + f.Offset;
  if (f.Type == FieldType::BCD) return p[0] == 0;
  if (IsBlobType(f.Type)) return AllZero(p + f.Length - 6, 4);  // blob length 0
  return AllZero(p, f.Length);
}

std::optional<int32_t> GetInt(const FieldDef& f, const uint8_t* rec) {
  const uint8_t* p = rec + f.Offset;
  if (f.Length == 2) {
    uint32_t v = LoadBE(p, 2);
    if (v == 0) return std::nullopt;
    // Flipping the top bit undoes SetInt: stored 80 05 reads as 5 and 7F FF as -1.
    return static_cast<int16_t>(static_cast<uint16_t>(v ^ 0x8000u));
  }
  uint32_t v = LoadBE(p, 4);
  if (v == 0) return std::nullopt;
  return static_cast<int32_t>(v ^ 0x80000000u);
}

std::optional<double> GetDouble(const FieldDef& f, const uint8_t* rec) {
  const uint8_t* p = rec + f.Offset;
  uint64_t v = (static_cast<uint64_t>(LoadBE(p, 4)) << 32) | LoadBE(p + 4, 4);
  if (v == 0) return std::nullopt;
  // A set top bit means a non-negative value that only had that bit added; otherwise every bit was
  // inverted. For example 1.0 (3FF0...) is stored as BFF0... and -1.0 as 400F...FF, so -1.0 sorts
  // first.
  if (v & 0x8000000000000000ull)
    v &= ~0x8000000000000000ull;
  else
    v = ~v;
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

std::optional<bool> GetLogical(const FieldDef& f, const uint8_t* rec) {
  uint8_t b = rec[f.Offset];
  // Any nonzero byte other than 0x80 reads as true, not only the 0x81 that SetLogical writes.
  if (b == 0) return std::nullopt;
  return b != 0x80;
}

std::optional<std::string> GetBCD(const FieldDef& f, const uint8_t* rec) {
  const uint8_t* p = rec + f.Offset;
  if (p[0] == 0) return std::nullopt;
  // A negative value also has its digit bytes inverted, which is undone per byte below. The
  // header's low bits are ignored: the decimal count comes from Size.
  const bool negative = (p[0] & 0x80) == 0;
  int decimals = f.Size;
  if (decimals > 32) decimals = 32;
  char nib[32];
  int n = 32;  // nibbles kept: up to the first that is not a digit
  for (int i = 0; i < 32; ++i) {
    uint8_t b = p[1 + i / 2];
    if (negative) b = static_cast<uint8_t>(~b);
    int v = (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
    if (v > 9) {
      n = i;
      break;
    }
    nib[i] = static_cast<char>('0' + v);
  }
  for (int i = n; i < 32; ++i) nib[i] = '0';  // digits past the noise are unknown
  // For Size 2 and digits of 27 zeros, then 123, then 45: intDigits is 30, the leading zeros are
  // skipped while one integer digit is always kept, and the result is "123.45". A nibble above 9
  // cuts the fraction off at that point.
  const int intDigits = 32 - decimals;
  int lead = 0;
  while (lead < intDigits - 1 && nib[lead] == '0') ++lead;
  std::string ip(nib + lead, nib + intDigits);
  std::string fp(nib + intDigits, nib + std::max(intDigits, n));
  bool zero = ip == "0" && fp.find_first_not_of('0') == std::string::npos;
  std::string out;
  if (negative && !zero) out += '-';
  out += ip;
  if (!fp.empty()) out += '.' + fp;
  return out;
}

std::string_view GetAlphaRaw(const FieldDef& f, const uint8_t* rec) {
  const char* p = reinterpret_cast<const char*>(rec + f.Offset);
  const void* z = std::memchr(p, 0, f.Length);
  return std::string_view(p, z ? static_cast<const char*>(z) - p : f.Length);
}

BlobRef GetBlobRef(const FieldDef& f, const uint8_t* rec) {
  const uint8_t* p = rec + f.Offset;
  // The last 10 bytes are little-endian: a word whose low byte is the slot and whose other bits
  // are the offset, then a 4-byte length and a 2-byte mod number.
  const uint8_t* d = p + f.Length - 10;
  BlobRef r;
  uint32_t ptr = d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<uint32_t>(d[3]) << 24);
  r.Offset = ptr & 0xFFFFFF00u;
  r.Slot = static_cast<uint8_t>(ptr & 0xFF);
  r.Length = d[4] | (d[5] << 8) | (d[6] << 16) | (static_cast<uint32_t>(d[7]) << 24);
  r.ModNumber = static_cast<uint16_t>(d[8] | (d[9] << 8));
  r.Leader = std::string_view(reinterpret_cast<const char*>(p), f.Length - 10);
  return r;
}

void SetBlank(const FieldDef& f, uint8_t* rec) {
  std::memset(rec + f.Offset, 0, f.Length);
}

void SetInt(const FieldDef& f, uint8_t* rec, int32_t v) {
  uint8_t* p = rec + f.Offset;
  if (f.Length == 2)
    StoreBE(p, 2, static_cast<uint16_t>(v) ^ 0x8000u);
  else
    StoreBE(p, 4, static_cast<uint32_t>(v) ^ 0x80000000u);
}

void SetDouble(const FieldDef& f, uint8_t* rec, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  if (v & 0x8000000000000000ull)
    v = ~v;
  else
    v |= 0x8000000000000000ull;
  uint8_t* p = rec + f.Offset;
  StoreBE(p, 4, static_cast<uint32_t>(v >> 32));
  StoreBE(p + 4, 4, static_cast<uint32_t>(v));
}

void SetLogical(const FieldDef& f, uint8_t* rec, bool v) {
  rec[f.Offset] = v ? 0x81 : 0x80;
}

bool SetBCD(const FieldDef& f, uint8_t* rec, std::string_view t) {
  const int decimals = f.Size;
  bool negative = false;
  size_t i = 0;
  // Only digits and at most one dot may follow the sign; any other character, or no digit at all,
  // returns false with rec untouched.
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  std::string ip, fp;
  bool dot = false, any = false;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c == '.' && !dot) {
      dot = true;
    } else if (c >= '0' && c <= '9') {
      any = true;
      (dot ? fp : ip) += c;
    } else {
      return false;
    }
  }
  if (!any) return false;
  ip.erase(0, ip.find_first_not_of('0') == std::string::npos ? ip.size() : ip.find_first_not_of('0'));
  // Extra fraction digits are dropped only when they are zeros, and nothing is rounded, so "1.25"
  // with Size 1 is refused.
  while (static_cast<int>(fp.size()) > decimals) {
    if (fp.back() != '0') return false;
    fp.pop_back();
  }
  fp.append(decimals - fp.size(), '0');
  if (static_cast<int>(ip.size()) > 32 - decimals) return false;
  // For "-1.5" with Size 2 this gives 29 zeros, then "1", then "50"; the header becomes 0x42, and
  // the digit bytes are inverted.
  std::string digits = std::string(32 - decimals - ip.size(), '0') + ip + fp;
  if (digits.find_first_not_of('0') == std::string::npos) negative = false;
  uint8_t* p = rec + f.Offset;
  p[0] = static_cast<uint8_t>((negative ? 0x40 : 0xC0) | decimals);
  for (int k = 0; k < 16; ++k) {
    uint8_t b = static_cast<uint8_t>(((digits[2 * k] - '0') << 4) | (digits[2 * k + 1] - '0'));
    p[1 + k] = negative ? static_cast<uint8_t>(~b) : b;
  }
  return true;
}

bool SetAlphaRaw(const FieldDef& f, uint8_t* rec, std::string_view bytes) {
  // A shorter value is NUL-padded; one exactly Length bytes long has no terminator, which
  // GetAlphaRaw handles.
  if (static_cast<int>(bytes.size()) > f.Length) return false;
  uint8_t* p = rec + f.Offset;
  std::memset(p, 0, f.Length);
  std::memcpy(p, bytes.data(), bytes.size());
  return true;
}

bool SetMemoInline(const FieldDef& f, uint8_t* rec, std::string_view bytes) {
  // Clearing the field first leaves the offset, slot and mod number at zero, so only the length
  // marks the inline data.
  if (static_cast<int>(bytes.size()) > f.Length - 10) return false;
  SetBlank(f, rec);
  uint8_t* p = rec + f.Offset;
  std::memcpy(p, bytes.data(), bytes.size());
  const uint32_t n = static_cast<uint32_t>(bytes.size());
  uint8_t* len = p + f.Length - 6;  // after the blob's offset, little-endian
  for (int i = 0; i < 4; ++i) len[i] = static_cast<uint8_t>(n >> (8 * i));
  return true;
}

bool SetBytes(const FieldDef& f, uint8_t* rec, std::string_view bytes) {
  return SetAlphaRaw(f, rec, bytes);
}

bool DayToCivil(int32_t day, int* y, int* m, int* d) {
  if (day < 1 || day > 3652059) return false;  // 0001-01-01 .. 9999-12-31
  int64_t yy;
  unsigned mm, dd;
  // The constant shifts the engine's day count onto the count that base's calendar functions take.
  // CivilToDay adds it back, so the two functions are inverse within the range.
  base::CivilFromDays(static_cast<int64_t>(day) - 719163, yy, mm, dd);
  *y = static_cast<int>(yy);
  *m = static_cast<int>(mm);
  *d = static_cast<int>(dd);
  return true;
}

std::optional<int32_t> CivilToDay(int y, int m, int d) {
  // A day past the month's length in that year, such as 29 February in a non-leap year, is
  // rejected.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return std::nullopt;
  if (d > base::DaysInMonth(y, m)) return std::nullopt;
  return static_cast<int32_t>(base::DaysFromCivil(y, m, d) + 719163);
}

}  // namespace paradox
