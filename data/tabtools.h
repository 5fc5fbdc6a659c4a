// Opening and closing one table, and the receipt-kind table.
#pragma once
#include <cstdint>
#include <string>

#include "data/stable.h"

// An open TMTable without owner on TableName (no extension) in DatabaseName
// (a directory or a database name), on its first record. Every error of the
// open reaches the caller.
TMTable* OpenMTable(const std::string& TableName, const std::string& DatabaseName);
// Closes (a pending edit is discarded) and frees the table; none does nothing.
void CloseMTable(TMTable* Table);

struct TTipIntrare {
  int32_t Code;
  std::string Name;
};
// The kinds of goods-receipt documents, indexed 1 to 10 (entry 0 unused).
extern TTipIntrare ReceiptKinds[11];

// Shutdown step of the unit: releases the names of ReceiptKinds.
void TabtoolsShutdown();
