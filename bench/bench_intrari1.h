#pragma once
// The layout of INTRARI1 (goods received, one row per document line), which
// the engine and repair benchmarks fill with rows of their own.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/paradox/pxtable.h"

inline const std::vector<paradox::FieldSpec>& Intrari1Fields() {
  static const std::vector<paradox::FieldSpec> fields = {
      {"NrInreg", 'I', 0}, {"NrLinie", 'I', 0}, {"TipLinie", 'A', 3}, {"CodArt", 'A', 10},
      {"NrCertif", 'A', 1}, {"Cant", 'N', 0},   {"Pret", 'N', 0},     {"Valoare", '$', 0},
      {"TG", 'D', 0},      {"DataDoc", 'D', 0}, {"Obs", 'A', 19}};  // 73 bytes a record
  return fields;
}

// Makes PATH (once: an existing file is kept) with N records keyed on
// (NrInreg, NrLinie), code page 1250. The columns both benchmarks fill alike
// are set here; ROW(i, fields, record) sets TipLinie, NrCertif, TG and Obs.
template <class Row>
std::string MakeIntrari1(const std::string& path, int n, Row row) {
  using namespace paradox;
  if (access(path.c_str(), F_OK) == 0) return path;
  CreateOptions o;
  o.KeyFields = 2;
  o.CodePage = 1250;
  TableBuilder b(path, Intrari1Fields(), o);
  const auto& f = b.Info().Fields;
  std::vector<uint8_t> rec = b.NewRecord();
  for (int i = 0; i < n; ++i) {
    std::fill(rec.begin(), rec.end(), 0);
    SetInt(f[0], rec.data(), i / 10 + 1);
    SetInt(f[1], rec.data(), i % 10 + 1);
    SetAlphaRaw(f[3], rec.data(), "ART" + std::to_string(i % 5000));
    SetDouble(f[5], rec.data(), (i % 7) - 3.0);
    SetDouble(f[6], rec.data(), 12.5 + i % 100);
    SetDouble(f[7], rec.data(), 100.0 + i % 1000);
    SetInt(f[9], rec.data(), 731000 + i % 365);
    row(i, f, rec.data());
    b.Add(rec.data());
  }
  b.Finish();
  return path;
}
