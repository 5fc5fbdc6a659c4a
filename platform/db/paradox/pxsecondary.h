#pragma once
// Secondary indexes (.Xnn/.Ynn, .XGn/.YGn): creating them, and writing a
// maintained index anew from its table after the table changed.
//
// An .X file is a table of index records (the indexed values, the row's
// primary key, the data block that holds the row) in key order; its .Y file
// is a tree over the .X blocks laid out like a .PX. A rewrite puts the new
// files beside the old ones and renames them over. While the files of a
// table are being changed, a marker file beside the table says so
// (pxmarker.h); an open that finds it finishes the change.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/paradox/pxkeyorder.h"
#include "platform/db/paradox/pxtable.h"

namespace paradox {

struct SecondaryIndexSpec {
  std::vector<std::string> Fields;  // table field names, in key order
  std::string Name;                 // "" : a single-field index .Xnn; else a named index .XGn
  bool Maintained = true;
};

// Creates a secondary index of the table PATH (closed, keyed) from its
// records. Returns the path of the new .X or .XG file.
std::string CreateSecondaryIndex(const std::string& path, const SecondaryIndexSpec& spec);

namespace detail {

// The .Y/.YG file of the .X/.XG file XPATH (same letter case).
std::string TreePathOf(const std::string& xPath);

// Test hook: called at named points of an index rewrite.
using CrashHook = void (*)(const char* point);
void SetCrashHook(CrashHook hook);
void CrashPoint(const char* point);

// One row of the table as the indexes see it.
struct IndexRow {
  const uint8_t* rec = nullptr;
  uint16_t block = 0;
};

// Every record of T in table order (bytes in STORE), with the block that
// holds it and, when WHERE is given, its position.
void ScanRows(Table& t, std::vector<uint8_t>* store, std::vector<IndexRow>* rows,
              std::vector<RecordPos>* where = nullptr);

// A maintained secondary index ready to be written anew: its headers as
// found, checked against the table.
struct SecondaryPlan {
  IndexDesc desc;
  std::string xPath, yPath;
  std::vector<uint8_t> xHeader, yHeader;  // yHeader empty when the .Y is missing
  TableInfo xInfo;                        // layout of an index record
  KeyLayout key;                          // its key: indexed fields, then the primary key
  int yBlockSize = 0;
};

// Raises kNotSupported for indexes the engine cannot keep (descending ones,
// those of unkeyed tables) and kIndexCorrupt for files that do not fit.
SecondaryPlan PlanSecondary(const TableInfo& table, const IndexDesc& d);

// The index records of ROWS in key order. Unless the index orders as bytes,
// two neighbours that could order otherwise under its collation make it
// raise kNotSupported (naming table, index and field), or, with UNCERTAIN,
// return nothing and say why there.
std::vector<uint8_t> IndexRecords(const SecondaryPlan& p, const TableInfo& table,
                                  const std::vector<IndexRow>& rows, const std::string& tablePath,
                                  std::string* uncertain = nullptr);

// Writes the .X and .Y of P holding RECS (from IndexRecords) beside the old
// files, then renames them over.
void WriteSecondary(const SecondaryPlan& p, const std::vector<uint8_t>& recs);

// A maintained secondary index changed in place, a record at a time: its .X
// is a chain file in key order (the indexed fields, then the primary key)
// and its .Y the tree over it (pxchain.h).
class SecondaryEditor {
 public:
  SecondaryEditor(const SecondaryPlan& plan, const TableInfo& table);
  ~SecondaryEditor();
  SecondaryEditor(const SecondaryEditor&) = delete;
  SecondaryEditor& operator=(const SecondaryEditor&) = delete;

  const SecondaryPlan& Plan() const { return p_; }
  // The index record of the table's row ROW, held in data block BLOCK.
  std::vector<uint8_t> RecordOf(const uint8_t* row, uint16_t block) const;
  // Raises kNotSupported, naming the table, the index and the field, when
  // XREC's order against its neighbours to be (SKIP, the record it replaces,
  // aside) is not certain under the table's sort order.
  void CheckPlace(const uint8_t* xrec, const uint8_t* skip, const std::string& tablePath);
  // The changes below are made with the table's change, its writes captured
  // (pxwriteset.h); a missing or stale .Y is written anew with them.
  void Put(const uint8_t* xrec);
  // The record with OLDREC's key out, NEWREC in. False when the index
  // lacks OLDREC's row (it is behind its table): nothing changed.
  bool Replace(const uint8_t* oldRec, const uint8_t* newRec);
  // The record with XREC's key gets XREC's block number. False when the
  // index lacks that row: nothing changed.
  bool Hint(const uint8_t* xrec);

 private:
  void RebuildTree();
  SecondaryPlan p_;
  TableInfo table_;
  int xfd_ = -1, yfd_ = -1;
  uint8_t head_[0x58] = {};
  std::unique_ptr<class IndexTree> tree_;
  std::unique_ptr<struct ChainFile> chain_;
};

}  // namespace detail
}  // namespace paradox
