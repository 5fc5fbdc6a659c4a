#pragma once
// Column model of the suite's list grids: a TMListColumn is a TMColumn with
// a total flag, a thousands separator and decimals (the display format of a
// numeric field), a width in characters and the line styles of its cells;
// its title carries four more head rows.
#include <cstdint>
#include <memory>
#include <string>

#include "kit/colgrid.h"

class TMListColumn;

// Bit n of ListAssignedValues.
enum TMListColumnValue { lvHasTotal, lvHasSeparator, lvDecimalPlaces, lvCharWidth };
using TMListColumnValues = TSet<TMListColumnValue>;

// One head row: a title with its own lines (0 none, 1 single, 2 double).
class TMListColumnTitle : public TMColumnTitle {
  DC_CLASS(TMListColumnTitle, TMColumnTitle)

 public:
  explicit TMListColumnTitle(TMColumn* Column);

  uint8_t RightLine() const { return right_line_; }
  uint8_t BottomLine() const { return bottom_line_; }
  int32_t LineParam1() const { return line_param1_; }
  int32_t LineParam2() const { return line_param2_; }
  // Lines above 2 are stored as 0; the column keeps its width and notifies one.
  void SetLines(uint8_t ARightLine, uint8_t ABottomLine, int32_t ALineParam1, int32_t ALineParam2);

  void Assign(TPersistent* Source) override;

 private:
  uint8_t right_line_ = 0;
  uint8_t bottom_line_ = 0;
  int32_t line_param1_ = 0;
  int32_t line_param2_ = 0;
};

// The column's title: head row 0 itself, rows 1 to 4 owned.
class TMListColumnTitles : public TMListColumnTitle {
  DC_CLASS(TMListColumnTitles, TMListColumnTitle)

 public:
  static constexpr int kRows = 5;
  explicit TMListColumnTitles(TMColumn* Column);
  ~TMListColumnTitles() override;

  // Index 0 to 4; 0 is this object.
  TMListColumnTitle* Row(int Index);
  void SetRow(int Index, TMListColumnTitle* Source);

  void Assign(TPersistent* Source) override;

 private:
  std::unique_ptr<TMListColumnTitle> rows_[kRows - 1];
};

class TMListColumn : public TMColumn {
  DC_CLASS(TMListColumn, TMColumn)

 public:
  explicit TMListColumn(TCollection* Collection);

  uint8_t RightLine() const { return right_line_; }
  uint8_t BottomLine() const { return bottom_line_; }
  int32_t LineParam1() const { return line_param1_; }
  int32_t LineParam2() const { return line_param2_; }
  // Stores the lines as given, keeps the width; notifies one, then all.
  void SetLines(uint8_t ARightLine, uint8_t ABottomLine, int32_t ALineParam1, int32_t ALineParam2);

  TMListColumnTitles* Titles() const { return static_cast<TMListColumnTitles*>(Title()); }

  bool HasTotal() const;
  void SetHasTotal(bool Value);
  bool HasSeparator() const;
  void SetHasSeparator(bool Value);
  uint8_t DecimalPlaces() const;
  void SetDecimalPlaces(uint8_t Value);
  int RealWidth() const { return Width(); }
  void SetRealWidth(int Value) { SetWidth(Value); }
  uint8_t CharWidth() const;
  void SetCharWidth(uint8_t Value);
  TMListColumnValues ListAssignedValues() const { return list_assigned_; }

  bool DefaultHasTotal() const { return false; }
  bool DefaultHasSeparator() const { return false; }
  uint8_t DefaultDecimalPlaces() const { return 0; }
  uint8_t DefaultCharWidth() const;
  // Writes the display format made of the stored separator flag and
  // decimals into the bound numeric field.
  void BuildDisplayFormat();
  bool IsNumericField() const;

  void Assign(TPersistent* Source) override;

 protected:
  TMColumnTitle* CreateTitle() override;

 private:
  static void Publish(TClassBuilder<TMListColumn>& c);
  static TMColumnTitle* MakeTitles(TMColumn* Column);
  uint8_t right_line_ = 0;
  uint8_t bottom_line_ = 0;
  int32_t line_param1_ = 0;
  int32_t line_param2_ = 0;
  bool has_total_ = false;
  bool has_separator_ = false;
  uint8_t decimal_places_ = 0;
  uint8_t char_width_ = 0;
  TMListColumnValues list_assigned_;
};

// Unit start-up: registers TMListColumn for form streaming.
void LgridStartup();
