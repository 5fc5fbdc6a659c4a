// The grid base: columns with widths, fixed rows and columns, cell lines.
#include "platform/ui/grids.h"

#include <algorithm>

namespace {
// Thrown by both ColWidths and SetColWidths for a column index outside 0..ColCount-1.
constexpr const char* kIndexError = "Grid index out of range";
}  // namespace

// FixedColor goes through ColorPropertyIdent and ColorPropertyName, so a layout may give either a
// number or a colour name such as clBtnFace.
void TCustomGrid::Publish(TClassBuilder<TCustomGrid>& c) {
  c.Integer("ColCount", &TCustomGrid::ColCount, &TCustomGrid::SetColCount).Default(5);
  c.Integer("DefaultColWidth", &TCustomGrid::DefaultColWidth, &TCustomGrid::SetDefaultColWidth).Default(64);
  c.Integer("DefaultRowHeight", &TCustomGrid::DefaultRowHeight, &TCustomGrid::SetDefaultRowHeight).Default(24);
  c.IntIdent("FixedColor", &TCustomGrid::FixedColor, &TCustomGrid::SetFixedColor, ColorPropertyIdent, ColorPropertyName)
      .Default(clBtnFace);
  c.Integer("FixedCols", &TCustomGrid::FixedCols, &TCustomGrid::SetFixedCols).Default(1);
  c.Integer("FixedRows", &TCustomGrid::FixedRows, &TCustomGrid::SetFixedRows).Default(1);
  c.Integer("RowCount", &TCustomGrid::RowCount, &TCustomGrid::SetRowCount).Default(5);
}

TCustomGrid::TCustomGrid(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 320, 120);
  SetColor(clWindow);
  SetTabStop(true);
  // ColCount is the size of this vector, so these five entries are the grid's five initial
  // columns.
  col_widths_.assign(5, default_col_width_);
}

void TCustomGrid::SetColCount(int Value) {
  // Shrinking drops the rightmost widths. Growing keeps the existing widths and gives each new
  // column the default width: three columns set to five adds two of default_col_width_.
  Value = std::max(0, Value);
  col_widths_.resize(static_cast<size_t>(Value), default_col_width_);
  ColWidthsChanged();
}
void TCustomGrid::SetRowCount(int Value) {
  row_count_ = std::max(0, Value);
  Invalidate();
}
void TCustomGrid::SetFixedCols(int Value) {
  fixed_cols_ = std::max(0, Value);
  Invalidate();
}
void TCustomGrid::SetFixedRows(int Value) {
  fixed_rows_ = std::max(0, Value);
  Invalidate();
}
void TCustomGrid::SetFixedColor(TColor Value) {
  fixed_color_ = Value;
  Invalidate();
}
void TCustomGrid::SetDefaultColWidth(int Value) {
  default_col_width_ = Value;
  // This overwrites every width set earlier through SetColWidths.
  std::fill(col_widths_.begin(), col_widths_.end(), Value);
  ColWidthsChanged();
}
void TCustomGrid::SetDefaultRowHeight(int Value) {
  default_row_height_ = Value;
  Invalidate();
}

int TCustomGrid::ColWidths(int Index) const {
  if (Index < 0 || Index >= ColCount()) throw EInvalidGridOperation(kIndexError);
  return col_widths_[static_cast<size_t>(Index)];
}

void TCustomGrid::SetColWidths(int Index, int Value) {
  if (Index < 0 || Index >= ColCount()) throw EInvalidGridOperation(kIndexError);
  // An unchanged width returns early, so ColWidthsChanged is not called and nothing repaints.
  if (col_widths_[static_cast<size_t>(Index)] == Value) return;
  col_widths_[static_cast<size_t>(Index)] = Value;
  ColWidthsChanged();
}

TRect TCustomGrid::CellRect(int ACol, int ARow) const {
  if (ACol < 0 || ACol >= ColCount() || ARow < 0 || ARow >= row_count_) return {};
  int x = 0;
  // Each column before ACol takes its width plus one pixel for the grid line. With widths of 64,
  // column 2 starts at x 130; with a row height of 24, row 3 starts at y 75.
  for (int i = 0; i < ACol; ++i) x += col_widths_[static_cast<size_t>(i)] + 1;
  int y = ARow * (default_row_height_ + 1);
  return Bounds(x, y, col_widths_[static_cast<size_t>(ACol)], default_row_height_);
}

void TCustomGrid::InvalidateCol(int ACol) {
  if (ACol < 0 || ACol >= ColCount()) return;
  // Columns right of it move when its width changes: the grid is repainted from it on.
  Invalidate();
}

void TCustomGrid::DrawCell(int ACol, int ARow, const TRect& ARect) {
  TCanvas* c = Canvas();
  // A cell is fixed if either its column or its row is fixed, so row 0 stays fixed across every
  // column.
  bool fixed = ACol < fixed_cols_ || ARow < fixed_rows_;
  c->Brush()->SetColor(fixed ? fixed_color_ : Color());
  c->FillRect(ARect);
}

void TCustomGrid::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(Color());
  c->FillRect(ClientRect());
  for (int row = 0; row < row_count_; ++row)
    for (int col = 0; col < ColCount(); ++col) {
      TRect r = CellRect(col, row);
      // This ends only the column loop. Later rows start lower still, so each of them breaks on
      // its first cell.
      if (r.Top >= Height()) break;
      DrawCell(col, row, r);
      // The brush is reset after DrawCell, which may change it. The shadow lines fill the
      // one-pixel gaps CellRect leaves right of and below each cell.
      c->Brush()->SetColor(clBtnShadow);
      c->FillRect(Rect(r.Right, r.Top, r.Right + 1, r.Bottom + 1));
      c->FillRect(Rect(r.Left, r.Bottom, r.Right + 1, r.Bottom + 1));
    }
}
