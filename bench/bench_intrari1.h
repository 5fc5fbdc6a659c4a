#pragma once
// The layout of INTRARI1 (goods received, one row per document line), which
// the engine and repair benchmarks fill with rows of their own.
#include <vector>

#include "platform/db/paradox/pxtable.h"

inline const std::vector<paradox::FieldSpec>& Intrari1Fields() {
  static const std::vector<paradox::FieldSpec> fields = {
      {"NrInreg", 'I', 0}, {"NrLinie", 'I', 0}, {"TipLinie", 'A', 3}, {"CodArt", 'A', 10},
      {"NrCertif", 'A', 1}, {"Cant", 'N', 0},   {"Pret", 'N', 0},     {"Valoare", '$', 0},
      {"TG", 'D', 0},      {"DataDoc", 'D', 0}, {"Obs", 'A', 19}};  // 73 bytes a record
  return fields;
}
