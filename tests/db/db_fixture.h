#pragma once
// Helpers of the database-layer tests: a private temporary directory per
// test, tables made through the storage engine's builder, the alias
// configuration, and raw file bytes for byte-level comparisons.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/db/dbtables.h"
#include "platform/db/paradox/pxtable.h"
#include "tests/db/db_tempdir.h"

namespace dbtest {

inline void WriteText(const std::string& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

// Offsets in FILE (a .DB) where OLD and NEW differ.
inline std::vector<size_t> DiffOffsets(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<size_t> d;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) d.push_back(i);
  return d;
}

// Builds a table: FIELDS, KEYS leading key fields, and one call of FILL per
// record (given the builder's record buffer, the row number and the layout).
using RowFiller = std::function<void(paradox::TableBuilder& b, uint8_t* rec, int row)>;

inline void MakeTable(const std::string& path, const std::vector<paradox::FieldSpec>& fields, int keys, int rows,
                      const RowFiller& fill, int blockSize = 2048) {
  paradox::CreateOptions o;
  o.KeyFields = keys;
  o.BlockSize = blockSize;
  o.Overwrite = true;
  paradox::TableBuilder b(path, fields, o);
  for (int r = 0; r < rows; ++r) {
    std::vector<uint8_t> rec = b.NewRecord();
    fill(b, rec.data(), r);
    b.Add(rec.data());
  }
  b.Finish();
}

// Names table NAME of directory DIR in T (not opened).
inline void PointAt(TTable& t, const std::string& dir, const std::string& name) {
  t.SetDatabaseName(dir);
  t.SetTableName(name);
}

inline const paradox::FieldDef& Def(const paradox::TableBuilder& b, int i) { return b.Info().Fields[i]; }

// Points the alias configuration at FILE for the test (and closes the
// session, so the next connection reads it again).
class ConfigScope {
 public:
  explicit ConfigScope(const std::string& file) {
    Session->Close();
    setenv("DBENGINE_CONFIG", file.c_str(), 1);
  }
  // The same for a file engine.ini in DIR, written from TEXT first.
  ConfigScope(const TempDir& dir, const std::string& text) : ConfigScope(Written(dir.File("engine.ini"), text)) {}
  ~ConfigScope() {
    Session->Close();
    unsetenv("DBENGINE_CONFIG");
  }

 private:
  static std::string Written(const std::string& file, const std::string& text) {
    WriteText(file, text);
    return file;
  }
};

// The first entry's code of the engine error F raises; fails the test when
// F raises nothing or something else.
inline uint16_t EngineCode(const std::function<void()>& f, std::string* message = nullptr) {
  try {
    f();
  } catch (const EDBEngineError& e) {
    if (message) *message = e.Message;
    return e.Errors(0).ErrorCode();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not an engine error: " << e.what();
    return 0;
  }
  ADD_FAILURE() << "no error raised";
  return 0;
}

}  // namespace dbtest
