#pragma once
// The table tool's notation of tables and values: records and headers as
// JSON, tables made from a JSON spec, and the scan counts.
#include <cstdint>
#include <string>

#include "platform/db/paradox/pxtable.h"
#include "tools/pxtool/json.h"

namespace pxtool {

// One record as a JSON object, field name to value.
std::string RecordJson(const paradox::Table& t, const uint8_t* rec);
// The header facts as one JSON object (a spec `make` takes back).
std::string InfoJson(const paradox::TableInfo& info, const std::vector<paradox::IndexDesc>& indexes);
// Creates table OUT from SPEC (fields, key_fields, version, code_page,
// block_size, sort_order, records). Raises paradox::EngineError or
// std::runtime_error.
void MakeTable(const Json& spec, const std::string& out);

struct ScanCounts {
  uint64_t records = 0, day0Dates = 0, blankDates = 0, emptyAlpha = 0;
};
// Reads every value of every record.
ScanCounts Scan(paradox::Table& t);
std::string ScanJson(const ScanCounts& c);

}  // namespace pxtool
