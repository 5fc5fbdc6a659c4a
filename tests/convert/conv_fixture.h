#pragma once
// Helpers of the conversion tests: a private temporary directory per test,
// snapshots of every file below a directory, and an independent reading of
// Paradox tables through pxlib.
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/paths.h"
#include "tests/common/process.h"
#include "tests/common/tempdir.h"

namespace convtest {

// The day a repaired date holds: 30 December 1899.
inline constexpr int64_t kRepairedDay = 693594;

using dctest::TempDir;

// Every regular file below Dir (relative path to contents).
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const std::string& dir);

// One changed byte range of a file.
struct Change {
  std::string File;
  uint64_t Offset;
  uint64_t Length;
};
// The byte ranges that differ between two snapshots; a file added, removed or
// resized is one change covering the whole file.
std::vector<Change> Compare(const Snapshot& before, const Snapshot& after);

// A value as pxlib reads it, blanks decided from the stored bytes.
struct PxValue {
  bool Blank = true;
  int64_t Int = 0;     // S, I, D (day number)
  double Real = 0;     // N, $
  std::string Text;    // A (in the table's code page, here ASCII)
};
struct PxField {
  std::string Name;
  char Type;  // pxlib's type code
  int Length;
  int Offset;
};
struct PxTable {
  std::vector<PxField> Fields;
  std::vector<std::vector<PxValue>> Records;
  std::vector<std::string> Raw;  // each record's bytes
  int FieldIndex(const std::string& name) const;
};
// Reads a whole table through pxlib (opened read-only). Fails the test on error.
PxTable ReadWithPxlib(const std::string& dbPath);

// Offset and length of field NAME in records of the table at dbPath.
std::pair<int, int> FieldSpan(const PxTable& t, const std::string& name);

// Every table (.DB) below ROOT read through pxlib, by its path relative to ROOT.
std::map<std::string, PxTable> ReadTablesWithPxlib(const std::string& root);

// The two repairs as a run must make them, written apart from the converter.
// A date is repaired when it holds day 0; it then holds kRepairedDay.
inline bool DateNeedsRepair(const PxValue& date) { return !date.Blank && date.Int == 0; }
// NrCertif is repaired when it is empty on a line whose TipLinie starts with
// G or T; it then holds the sign of Cant.
inline bool SignNeedsRepair(const PxValue& tipLinie, const PxValue& nrCertif) {
  const std::string& tip = tipLinie.Text;
  return !tip.empty() && (tip[0] == 'G' || tip[0] == 'T') && nrCertif.Text.empty();
}
// "-" for a negative Cant, "+" for any other (blank, zero or minus zero included).
inline std::string RepairedSign(const PxValue& cant) {
  return cant.Blank || !std::signbit(cant.Real) || cant.Real == 0 ? "+" : "-";
}

}  // namespace convtest

namespace convtest {

using dctest::BuildDir;
using dctest::Child;
using dctest::SourceDir;

// Runs a command to its end (at most timeoutMs) and returns its exit code
// (-1 on timeout); its standard output goes to *out when given, its
// standard error to this program's.
int RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               std::string* out = nullptr, int timeoutMs = 60000);

}  // namespace convtest
