#pragma once
// Helpers of the column-model tests: an owner grid that counts its layout
// calls, a small open table whose fields columns can bind to, and a look
// into stored properties.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "kit/colgrid.h"
#include "platform/db/dbtables.h"
#include "platform/db/paradox/pxtable.h"
#include "platform/rtl/layout.h"
#include "tests/common/tempdir.h"

namespace colstest {

class CountingGrid : public TMCustomDBGrid {
 public:
  explicit CountingGrid(TClass ColumnClass = TMColumn::StaticClass()) : TMCustomDBGrid(nullptr, ColumnClass) {}
  int InternalLayoutCalls = 0;
  bool FailLayout = false;
  void Loading(bool On) { SetComponentState(csLoading, On); }

 protected:
  void InternalLayout() override {
    ++InternalLayoutCalls;
    if (FailLayout) throw Exception("layout failed");
    TMCustomDBGrid::InternalLayout();
  }
};

using dctest::TempDir;

// Table T with Nume (alpha 30), Suma (number) and Cod (long integer), one record, open.
class OpenTable {
 public:
  OpenTable() {
    paradox::CreateOptions o;
    o.Overwrite = true;
    paradox::TableBuilder b(dir_.Path() + "/T.DB", {{"Nume", 'A', 30}, {"Suma", 'N', 0}, {"Cod", 'I', 0}}, o);
    std::vector<uint8_t> rec = b.NewRecord();
    b.Add(rec.data());
    b.Finish();
    table_ = std::make_unique<TTable>();
    table_->SetDatabaseName(dir_.Path());
    table_->SetTableName("T");
    table_->Open();
  }
  TTable* Table() const { return table_.get(); }

 private:
  TempDir dir_;
  std::unique_ptr<TTable> table_;
};

// Whether the stored properties hold one of this name.
inline bool Has(const std::vector<TLayoutProperty>& props, const std::string& name) {
  for (const auto& p : props)
    if (p.Name == name) return true;
  return false;
}

}  // namespace colstest
