#pragma once
// What a change of one record touches, decided once from the record as it
// was and as it is to be, before anything is written: which bytes differ,
// whether the key changes (the record moves), which maintained secondary
// indexes must follow, whether a blob changes (refused). The per-edit path,
// a walk alone's posts and the upkeep that waits for the walk's end all go
// by it. Internal to the engine.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/paradox/pxtable.h"

namespace paradox::detail {

struct RecordChange {
  bool changed = false;     // some byte differs
  int first = 0, last = -1; // the bytes that differ lie in first..last
  bool keyChanged = false;  // a primary-key field differs: the record moves
  std::string blob;         // the name of a blob field that differs ("" none)
  // The maintained secondary indexes whose record of the row changes (a
  // field they cover differs, or the primary key, which their records hold):
  // positions in the table's index list.
  std::vector<size_t> indexes;
  // Nothing but the record's bytes changes: no key, no index, no blob.
  bool Plain() const { return !keyChanged && indexes.empty() && blob.empty(); }
};

// The change of a record of table T (its index list INDEXES) from BEFORE to AFTER.
RecordChange PlanRecordChange(const TableInfo& t, const std::vector<IndexDesc>& indexes, const uint8_t* before,
                              const uint8_t* after);
// An insert: every maintained secondary index takes a record.
std::vector<size_t> MaintainedIndexes(const std::vector<IndexDesc>& indexes);
// Whether index D orders its records as their bytes under table T's sort
// order: then a change can wait for a walk's end, where it is written anew.
bool OrdersByBytes(const TableInfo& t, const IndexDesc& d);

}  // namespace paradox::detail
