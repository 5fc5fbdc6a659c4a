/*
 * Works out, from a record's bytes before and after, which bytes differ, whether the primary key
 * changes, which maintained secondary indexes must follow and whether a blob field differs.
 */
#include "platform/db/paradox/pxplan.h"

#include <algorithm>
#include <cstring>

#include "platform/db/paradox/pxkeyorder.h"

namespace paradox::detail {

std::vector<size_t> MaintainedIndexes(const std::vector<IndexDesc>& indexes) {
  std::vector<size_t> out;
  for (size_t i = 0; i < indexes.size(); ++i)
    if (!indexes[i].Primary && indexes[i].Maintained) out.push_back(i);
  return out;
}

RecordChange PlanRecordChange(const TableInfo& t, const std::vector<IndexDesc>& indexes, const uint8_t* before,
                              const uint8_t* after) {
  RecordChange c;
  // The differing span is narrowed from both ends; only fields that overlap it are compared.
  const int rs = t.RecordSize;
  while (c.first < rs && before[c.first] == after[c.first]) ++c.first;
  if (c.first == rs) return c;
  c.changed = true;
  c.last = rs - 1;
  while (c.last > c.first && before[c.last] == after[c.last]) --c.last;
  std::vector<bool> differs(t.Fields.size(), false);
  for (size_t i = 0; i < t.Fields.size(); ++i) {
    const FieldDef& f = t.Fields[i];
    if (f.Offset > c.last || f.Offset + f.Length <= c.first) continue;
    if (std::memcmp(before + f.Offset, after + f.Offset, f.Length) == 0) continue;
    differs[i] = true;
    if (IsBlobType(f.Type) && c.blob.empty()) c.blob = f.Name;
    // The first KeyFields fields are the primary key; when one differs, every maintained index is
    // listed below, since their records hold the key.
    if (static_cast<int>(i) < t.KeyFields) c.keyChanged = true;
  }
  for (size_t i : MaintainedIndexes(indexes)) {
    const auto& fields = indexes[i].Fields;
    if (c.keyChanged || std::any_of(fields.begin(), fields.end(), [&](int k) { return differs[k]; }))
      c.indexes.push_back(i);
  }
  return c;
}

bool OrdersByBytes(const TableInfo& t, const IndexDesc& d) { return ByteOrderSort(t) && !d.CaseInsensitive; }

}  // namespace paradox::detail
