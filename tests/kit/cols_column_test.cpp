// Grid column model: defaults that follow the grid and the field, assigned
// values that stick, notifications to the owner grid, Assign, RestoreDefaults.
#include <gtest/gtest.h>

#include <memory>

#include "kit/colgrid.h"
#include "platform/rtl/layout.h"
#include "platform/ui/graphics.h"
#include "tests/kit/cols_support.h"

using colstest::CountingGrid;
using colstest::Has;

TEST(ColsColumn, WithoutGridDefaultsAreConstants) {
  TCollection plain(TMColumn::StaticClass());
  TMDBGridColumns gridless(nullptr, TMColumn::StaticClass());
  for (TCollection* coll : {&plain, static_cast<TCollection*>(&gridless)}) {
    auto* c = static_cast<TMColumn*>(coll->Add());
    c->SetFieldName("Nume");
    EXPECT_EQ(c->Grid(), nullptr);
    EXPECT_EQ(c->Color(), clWindow);
    EXPECT_EQ(c->Title()->Color(), clBtnFace);
    EXPECT_EQ(c->Width(), 64);
    EXPECT_EQ(c->Alignment(), taLeftJustify);
    EXPECT_EQ(c->Title()->Alignment(), taCenter);
    EXPECT_EQ(c->Title()->Caption(), "Nume");
    EXPECT_EQ(c->Field(), nullptr);
    EXPECT_EQ(c->DropDownRows(), 7);
    EXPECT_EQ(c->ButtonStyle(), cbsNone);
    EXPECT_TRUE(c->AssignedValues().Empty());
    // The title font follows the column's font, and follows a change of it
    // without being marked assigned itself.
    c->Font()->SetName("Courier New");
    EXPECT_EQ(c->Title()->Font()->Name(), "Courier New");
    EXPECT_TRUE(c->AssignedValues().Contains(cvFont));
    EXPECT_FALSE(c->AssignedValues().Contains(cvTitleFont));
  }
}

TEST(ColsColumn, DefaultsFollowTheGridOnEveryReadAssignedValuesStick) {
  CountingGrid grid;
  TMColumn* c = grid.Columns()->Add();
  TMColumn* other = grid.Columns()->Add();
  grid.SetColor(clYellow);
  grid.SetFixedColor(clAqua);
  grid.SetDefaultColWidth(80);
  EXPECT_EQ(c->Color(), clYellow);
  EXPECT_EQ(c->Title()->Color(), clAqua);
  EXPECT_EQ(c->Width(), 80);  // no field: the grid's column width

  // Writing the value the default gives still assigns it.
  c->SetColor(clYellow);
  c->Title()->SetColor(clAqua);
  grid.SetColor(clRed);
  grid.SetFixedColor(clLime);
  EXPECT_EQ(c->Color(), clYellow);
  EXPECT_EQ(c->Title()->Color(), clAqua);
  EXPECT_EQ(other->Color(), clRed);
  EXPECT_EQ(other->Title()->Color(), clLime);

  // A width equal to the default leaves it following; another one sticks.
  other->SetWidth(80);
  EXPECT_FALSE(other->AssignedValues().Contains(cvWidth));
  grid.SetDefaultColWidth(90);
  EXPECT_EQ(other->Width(), 90);
  other->SetWidth(120);
  grid.SetDefaultColWidth(50);
  EXPECT_EQ(other->Width(), 120);
  EXPECT_TRUE(other->AssignedValues().Contains(cvWidth));

  c->SetReadOnly(false);
  c->SetTranslateValue(true);
  c->Title()->SetCaption("Denumire");
  EXPECT_EQ(c->AssignedValues().Bits(), 0x001u | 0x010 | 0x020 | 0x040 | 0x200);
  EXPECT_EQ(c->Title()->Caption(), "Denumire");
  EXPECT_TRUE(c->TranslateValue());
}

TEST(ColsColumn, FontsFollowTheGridByHandleTitleFontAlsoByColour) {
  CountingGrid grid;
  TMColumn* c = grid.Columns()->Add();
  grid.Font()->SetName("Courier New");
  grid.TitleFont()->SetName("Times New Roman");
  EXPECT_EQ(c->Font()->Name(), "Courier New");
  EXPECT_EQ(c->Title()->Font()->Name(), "Times New Roman");

  // A colour-only change shares the handle: the column font keeps its colour,
  // the title font takes it.
  TColor columnColour = c->Font()->Color();
  grid.Font()->SetColor(clRed);
  grid.TitleFont()->SetColor(clBlue);
  EXPECT_EQ(c->Font()->Color(), columnColour);
  EXPECT_EQ(c->Title()->Font()->Color(), clBlue);
  EXPECT_FALSE(c->AssignedValues().Contains(cvFont));
  EXPECT_FALSE(c->AssignedValues().Contains(cvTitleFont));

  // Writing the font it already shows: the title stays following, the column is assigned.
  TFont same;
  same.Assign(c->Title()->Font());
  c->Title()->SetFont(&same);
  EXPECT_FALSE(c->AssignedValues().Contains(cvTitleFont));
  same.Assign(c->Font());
  c->SetFont(&same);
  EXPECT_TRUE(c->AssignedValues().Contains(cvFont));
  grid.Font()->SetName("Arial");
  EXPECT_EQ(c->Font()->Name(), "Courier New");

  // Any real change of the title font object assigns it.
  c->Title()->Font()->SetSize(14);
  EXPECT_TRUE(c->AssignedValues().Contains(cvTitleFont));
  grid.TitleFont()->SetName("Arial");
  EXPECT_EQ(c->Title()->Font()->Name(), "Times New Roman");
}

TEST(ColsColumn, ChangesReachTheOwnerGrid) {
  CountingGrid grid;
  grid.SetIndicatorOffset(1);
  TMColumn* a = grid.Columns()->Add();
  TMColumn* b = grid.Columns()->Add();
  EXPECT_EQ(grid.ColCount(), 3);
  EXPECT_EQ(DataToGridColumn(&grid, 0), 1);

  // One column's change: its grid column gets the column's width.
  int before = grid.InternalLayoutCalls;
  b->SetWidth(133);
  EXPECT_EQ(grid.ColWidths(2), 133);
  a->SetColor(clRed);
  a->Font()->SetSize(20);  // a change made to the font object notifies one
  EXPECT_EQ(grid.InternalLayoutCalls, before);

  // Writing the Font property and changing a title font notify all.
  TFont f;
  f.SetName("Courier New");
  a->SetFont(&f);
  EXPECT_EQ(grid.InternalLayoutCalls, before + 1);
  b->Title()->Font()->SetSize(16);
  EXPECT_EQ(grid.InternalLayoutCalls, before + 2);

  // Inside BeginUpdate nothing reaches the grid; EndUpdate lays it out once.
  grid.Columns()->BeginUpdate();
  a->SetWidth(40);
  b->SetColor(clLime);
  a->SetFont(&f);
  EXPECT_EQ(grid.InternalLayoutCalls, before + 2);
  grid.Columns()->EndUpdate();
  EXPECT_EQ(grid.InternalLayoutCalls, before + 3);
  EXPECT_EQ(grid.ColWidths(1), 40);

  // While the grid loads, no update at all.
  grid.Loading(true);
  a->SetWidth(77);
  a->SetFont(&f);
  EXPECT_EQ(grid.InternalLayoutCalls, before + 3);
  EXPECT_EQ(grid.ColWidths(1), 40);
  grid.Loading(false);

  // The grid's error reaches whoever changed the column.
  grid.SetColCount(1);
  try {
    b->SetWidth(55);
    FAIL() << "no error";
  } catch (const EInvalidGridOperation& e) {
    EXPECT_EQ(e.Message, "Grid index out of range");
  }
  EXPECT_EQ(b->Width(), 55);
}

TEST(ColsColumn, LayoutCountersNest) {
  CountingGrid grid;
  TMDBGridColumns* cols = grid.Columns();
  EndLayout(&grid);  // at 0: nothing
  EXPECT_EQ(grid.LayoutLock(), 0);
  EXPECT_EQ(grid.UpdateLock(), 0);
  EndGridUpdate(&grid);
  EXPECT_EQ(grid.UpdateLock(), 0);

  BeginLayout(&grid);
  BeginLayout(&grid);
  EXPECT_EQ(grid.LayoutLock(), 2);
  EXPECT_EQ(grid.UpdateLock(), 2);
  EXPECT_EQ(cols->UpdateCount(), 1);
  EndLayout(&grid);
  EXPECT_EQ(grid.InternalLayoutCalls, 0);
  EXPECT_EQ(cols->UpdateCount(), 1);
  EndLayout(&grid);
  EXPECT_EQ(grid.InternalLayoutCalls, 1);
  EXPECT_EQ(cols->UpdateCount(), 0);
  EXPECT_EQ(grid.LayoutLock(), 0);
  EXPECT_EQ(grid.UpdateLock(), 0);

  // A failing layout still closes the bracket and the counters.
  grid.FailLayout = true;
  BeginLayout(&grid);
  EXPECT_THROW(EndLayout(&grid), Exception);
  EXPECT_EQ(cols->UpdateCount(), 0);
  EXPECT_EQ(grid.LayoutLock(), 0);
  EXPECT_EQ(grid.UpdateLock(), 0);
}

TEST(ColsColumn, CreationIsOneLayout) {
  CountingGrid grid;
  grid.Columns()->Add();
  EXPECT_EQ(grid.InternalLayoutCalls, 1);
  EXPECT_EQ(grid.LayoutLock(), 0);
  EXPECT_EQ(grid.Columns()->UpdateCount(), 0);
  EXPECT_TRUE(grid.Columns()->Items(0)->AssignedValues().Empty());
}

TEST(ColsColumn, AssignCopiesOnlyAssignedValuesInOneUpdate) {
  CountingGrid grid;
  TMColumn* src = grid.Columns()->Add();
  TMColumn* dst = grid.Columns()->Add();
  src->SetFieldName("Cod");
  src->SetExtraText("x1");
  src->SetColor(clRed);
  src->SetAlignment(taRightJustify);
  src->Title()->SetCaption("Codul");
  src->SetDropDownRows(3);
  src->SetButtonStyle(cbsComboEdit);
  dst->SetWidth(200);
  dst->SetReadOnly(true);
  dst->Title()->SetColor(clLime);
  dst->PickList()->Add("vechi");

  int before = grid.InternalLayoutCalls;
  dst->Assign(src);
  EXPECT_EQ(grid.InternalLayoutCalls, before + 1);
  EXPECT_EQ(dst->AssignedValues(), src->AssignedValues());
  EXPECT_EQ(dst->FieldName(), "Cod");
  EXPECT_EQ(dst->ExtraText(), "x1");
  EXPECT_EQ(dst->Color(), clRed);
  EXPECT_EQ(dst->Alignment(), taRightJustify);
  EXPECT_EQ(dst->Title()->Caption(), "Codul");
  EXPECT_EQ(dst->DropDownRows(), 3);
  EXPECT_EQ(dst->ButtonStyle(), cbsComboEdit);
  // What the source left following follows again in the copy.
  grid.SetDefaultColWidth(70);
  grid.SetFixedColor(clFuchsia);
  EXPECT_EQ(dst->Width(), 70);
  EXPECT_FALSE(dst->ReadOnly());
  EXPECT_EQ(dst->Title()->Color(), clFuchsia);
  // A source without a pick list: both end with an empty one.
  EXPECT_EQ(dst->PickList()->Count(), 0);
  EXPECT_EQ(src->PickList()->Count(), 0);

  src->PickList()->Add("unu");
  src->PickList()->Add("doi");
  dst->Assign(src);
  EXPECT_EQ(dst->PickList()->Text(), "unu\ndoi\n");
  EXPECT_NE(dst->PickList(), src->PickList());

  TFont font;
  try {
    dst->Assign(&font);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Cannot assign a TFont to a TMColumn");
  }
  EXPECT_EQ(grid.Columns()->UpdateCount(), 0);
}

TEST(ColsColumn, RestoreDefaultsClearsFlagsKeepsNameAndRows) {
  CountingGrid grid;
  TMColumn* c = grid.Columns()->Add();
  c->SetFieldName("Nume");
  c->SetDropDownRows(12);
  c->SetButtonStyle(cbsLookupOnly);
  c->SetColor(clRed);
  c->Font()->SetName("Courier New");
  c->Title()->SetCaption("N");
  c->Title()->Font()->SetSize(15);
  c->PickList()->Add("a");
  int before = grid.InternalLayoutCalls;
  c->RestoreDefaults();
  EXPECT_GT(grid.InternalLayoutCalls, before);  // the fonts were assigned: notify all
  EXPECT_TRUE(c->AssignedValues().Empty());
  EXPECT_EQ(c->FieldName(), "Nume");
  EXPECT_EQ(c->DropDownRows(), 12);
  EXPECT_EQ(c->ButtonStyle(), cbsNone);
  EXPECT_EQ(c->PickList()->Count(), 0);
  EXPECT_EQ(c->Title()->Caption(), "Nume");
  EXPECT_EQ(c->Font()->Name(), grid.Font()->Name());
  EXPECT_EQ(c->Title()->Font()->Size(), grid.TitleFont()->Size());
}

TEST(ColsColumn, StoredPropertiesAreTheAssignedOnes) {
  TMDBGridColumns cols(nullptr, TMColumn::StaticClass());
  TMColumn* c = cols.Add();
  c->SetFieldName("Nume");
  auto fresh = StoredProperties(c);
  EXPECT_TRUE(Has(fresh, "FieldName"));
  for (const char* p : {"Alignment", "ButtonStyle", "Color", "DropDownRows", "ReadOnly", "TranslateValue", "Width",
                        "Title.Alignment", "Title.Caption", "Title.Color"})
    EXPECT_FALSE(Has(fresh, p)) << p;
  for (const auto& p : fresh) EXPECT_NE(p.Name.rfind("Font.", 0), 0u) << p.Name;

  // Assigned values equal to their defaults: alignment is written whatever
  // its value; the others only when they differ.
  c->SetAlignment(taLeftJustify);
  c->Title()->SetAlignment(taCenter);
  c->Title()->SetCaption("Nume");
  c->SetColor(clWindow);
  c->SetReadOnly(false);
  auto same = StoredProperties(c);
  EXPECT_TRUE(Has(same, "Alignment"));
  for (const char* p : {"Title.Alignment", "Title.Caption", "Color", "ReadOnly"}) EXPECT_FALSE(Has(same, p)) << p;

  c->SetColor(clRed);
  c->SetReadOnly(true);
  c->Title()->SetCaption("Numele");
  c->SetWidth(99);
  c->SetDropDownRows(9);
  c->SetButtonStyle(cbsComboOnly);
  auto changed = StoredProperties(c);
  for (const char* p : {"Color", "ReadOnly", "Title.Caption", "Width", "DropDownRows", "ButtonStyle"})
    EXPECT_TRUE(Has(changed, p)) << p;
}
