// Record-id counters: each key (a table name or an id name) has one row in
// a counters table holding the last identifier given out for it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "data/stable.h"

// The default counters table, with a map from database names to further
// counters tables. The arrays are used from index 1 (index 0 is unused).
class TCounterTable : public TTable {
  DC_CLASS(TCounterTable, TTable)

 public:
  explicit TCounterTable(TObject* Owner = nullptr);

  std::vector<TTable*> Tables;               // further counters tables, from 1
  std::vector<std::string> DatabaseNames;    // upper-cased names, positions 1 .. Count - 1
  std::vector<int32_t> TableNumbers;         // 0: this table; k: Tables[k]
  int32_t Count = 1;                         // one more than the positions in use
};

// The counters object; nil unless the code that owns it creates and opens it.
extern TCounterTable* Counters;

// The next identifier for Key (".DB" dropped, upper-cased) in the counters
// table that DatabaseName maps to; 10 for a key without a row, which is
// created. Retries while another user holds the row, showing the wait
// window meanwhile; takes over a row another user created at the same time.
int32_t NextId(TCounterTable* Obj, const std::string& Key, const std::string& DatabaseName);
// The row's value raised by one (at least 10) and stored; 0 when Key has no row.
int32_t IncrementCounter(TTable* T, const std::string& Key);

void SysdbStartup();
void SysdbShutdown();
