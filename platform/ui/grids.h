#pragma once
// The grid base class, reduced to what column models read of their grid:
// colours, fonts, canvas, column widths, fixed rows.
#include <vector>

#include "platform/rtl/classes.h"
#include "platform/ui/controls.h"

// "Grid index out of range".
class EInvalidGridOperation : public Exception {
 public:
  using Exception::Exception;
};

class TCustomGrid : public TCustomControl {
  DC_CLASS(TCustomGrid, TCustomControl)

 public:
  explicit TCustomGrid(TComponent* AOwner);

  int ColCount() const { return static_cast<int>(col_widths_.size()); }
  void SetColCount(int Value);
  int RowCount() const { return row_count_; }
  void SetRowCount(int Value);
  int FixedCols() const { return fixed_cols_; }
  void SetFixedCols(int Value);
  int FixedRows() const { return fixed_rows_; }
  void SetFixedRows(int Value);
  TColor FixedColor() const { return fixed_color_; }
  void SetFixedColor(TColor Value);
  int DefaultColWidth() const { return default_col_width_; }
  void SetDefaultColWidth(int Value);
  int DefaultRowHeight() const { return default_row_height_; }
  void SetDefaultRowHeight(int Value);
  // Raise EInvalidGridOperation "Grid index out of range" for an index
  // outside 0..ColCount-1.
  int ColWidths(int Index) const;
  void SetColWidths(int Index, int Value);
  // Repaints one column (given its grid column index).
  void InvalidateCol(int ACol);
  // The rectangle of a cell in client coordinates (empty when out of range).
  TRect CellRect(int ACol, int ARow) const;

 protected:
  void Paint() override;
  // Draws one cell; the base draws the fixed cells in FixedColor and the grid lines.
  virtual void DrawCell(int ACol, int ARow, const TRect& ARect);
  // Column width changed.
  virtual void ColWidthsChanged() { Invalidate(); }

 private:
  static void Publish(TClassBuilder<TCustomGrid>& c);
  std::vector<int> col_widths_;
  int row_count_ = 5;
  int fixed_cols_ = 1;
  int fixed_rows_ = 1;
  TColor fixed_color_ = clBtnFace;
  int default_col_width_ = 64;
  int default_row_height_ = 24;
};
