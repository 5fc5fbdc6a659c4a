// Grid column model bound to a table's fields: binding by name, defaults
// from the field, measured widths; registration and layouts read back.
#include <gtest/gtest.h>

#include <memory>

#include "kit/colgrid.h"
#include "kit/lgrid.h"
#include "platform/db/db.h"
#include "platform/rtl/layout.h"
#include "platform/ui/graphics.h"
#include "tests/kit/cols_support.h"

using colstest::CountingGrid;
using colstest::OpenTable;

namespace {

// Width of "0" and of a text in a font, measured on a canvas of its own.
int Measure(TFont* font, const std::string& text) {
  TCanvas canvas;
  canvas.SetFont(font);
  return canvas.TextWidth(text);
}

int Overhang(TFont* font) {
  TCanvas canvas;
  canvas.SetFont(font);
  TTextMetric tm;
  GetTextMetrics(canvas.Handle(), tm);
  return tm.tmOverhang;
}

}  // namespace

TEST(ColsField, BindingByNameAndDefaultsFromTheField) {
  OpenTable t;
  CountingGrid grid;
  grid.SetDataSet(t.Table());
  TMColumn* c = grid.Columns()->Add();
  c->SetFieldName("suma");
  TField* suma = t.Table()->FieldByName("Suma");
  ASSERT_EQ(c->Field(), suma);
  EXPECT_EQ(c->FieldName(), "Suma");  // binding takes the field's own spelling
  EXPECT_EQ(c->Alignment(), taRightJustify);
  EXPECT_EQ(c->Title()->Caption(), "Suma");

  // A caption written equal to the default is assigned: it no longer follows
  // the field's label, yet is not written while it equals the default.
  c->Title()->SetCaption("Suma");
  EXPECT_FALSE(c->AssignedValues().Empty());
  auto props = StoredProperties(c);
  for (const auto& p : props) EXPECT_NE(p.Name, "Title.Caption");
  suma->SetDisplayLabel("Suma totala");
  EXPECT_EQ(c->Title()->Caption(), "Suma");
  props = StoredProperties(c);
  bool written = false;
  for (const auto& p : props) written |= p.Name == "Title.Caption";
  EXPECT_TRUE(written);

  // Unbinding keeps the name; the next read binds again.
  c->SetField(nullptr);
  EXPECT_EQ(c->FieldName(), "Suma");
  EXPECT_EQ(c->Field(), suma);

  // An unknown name binds nothing.
  c->SetFieldName("Lipsa");
  EXPECT_EQ(c->Field(), nullptr);
  EXPECT_EQ(c->Alignment(), taLeftJustify);
  EXPECT_EQ(c->Title()->DefaultCaption(), "Lipsa");
  EXPECT_EQ(c->Title()->Caption(), "Suma");  // assigned above
}

TEST(ColsField, NameSetWhileLoadingBindsOnFirstRead) {
  OpenTable t;
  CountingGrid grid;
  grid.SetDataSet(t.Table());
  TMColumn* c = grid.Columns()->Add();
  grid.Loading(true);
  c->SetFieldName("Nume");
  grid.Loading(false);
  // The name is kept unbound until the field is asked for.
  EXPECT_EQ(c->Field(), t.Table()->FieldByName("Nume"));

  // A closed dataset gives no field.
  TMColumn* d = grid.Columns()->Add();
  grid.Loading(true);
  d->SetFieldName("Cod");
  grid.Loading(false);
  t.Table()->Close();
  EXPECT_EQ(d->Field(), nullptr);
  EXPECT_EQ(d->Width(), grid.DefaultColWidth());
}

TEST(ColsField, WidthIsMeasuredFromDisplayWidthAndTitle) {
  OpenTable t;
  CountingGrid grid;
  grid.SetDataSet(t.Table());
  grid.Font()->SetName("Courier New");
  grid.Font()->SetHeight(-13);
  TMColumn* c = grid.Columns()->Add();
  c->SetFieldName("Cod");
  TField* cod = t.Table()->FieldByName("Cod");
  cod->SetDisplayWidth(10);
  int z = Measure(grid.Font(), "0");
  int o = Overhang(grid.Font());
  ASSERT_GT(z, 0);
  int expected = (z - o) * 10 + o + 4;
  grid.SetOptions({});
  EXPECT_EQ(c->Width(), expected);
  EXPECT_FALSE(grid.Canvas()->HandleAllocated());  // the borrowed screen context is given back

  // With a title row, a caption wider than the data wins.
  grid.SetOptions({dgTitles});
  c->Title()->SetCaption("O denumire de coloana foarte lunga");
  int caption = Measure(grid.TitleFont(), c->Title()->Caption()) + 4;
  ASSERT_GT(caption, expected);
  EXPECT_EQ(c->Width(), caption);
  c->Title()->SetCaption("C");
  EXPECT_EQ(c->Width(), expected);

  // The measured width follows the field on every read.
  cod->SetDisplayWidth(3);
  EXPECT_EQ(c->Width(), (z - o) * 3 + o + 4);
  EXPECT_FALSE(c->AssignedValues().Contains(cvWidth));
}

TEST(ColsField, ListColumnDisplayFormatAndCharWidth) {
  OpenTable t;
  CountingGrid grid;
  grid.SetDataSet(t.Table());
  auto* suma = static_cast<TNumericField*>(t.Table()->FieldByName("Suma"));
  auto* nume = t.Table()->FieldByName("Nume");

  struct Case {
    bool separatorFirst;
  };
  for (Case k : {Case{true}, Case{false}}) {
    suma->SetDisplayFormat("");
    auto* c = new TMListColumn(grid.Columns());
    c->SetFieldName("Suma");
    if (k.separatorFirst) {
      c->SetHasSeparator(true);
      c->SetDecimalPlaces(2);
    } else {
      c->SetDecimalPlaces(2);
      c->SetHasSeparator(true);
    }
    EXPECT_EQ(suma->DisplayFormat(), "#,0.00") << k.separatorFirst;
    EXPECT_TRUE(c->IsNumericField());
    EXPECT_EQ(c->CharWidth(), 10);
    delete c;
  }

  auto* c = new TMListColumn(grid.Columns());
  c->SetFieldName("Suma");
  // Long formats stop at 15 characters.
  c->SetDecimalPlaces(20);
  EXPECT_EQ(suma->DisplayFormat(), "#0.000000000000");
  c->SetHasSeparator(true);
  EXPECT_EQ(suma->DisplayFormat(), "#,0.00000000000");
  // A write of the value it already has rebuilds nothing.
  suma->SetDisplayFormat("pastrat");
  c->SetHasSeparator(true);
  EXPECT_EQ(suma->DisplayFormat(), "pastrat");
  // The first write of False assigns it and rebuilds with the decimals.
  auto* d = new TMListColumn(grid.Columns());
  d->SetFieldName("Suma");
  d->SetDecimalPlaces(1);
  ASSERT_FALSE(d->ListAssignedValues().Contains(lvHasSeparator));
  suma->SetDisplayFormat("");
  d->SetHasSeparator(false);
  EXPECT_EQ(suma->DisplayFormat(), "#0.0");
  EXPECT_TRUE(d->ListAssignedValues().Contains(lvHasSeparator));

  // Bound to a string field: no format anywhere, the decimals still read back.
  nume->SetDisplayWidth(30);
  auto* s = new TMListColumn(grid.Columns());
  s->SetFieldName("Nume");
  s->SetDecimalPlaces(2);
  EXPECT_EQ(s->DecimalPlaces(), 2);
  EXPECT_FALSE(s->IsNumericField());
  EXPECT_EQ(s->CharWidth(), 30);
  s->SetCharWidth(30);
  auto props = StoredProperties(s);
  for (const auto& p : props) EXPECT_NE(p.Name, "CharWidth");
  nume->SetDisplayWidth(400);
  EXPECT_EQ(s->CharWidth(), 30);  // assigned
  s->RestoreDefaults();
  // The list values are not the column's ten: they stay assigned.
  EXPECT_EQ(s->CharWidth(), 30);
}

TEST(ColsStreaming, StartupRegistersBothColumnClasses) {
  ColgridStartup();
  LgridStartup();
  EXPECT_EQ(GetClass("TMColumn"), TMColumn::StaticClass());
  EXPECT_EQ(GetClass("tmlistcolumn"), TMListColumn::StaticClass());
  // Running a start-up twice is harmless.
  ColgridStartup();
  EXPECT_EQ(FindClass("TMColumn"), TMColumn::StaticClass());
}

TEST(ColsStreaming, GridLayoutWithColumnsReadsBack) {
  CountingGrid grid;
  grid.SetName("Grila");
  TMColumn* a = grid.Columns()->Add();
  a->SetFieldName("Nume");
  a->SetColor(clRed);
  a->SetWidth(150);
  a->SetAlignment(taLeftJustify);
  a->Font()->SetName("Courier New");
  a->Title()->SetCaption("Denumire");
  a->Title()->SetAlignment(taRightJustify);
  a->PickList()->Add("unu");
  TMColumn* b = grid.Columns()->Add();
  b->SetFieldName("Cod");
  b->SetButtonStyle(cbsComboOnly);
  b->SetDropDownRows(4);
  b->SetTranslateValue(true);
  b->Title()->Font()->SetSize(12);
  std::string text = WriteLayout(&grid);

  CountingGrid back;
  ReadLayout(&back, text);
  ASSERT_EQ(back.Columns()->Count(), 2);
  TMColumn* ra = back.Columns()->Items(0);
  TMColumn* rb = back.Columns()->Items(1);
  EXPECT_EQ(ra->AssignedValues(), a->AssignedValues()) << text;
  EXPECT_EQ(rb->AssignedValues(), b->AssignedValues()) << text;
  EXPECT_EQ(ra->FieldName(), "Nume");
  EXPECT_EQ(ra->Color(), clRed);
  EXPECT_EQ(ra->Width(), 150);
  EXPECT_EQ(ra->Font()->Name(), "Courier New");
  EXPECT_EQ(ra->Title()->Caption(), "Denumire");
  EXPECT_EQ(ra->Title()->Alignment(), taRightJustify);
  EXPECT_EQ(ra->PickList()->Text(), "unu\n");
  EXPECT_EQ(rb->ButtonStyle(), cbsComboOnly);
  EXPECT_EQ(rb->DropDownRows(), 4);
  EXPECT_TRUE(rb->TranslateValue());
  EXPECT_EQ(rb->Title()->Font()->Size(), 12);
  // Reading ends with a layout of the grid.
  EXPECT_EQ(back.ColCount(), 2);
  EXPECT_EQ(back.ColWidths(0), 150);
  EXPECT_EQ(WriteLayout(&back), text);
  // What was never assigned still follows the new grid.
  back.SetColor(clAqua);
  EXPECT_EQ(rb->Color(), clAqua);
}
