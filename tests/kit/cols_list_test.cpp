// List column model: a new column's look and lines, head rows, list values,
// Assign, and layouts.
#include <gtest/gtest.h>

#include <memory>

#include "kit/lgrid.h"
#include "platform/rtl/layout.h"
#include "tests/kit/cols_support.h"

using colstest::CountingGrid;
using colstest::Has;

TEST(ColsList, NewColumnLinesFollowTheFixedRows) {
  struct Case {
    int fixedRows;
    int doubleRow;  // -1: none
  };
  for (Case k : {Case{2, 1}, Case{1, 0}, Case{5, 4}, Case{0, -1}, Case{6, -1}}) {
    CountingGrid grid;
    grid.SetFixedRows(k.fixedRows);
    // The grid's fixed rows are set before the column is made, so the column reads them when it is
    // constructed.
    auto* c = new TMListColumn(grid.Columns());
    EXPECT_EQ(c->RightLine(), 1);
    EXPECT_EQ(c->BottomLine(), 0);
    for (int i = 0; i < TMListColumnTitles::kRows; ++i) {
      TMListColumnTitle* row = c->Titles()->Row(i);
      EXPECT_EQ(row->RightLine(), 1) << k.fixedRows << " row " << i;
      EXPECT_EQ(row->BottomLine(), i == k.doubleRow ? 2 : 0) << k.fixedRows << " row " << i;
    }
  }
}

TEST(ColsList, NewColumnLook) {
  CountingGrid grid;
  // The grid's fixed colour is set to clBtnFace, yet the column and every head row are expected to
  // be white, so a new column does not take its colours from the fixed colour.
  grid.SetFixedColor(clBtnFace);
  auto* c = new TMListColumn(grid.Columns());
  EXPECT_EQ(c->Font()->Name(), "Arial");
  EXPECT_EQ(c->Font()->Color(), clBlack);
  EXPECT_EQ(c->Color(), clWhite);
  EXPECT_EQ(c->Width(), 250);
  EXPECT_EQ(c->RealWidth(), 250);
  for (int i = 0; i < TMListColumnTitles::kRows; ++i) {
    EXPECT_EQ(c->Titles()->Row(i)->Font()->Name(), "Arial") << i;
    EXPECT_EQ(c->Titles()->Row(i)->Color(), clWhite) << i;
  }
  TMColumnValues v = c->AssignedValues();
  // The constructor marks these look values as assigned, while the title caption is left following
  // the grid.
  for (TMColumnValue x : {cvFont, cvColor, cvWidth, cvTitleColor, cvTitleFont}) EXPECT_TRUE(v.Contains(x)) << x;
  EXPECT_FALSE(v.Contains(cvTitleCaption));
  // A new column has no list value assigned, so HasTotal, HasSeparator and DecimalPlaces report
  // defaults.
  EXPECT_TRUE(c->ListAssignedValues().Empty());
  EXPECT_FALSE(c->HasTotal());
  EXPECT_FALSE(c->HasSeparator());
  EXPECT_EQ(c->DecimalPlaces(), 0);
  EXPECT_EQ(c->CharWidth(), 10);  // unbound

  // StoredProperties gives what a layout write would hold. List values at their defaults are left
  // out, while the title look and both widths are written.
  auto props = StoredProperties(c);
  EXPECT_TRUE(Has(props, "Title.Color"));
  EXPECT_TRUE(Has(props, "Title.Font.Name"));
  EXPECT_TRUE(Has(props, "Width"));
  EXPECT_TRUE(Has(props, "RealWidth"));
  for (const char* p : {"HasTotal", "HasSeparator", "DecimalPlaces", "CharWidth"}) EXPECT_FALSE(Has(props, p)) << p;

  // A grid whose title font is already Arial leaves the title font following.
  CountingGrid arial;
  arial.TitleFont()->SetName("Arial");
  auto* d = new TMListColumn(arial.Columns());
  EXPECT_FALSE(d->AssignedValues().Contains(cvTitleFont));
}

TEST(ColsList, SetLinesOfRowsAndColumn) {
  CountingGrid grid;
  auto* c = new TMListColumn(grid.Columns());
  TMListColumnTitle* row = c->Titles()->Row(3);
  row->SetLines(3, 7, -5, 9);
  EXPECT_EQ(row->RightLine(), 0);
  EXPECT_EQ(row->BottomLine(), 0);
  EXPECT_EQ(row->LineParam1(), -5);
  EXPECT_EQ(row->LineParam2(), 9);
  row->SetLines(2, 1, 0, 0);
  EXPECT_EQ(row->RightLine(), 2);
  EXPECT_EQ(row->BottomLine(), 1);

  // The layout count is taken first, so the test can show that the column's SetLines causes
  // exactly one InternalLayout.
  int before = grid.InternalLayoutCalls;
  c->SetLines(3, 7, 11, 12);
  EXPECT_EQ(c->RightLine(), 3);
  EXPECT_EQ(c->BottomLine(), 7);
  EXPECT_EQ(c->LineParam1(), 11);
  EXPECT_EQ(c->LineParam2(), 12);
  EXPECT_EQ(grid.InternalLayoutCalls, before + 1);

  // Lines keep the width as it was: an unassigned width stays unassigned.
  c->RestoreDefaults();
  ASSERT_FALSE(c->AssignedValues().Contains(cvWidth));
  c->SetLines(1, 1, 0, 0);
  row->SetLines(1, 1, 0, 0);
  EXPECT_FALSE(c->AssignedValues().Contains(cvWidth));
  EXPECT_EQ(c->Width(), grid.DefaultColWidth());
}

TEST(ColsList, ListValuesAssignAndNotify) {
  CountingGrid grid;
  auto* c = new TMListColumn(grid.Columns());
  // Writing the default false still marks lvHasTotal as assigned, but a default value is not
  // stored.
  c->SetHasTotal(false);
  EXPECT_TRUE(c->ListAssignedValues().Contains(lvHasTotal));
  EXPECT_FALSE(Has(StoredProperties(c), "HasTotal"));
  c->SetHasTotal(true);
  c->SetDecimalPlaces(3);
  c->SetCharWidth(10);  // equal to the default: assigned, not written
  auto props = StoredProperties(c);
  EXPECT_TRUE(Has(props, "HasTotal"));
  EXPECT_TRUE(Has(props, "DecimalPlaces"));
  EXPECT_FALSE(Has(props, "CharWidth"));
  // Three bits are set, matching the three list values written above.
  EXPECT_EQ(c->ListAssignedValues().Bits(), 0x01u | 0x04 | 0x08);

  // An unchanged write of an assigned value reaches no grid.
  c->SetWidth(260);
  grid.SetColWidths(0, 1);
  c->SetHasTotal(true);
  EXPECT_EQ(grid.ColWidths(0), 1);
  c->SetHasTotal(false);
  EXPECT_EQ(grid.ColWidths(0), 260);
}

TEST(ColsList, SetRowAndTitleAssignment) {
  CountingGrid grid;
  auto* src = new TMListColumn(grid.Columns());
  auto* dst = new TMListColumn(grid.Columns());
  src->Title()->SetCaption("rand 0");
  for (int i = 1; i < TMListColumnTitles::kRows; ++i) {
    src->Titles()->Row(i)->SetCaption("rand " + std::to_string(i));
    // Row i gets LineParam1 i and LineParam2 -i, so a copied row shows which source row it came
    // from. For example, Row(2) carries LineParam1 2.
    src->Titles()->Row(i)->SetLines(2, 2, i, -i);
  }
  // Row 0 from a plain head row: only row 0 changes.
  dst->Titles()->SetRow(0, src->Titles()->Row(2));
  EXPECT_EQ(dst->Titles()->Row(0)->Caption(), "rand 2");
  EXPECT_EQ(dst->Titles()->Row(0)->LineParam1(), 2);
  // Row 3 keeps its own LineParam1 of 0, which shows that copying a single row leaves the other
  // rows alone.
  EXPECT_EQ(dst->Titles()->Row(3)->LineParam1(), 0);
  // Row 0 from the whole title: all five rows.
  dst->Titles()->SetRow(0, src->Titles());
  for (int i = 0; i < TMListColumnTitles::kRows; ++i) {
    EXPECT_EQ(dst->Titles()->Row(i)->Caption(), src->Titles()->Row(i)->Caption()) << i;
    EXPECT_EQ(dst->Titles()->Row(i)->RightLine(), src->Titles()->Row(i)->RightLine()) << i;
    EXPECT_EQ(dst->Titles()->Row(i)->BottomLine(), src->Titles()->Row(i)->BottomLine()) << i;
    EXPECT_EQ(dst->Titles()->Row(i)->LineParam2(), src->Titles()->Row(i)->LineParam2()) << i;
  }
  // One other row.
  dst->Titles()->SetRow(4, src->Titles()->Row(1));
  EXPECT_EQ(dst->Titles()->Row(4)->Caption(), "rand 1");
}

TEST(ColsList, ColumnAssignCopiesLinesListValuesAndRows) {
  CountingGrid grid;
  auto* src = new TMListColumn(grid.Columns());
  auto* dst = new TMListColumn(grid.Columns());
  src->SetFieldName("Suma");
  src->SetLines(2, 1, 5, 6);
  src->SetHasTotal(true);
  src->SetCharWidth(14);
  src->Titles()->Row(1)->SetCaption("Sub");
  dst->SetDecimalPlaces(4);  // assigned only in the copy: stays
  int before = grid.InternalLayoutCalls;
  dst->Assign(src);
  EXPECT_EQ(grid.InternalLayoutCalls, before + 2);  // the column part, then the list part
  EXPECT_EQ(dst->FieldName(), "Suma");
  EXPECT_EQ(dst->RightLine(), 2);
  EXPECT_EQ(dst->BottomLine(), 1);
  EXPECT_EQ(dst->LineParam1(), 5);
  EXPECT_EQ(dst->LineParam2(), 6);
  EXPECT_TRUE(dst->HasTotal());
  EXPECT_EQ(dst->CharWidth(), 14);
  // DecimalPlaces is not assigned in the source, so Assign keeps the destination's 4 instead of
  // resetting it.
  EXPECT_EQ(dst->DecimalPlaces(), 4);
  EXPECT_EQ(dst->Titles()->Row(1)->Caption(), "Sub");
  // The width stays at the constructor's 250.
  EXPECT_EQ(dst->Width(), 250);
  // Assign leaves no update pending: UpdateCount is back to 0.
  EXPECT_EQ(grid.Columns()->UpdateCount(), 0);

  // A plain column copies into a list column as a column, and back.
  TMColumn* plain = grid.Columns()->Add();
  // A plain column takes only the column part of a list column, such as the title caption.
  plain->Assign(src);
  EXPECT_EQ(plain->Title()->Caption(), src->Title()->Caption());
  // Assigning from a plain column leaves the list column's lines as they were.
  dst->Assign(plain);
  EXPECT_EQ(dst->RightLine(), 2);
}

TEST(ColsList, LayoutReadsBackWithRealWidth) {
  LgridStartup();
  CountingGrid grid;
  auto* c = new TMListColumn(grid.Columns());
  c->SetFieldName("Cod");
  c->SetHasSeparator(true);
  c->SetDecimalPlaces(2);
  c->Title()->SetCaption("Codul");
  // This caption of row 1 must not appear in the written text.
  c->Titles()->Row(1)->SetCaption("nu se scrie");
  std::string text = WriteLayout(&grid);
  EXPECT_NE(text.find("RealWidth = 250"), std::string::npos) << text;
  EXPECT_EQ(text.find("nu se scrie"), std::string::npos) << text;

  // The reading grid is made with the list column class, so ReadLayout creates list columns; the
  // dynamic_cast below checks this.
  CountingGrid back(TMListColumn::StaticClass());
  ReadLayout(&back, text);
  ASSERT_EQ(back.Columns()->Count(), 1);
  auto* r = dynamic_cast<TMListColumn*>(back.Columns()->Items(0));
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->HasSeparator());
  EXPECT_EQ(r->DecimalPlaces(), 2);
  EXPECT_EQ(r->Width(), 250);
  EXPECT_EQ(r->Title()->Caption(), "Codul");
  // Reading marks the same values as assigned as in the written column, both the column values and
  // the list values.
  EXPECT_EQ(r->AssignedValues(), c->AssignedValues());
  EXPECT_EQ(r->ListAssignedValues(), c->ListAssignedValues());
  // Writing the read grid gives the same text again, so the round trip is stable.
  EXPECT_EQ(WriteLayout(&back), text);
}

TEST(ColsList, RealWidthEqualToDefaultLeavesWidthFollowing) {
  CountingGrid grid;
  grid.SetDefaultColWidth(77);
  auto* c = new TMListColumn(grid.Columns());
  c->RestoreDefaults();
  // RealWidth is set through its property info, the same path a layout read takes.
  const TPropInfo* rw = GetPropInfo(c, "RealWidth");
  ASSERT_NE(rw, nullptr);
  // 77 equals the grid default, so the width keeps following the grid. RealWidth is still stored,
  // while Width is not.
  rw->Set(c, TLayoutValue::Int(77));
  EXPECT_FALSE(c->AssignedValues().Contains(cvWidth));
  EXPECT_TRUE(Has(StoredProperties(c), "RealWidth"));
  EXPECT_FALSE(Has(StoredProperties(c), "Width"));
  // 90 differs from the default, so the width becomes assigned.
  rw->Set(c, TLayoutValue::Int(90));
  EXPECT_TRUE(c->AssignedValues().Contains(cvWidth));
  EXPECT_EQ(c->Width(), 90);
}
