/*
 * Orders keys by comparing their stored field bytes field after field, a Number or Money -0 taken
 * as 0, and tells when that byte order may not match a table's sort order. A KeyLayout packs
 * chosen fields from offset 0, while ComparePrimaryKeys reads the key fields in place in a record.
 * For tables not in byte order, OrderCertain, UncertainOrder and CheckOrderCertain look at the
 * first differing field only.
 */
#include "platform/db/paradox/pxkeyorder.h"

#include <strings.h>

#include <cstring>

namespace paradox::detail {

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

// Compares two alpha values (zero padded to LEN) with each ASCII letter
// folded to upper case (UPPER) or to lower case.
int FoldedCompare(const uint8_t* a, const uint8_t* b, int len, bool upper) {
  for (int i = 0; i < len; ++i) {
    int x = a[i], y = b[i];
    if (upper) {
      if (x >= 'a' && x <= 'z') x -= 32;
      if (y >= 'a' && y <= 'z') y -= 32;
    } else {
      if (x >= 'A' && x <= 'Z') x += 32;
      if (y >= 'A' && y <= 'Z') y += 32;
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool Ascii(const uint8_t* p, int len) {
  for (int i = 0; i < len; ++i)
    if (p[i] >= 0x80) return false;
  return true;
}

// A Number or Money value stored as -0, which is the value 0.
bool MinusZero(const FieldDef& f, const uint8_t* p) {
  static const uint8_t kMinusZero[8] = {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return (f.Type == FieldType::Number || f.Type == FieldType::Money) && f.Length == 8 &&
         std::memcmp(p, kMinusZero, 8) == 0;
}

// Compares field F of keys A and B.
int CompareField(const FieldDef& f, const uint8_t* a, const uint8_t* b) {
  // Both -0 and 0 compare as this pattern, so they are equal.
  static const uint8_t kZero[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t* x = a + f.Offset;
  const uint8_t* y = b + f.Offset;
  if (MinusZero(f, x)) x = kZero;
  if (MinusZero(f, y)) y = kZero;
  return std::memcmp(x, y, f.Length);
}

template <typename Fields>
int CompareFields(const Fields& fields, size_t count, const uint8_t* a, const uint8_t* b) {
  for (size_t i = 0; i < count; ++i)
    if (const int c = CompareField(fields[i], a, b)) return c;
  return 0;
}

// The first field of L in which A and B differ; -1 when none.
int FirstDifference(const KeyLayout& l, const uint8_t* a, const uint8_t* b) {
  for (size_t i = 0; i < l.fields.size(); ++i)
    if (CompareField(l.fields[i], a, b) != 0) return static_cast<int>(i);
  return -1;
}

// Alpha values are certain only when plain ASCII and ordered alike bytewise and with letters
// folded either way: "ab" and "ac" are, but "a" and "B" are not, 'a' being above 'B' as bytes and
// below it folded to upper case.
bool FieldOrderCertain(const FieldDef& f, const uint8_t* a, const uint8_t* b) {
  if (f.Type != FieldType::Alpha) return true;
  const uint8_t* x = a + f.Offset;
  const uint8_t* y = b + f.Offset;
  if (!Ascii(x, f.Length) || !Ascii(y, f.Length)) return false;
  const int bytes = Sign(std::memcmp(x, y, f.Length));
  return FoldedCompare(x, y, f.Length, true) == bytes && FoldedCompare(x, y, f.Length, false) == bytes;
}

}  // namespace

// Copies the fields in the order given and packs their offsets from 0; a field number out of range
// throws from at().
KeyLayout FieldsLayout(const TableInfo& info, const std::vector<int>& fields) {
  KeyLayout l;
  for (int k : fields) {
    FieldDef f = info.Fields.at(k);
    f.Offset = l.length;
    l.length += f.Length;
    l.fields.push_back(std::move(f));
  }
  return l;
}

KeyLayout PrimaryKeyLayout(const TableInfo& info) {
  std::vector<int> keys;
  for (int i = 0; i < info.KeyFields; ++i) keys.push_back(i);
  return FieldsLayout(info, keys);
}

int CompareKeys(const KeyLayout& l, const uint8_t* a, const uint8_t* b) {
  return CompareFields(l.fields, l.fields.size(), a, b);
}

int ComparePrimaryKeys(const TableInfo& info, const uint8_t* a, const uint8_t* b) {
  // The key fields lead the record: their offsets are the key's own.
  return CompareFields(info.Fields, static_cast<size_t>(info.KeyFields), a, b);
}

bool ByteOrderSort(const TableInfo& info) {
  // With no sort order name, only order 0 is byte order; a named one must be "ascii", in any case.
  if (info.SortOrderName.empty()) return info.SortOrder == 0;
  return strcasecmp(info.SortOrderName.c_str(), "ascii") == 0;
}

bool OrderCertain(const KeyLayout& l, const uint8_t* a, const uint8_t* b) {
  const int i = FirstDifference(l, a, b);
  return i < 0 || FieldOrderCertain(l.fields[i], a, b);
}

std::string UncertainOrder(const KeyLayout& l, const uint8_t* a, const uint8_t* b, const std::string& index) {
  const int i = FirstDifference(l, a, b);
  if (i < 0 || FieldOrderCertain(l.fields[i], a, b)) return "";
  return "the order of the values of field " + l.fields[i].Name + " in index " + index +
         " under its sort order is not known here";
}

void CheckOrderCertain(const KeyLayout& l, bool byteOrder, const uint8_t* a, const uint8_t* b,
                       const std::string& table, const std::string& index) {
  // In byte order the stored bytes are the order, so nothing is checked.
  if (byteOrder) return;
  const std::string why = UncertainOrder(l, a, b, index);
  if (!why.empty()) throw EngineError(code::kNotSupported, "Table " + table + ": " + why + "; nothing was written.");
}

}  // namespace paradox::detail
