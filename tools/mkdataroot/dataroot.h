#pragma once
// Sample data roots for the converter: firm directories with LunaIni.DB and
// month directories holding the tables the conversion repairs, filled with
// values that need repairs (stored day-0 dates, empty certificate signs on
// goods lines) among values that must stay as they are.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/paradox/pxsecondary.h"
#include "platform/db/paradox/pxtable.h"

namespace dataroot {

// The tables of a month directory, each once, in the order the converter
// first visits them.
const std::vector<std::string>& MonthTables();

// Field layout of a table of a month directory, or of "LunaIni".
// Raises std::invalid_argument for any other name.
std::vector<paradox::FieldSpec> TableFields(const std::string& table);
// Number of leading key fields of that table (0 for an unkeyed table).
int TableKeyFields(const std::string& table);

// One stored value.
struct Cell {
  enum Kind { Blank, Int, Real, Text, Day, Memo } kind = Blank;
  int64_t i = 0;    // Int; Day: the stored day number (0 is the "day 0" the converter clears)
  double d = 0;     // Real
  std::string s;    // Text (UTF-8); Memo: the blob's bytes
};
inline Cell BlankCell() { return {}; }
inline Cell IntCell(int64_t v) { return {Cell::Int, v, 0, {}}; }
inline Cell RealCell(double v) { return {Cell::Real, 0, v, {}}; }
inline Cell TextCell(std::string v) { return {Cell::Text, 0, 0, std::move(v)}; }
inline Cell DayCell(int64_t day) { return {Cell::Day, day, 0, {}}; }
inline Cell MemoCell(std::string bytes) { return {Cell::Memo, 0, 0, std::move(bytes)}; }
// A calendar date as a stored day number.
Cell DateCell(int y, int m, int d);

// A record given by field name; fields not named are blank, except the key
// fields, which default to values that keep the records in key order.
using Row = std::vector<std::pair<std::string, Cell>>;

// Writes the table file DIR/TABLE.DB (and its primary index) from ROWS.
// FIELDS overrides the table's usual layout when not empty, KEYFIELDS its
// number of key fields when not negative; the rows must then come in key order.
void WriteTable(const std::string& dir, const std::string& table, const std::vector<Row>& rows,
                const std::vector<paradox::FieldSpec>& fields = {}, int keyFields = -1);

// LunaIni.DB of a firm directory: one record holding year and month.
void WriteLunaIni(const std::string& firmDir, int year, int month);

struct Options {
  int Firms = 3;
  int Months = 6;
  int Records = 200;        // records per table
  int StartYear = 2003;     // first month directory
  int StartMonth = 1;
  uint32_t Seed = 1;
  bool Extras = true;       // directories and files that are neither firms nor months
  std::string HugeTable = "";  // one table of the first firm's first month made big
  uint32_t HugeRecords = 0;
  bool KeyedRepairs = false;  // the repaired fields in primary keys and maintained indexes (KeyedLayouts)
};

struct Summary {
  std::vector<std::string> FirmDirs;   // full paths, in creation order
  std::vector<std::string> MonthNames; // month directory names of every firm
  uint64_t Tables = 0;
  uint64_t Records = 0;
};

// A deterministic record of TABLE: the same table, index and seed give the same record.
Row GenerateRow(const std::string& table, uint32_t index, uint32_t seed, int year, int month);

// Tables laid out so that the repaired fields are in their primary keys or
// in maintained secondary indexes: an option of a data root (KeyedRepairs).
struct KeyedLayout {
  std::string Table;
  std::vector<paradox::FieldSpec> Fields;  // empty: the usual layout
  int KeyFields = 0;
  std::vector<paradox::SecondaryIndexSpec> Indexes;
};
const std::vector<KeyedLayout>& KeyedLayouts();
// The keyed layout of TABLE; nullptr when it keeps its usual one.
const KeyedLayout* FindKeyedLayout(const std::string& table);

// Creates the data root ROOT (which must not exist yet).
Summary MakeDataRoot(const std::string& root, const Options& options);

// Writes an engine alias configuration whose "DARVEL" points at ROOT, and
// "FirmaAlias" and "LunaAlias" at a firm directory and a month directory of it
// (the root itself when it holds none).
void WriteAliasConfig(const std::string& configPath, const std::string& root);

}  // namespace dataroot
