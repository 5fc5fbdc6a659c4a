#pragma once
// Order of index keys. Keys compare field by field as their stored bytes:
// numbers, dates and times are stored so that byte order is value order,
// except that a Number or Money -0 (7F FF FF FF FF FF FF FF) is the value
// 0 (80 00 00 00 00 00 00 00), the next stored value up; alpha values of
// tables with the "ascii" sort order compare as bytes too. Other sort
// orders, and indexes that ignore case, collate alpha values by their own
// rules (case, accents); where two values could order differently under
// such a rule than by bytes, the engine cannot place a key and says so.
// Internal to the engine.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/paradox/pxtable.h"

namespace paradox::detail {

// A key laid out as consecutive fields (a record's leading fields, or the
// fields of a secondary-index record).
struct KeyLayout {
  std::vector<FieldDef> fields;  // offsets relative to the key's start
  int length = 0;
};

// The first KEYFIELDS fields of INFO, or the given table fields in order.
KeyLayout PrimaryKeyLayout(const TableInfo& info);
KeyLayout FieldsLayout(const TableInfo& info, const std::vector<int>& fields);

// Compares keys A and B laid out by L: negative, 0 or positive.
int CompareKeys(const KeyLayout& l, const uint8_t* a, const uint8_t* b);
// The same for the primary keys of records A and B of a table INFO.
int ComparePrimaryKeys(const TableInfo& info, const uint8_t* a, const uint8_t* b);

// Orders keys of one layout by CompareKeys (for maps of keys).
struct KeyLess {
  KeyLayout layout;
  bool operator()(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
    return CompareKeys(layout, a.data(), b.data()) < 0;
  }
};

// Whether the table's sort order compares alpha values as bytes: the sort
// order's name where the header has one (4.x and later), else its id byte
// 0x29 (0 for "ascii").
bool ByteOrderSort(const TableInfo& info);

// Whether the order of keys A and B (laid out by L) is the same by bytes as
// under any case-insensitive collation of plain ASCII text: the first field
// in which they differ (as CompareKeys sees them) is not alpha, or both
// values are ASCII and compare alike by bytes and ignoring case (either way
// of folding), and not equal ignoring case. Equal keys are in a certain
// order.
bool OrderCertain(const KeyLayout& l, const uint8_t* a, const uint8_t* b);

// What is not known of the order of A and B (naming the field and INDEX);
// "" when it is certain.
std::string UncertainOrder(const KeyLayout& l, const uint8_t* a, const uint8_t* b, const std::string& index);
// Raises kNotSupported, naming the table, the index and the field, when the
// order of A and B is not certain (see OrderCertain). BYTEORDER: the table
// sorts as bytes, so every order is certain.
void CheckOrderCertain(const KeyLayout& l, bool byteOrder, const uint8_t* a, const uint8_t* b,
                       const std::string& table, const std::string& index);

}  // namespace paradox::detail
