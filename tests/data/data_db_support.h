// Helpers of the data-layer tests that need the engine: an alias
// configuration of the test's own and small Paradox tables made through
// the engine's own table creation.
#pragma once
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "data/stable.h"
#include "tests/data/data_support.h"

namespace datatest {

// Points the session at a configuration file written from Text (or at a
// file that does not exist, for an empty Text with Exists false).
inline void UseConfig(const TempDir& Dir, const std::string& Text, bool Exists = true) {
  const std::string File = Dir / "dbengine.ini";
  if (Exists) WriteFile(File, Text);
  setenv("DBENGINE_CONFIG", File.c_str(), 1);
  Session->Close();
}

// Creates Dir/Name.DB keyed on an integer field "Id", with an alpha field
// "Nume", holding the given rows in key order.
inline void MakeTable(const std::string& Dir, const std::string& Name,
                      const std::vector<std::pair<int, std::string>>& Rows) {
  TTable T;
  T.SetDatabaseName(Dir);
  T.SetTableName(Name);
  T.FieldDefs()->Add("Id", ftInteger, 0, true);
  T.FieldDefs()->Add("Nume", ftString, 20);
  T.IndexDefs()->Add("", "Id", TIndexOptions{ixPrimary, ixUnique});
  T.CreateTable();
  T.Open();
  for (const auto& [Id, Nume] : Rows) {
    T.Append();
    T.FieldByName("Id")->SetAsInteger(Id);
    T.FieldByName("Nume")->SetAsString(Nume);
    T.Post();
  }
  T.Close();
}

// A counters table Dir/Name.DB: the key (A20, primary index) and the last
// identifier given out under it.
inline void MakeCounters(const std::string& Dir, const std::string& Name,
                         const std::vector<std::pair<std::string, int>>& Rows) {
  TTable T;
  T.SetDatabaseName(Dir);
  T.SetTableName(Name);
  T.FieldDefs()->Add("Cheie", ftString, 20, true);
  T.FieldDefs()->Add("Ultim", ftInteger);
  T.IndexDefs()->Add("", "Cheie", TIndexOptions{ixPrimary, ixUnique});
  T.CreateTable();
  T.Open();
  for (const auto& [Key, Value] : Rows) {
    T.Append();
    T.Fields(0)->SetAsString(Key);
    T.Fields(1)->SetAsInteger(Value);
    T.Post();
  }
  T.Close();
}

}  // namespace datatest
