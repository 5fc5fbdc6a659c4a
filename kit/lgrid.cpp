// List column model: head rows with lines, totals, numeric display formats.
#include "kit/lgrid.h"

#include <algorithm>

#include "platform/db/db.h"

namespace {
// Caps the string built by BuildDisplayFormat. "#0." leaves room for 12 zeros and "#,0." for 11,
// so asking for 20 decimals without a separator gives "#0." plus 12 zeros, 15 characters.
constexpr size_t kMaxFormatLength = 15;
// Only the head rows apply this limit; TMListColumn::SetLines stores any value.
constexpr uint8_t kMaxLine = 2;
}  // namespace

// ---------------------------------------------------------------------------
// Head rows
// ---------------------------------------------------------------------------

TMListColumnTitle::TMListColumnTitle(TMColumn* Column) : TMColumnTitle(Column) {
  Font()->SetName("Arial");
  SetColor(clWhite);
}

void TMListColumnTitle::SetLines(uint8_t ARightLine, uint8_t ABottomLine, int32_t ALineParam1, int32_t ALineParam2) {
  int w = Column()->Width();
  line_param1_ = ALineParam1;
  line_param2_ = ALineParam2;
  // An out-of-range style such as 3 is stored as 0, no line.
  right_line_ = ARightLine > kMaxLine ? 0 : ARightLine;
  bottom_line_ = ABottomLine > kMaxLine ? 0 : ABottomLine;
  // The width read before the change is written back once the lines are stored.
  Column()->SetWidth(w);
}

// Lines are copied only from another list title; a plain TMColumnTitle source leaves this row's
// lines as they were.
void TMListColumnTitle::Assign(TPersistent* Source) {
  TMColumnTitle::Assign(Source);
  if (auto* src = dynamic_cast<TMListColumnTitle*>(Source))
    SetLines(src->right_line_, src->bottom_line_, src->line_param1_, src->line_param2_);
}

TMListColumnTitles::TMListColumnTitles(TMColumn* Column) : TMListColumnTitle(Column) {
  // Every extra row is built for the same column as row 0.
  for (auto& row : rows_) row = std::make_unique<TMListColumnTitle>(Column);
}

TMListColumnTitles::~TMListColumnTitles() {
  for (auto& row : rows_) row.reset();
}

// Index must stay within 0 to 4; rows 1 to 4 sit at rows_[0] to rows_[3].
TMListColumnTitle* TMListColumnTitles::Row(int Index) {
  if (Index == 0) return this;
  return rows_[Index - 1].get();
}

void TMListColumnTitles::SetRow(int Index, TMListColumnTitle* Source) {
  // For row 0 this runs the TMListColumnTitles Assign, so a source holding all five rows also
  // copies its rows 1 to 4.
  if (Index == 0)
    Assign(Source);
  else
    rows_[Index - 1]->Assign(Source);
}

void TMListColumnTitles::Assign(TPersistent* Source) {
  TMListColumnTitle::Assign(Source);
  // Row 0 comes from the base copy; rows 1 to 4 are copied only when the source carries them too.
  if (auto* src = dynamic_cast<TMListColumnTitles*>(Source))
    for (int i = 1; i < kRows; ++i) SetRow(i, src->Row(i));
}

// ---------------------------------------------------------------------------
// List column
// ---------------------------------------------------------------------------

TMListColumn::TMListColumn(TCollection* Collection)
    : TMColumn(Collection, TLayoutScope(Collection), &TMListColumn::MakeTitles) {
  Font()->SetName("Arial");
  Font()->SetColor(clBlack);
  SetColor(clWhite);
  SetWidth(250);
  SetLines(1, 0, 0, 0);
  // The grid's last fixed row gets a double bottom line. A collection
  // without a grid is taken as a grid's default single fixed row.
  TMCustomDBGrid* g = Grid();
  // With two fixed rows, lastFixed is 1, so only head row 1 gets a double bottom line. With more
  // than five fixed rows, no head row gets one.
  int lastFixed = (g ? g->FixedRows() : 1) - 1;
  for (int i = 0; i < TMListColumnTitles::kRows; ++i) Titles()->Row(i)->SetLines(1, i == lastFixed ? 2 : 0, 0, 0);
}

// Both title factories build TMListColumnTitles, which the static_cast in Titles() relies on.
TMColumnTitle* TMListColumn::MakeTitles(TMColumn* Column) { return new TMListColumnTitles(Column); }

TMColumnTitle* TMListColumn::CreateTitle() { return new TMListColumnTitles(this); }

void TMListColumn::Publish(TClassBuilder<TMListColumn>& c) {
  // Each flag is written to the stream only when it was set explicitly and differs from its
  // default, except RealWidth, which is always written.
  c.Boolean("HasTotal", &TMListColumn::HasTotal, &TMListColumn::SetHasTotal)
      .Stored([](const TMListColumn& x) { return x.list_assigned_.Contains(lvHasTotal) && x.has_total_; });
  c.Boolean("HasSeparator", &TMListColumn::HasSeparator, &TMListColumn::SetHasSeparator)
      .Stored([](const TMListColumn& x) { return x.list_assigned_.Contains(lvHasSeparator) && x.has_separator_; });
  c.Integer("DecimalPlaces", &TMListColumn::DecimalPlaces, &TMListColumn::SetDecimalPlaces)
      .Stored([](const TMListColumn& x) { return x.list_assigned_.Contains(lvDecimalPlaces) && x.decimal_places_ != 0; });
  c.Integer("RealWidth", &TMListColumn::RealWidth, &TMListColumn::SetRealWidth)
      .Stored([](const TMListColumn&) { return true; });
  c.Integer("CharWidth", &TMListColumn::CharWidth, &TMListColumn::SetCharWidth).Stored([](const TMListColumn& x) {
    return x.list_assigned_.Contains(lvCharWidth) && x.char_width_ != x.DefaultCharWidth();
  });
}

// Unlike a head row, the column does not clamp its line styles to kMaxLine.
void TMListColumn::SetLines(uint8_t ARightLine, uint8_t ABottomLine, int32_t ALineParam1, int32_t ALineParam2) {
  int w = RealWidth();
  line_param1_ = ALineParam1;
  line_param2_ = ALineParam2;
  right_line_ = ARightLine;
  bottom_line_ = ABottomLine;
  SetRealWidth(w);
  Notify(true);
}

// Until a setter marks its bit in list_assigned_, each getter reports the default.
bool TMListColumn::HasTotal() const { return list_assigned_.Contains(lvHasTotal) ? has_total_ : DefaultHasTotal(); }

void TMListColumn::SetHasTotal(bool Value) {
  if (StoreAssigned(has_total_, list_assigned_, lvHasTotal, Value)) Notify(false);
}

bool TMListColumn::HasSeparator() const {
  return list_assigned_.Contains(lvHasSeparator) ? has_separator_ : DefaultHasSeparator();
}

void TMListColumn::SetHasSeparator(bool Value) {
  if (!StoreAssigned(has_separator_, list_assigned_, lvHasSeparator, Value)) return;
  // The format is rebuilt only when StoreAssigned returns true.
  BuildDisplayFormat();
  Notify(false);
}

uint8_t TMListColumn::DecimalPlaces() const {
  return list_assigned_.Contains(lvDecimalPlaces) ? decimal_places_ : DefaultDecimalPlaces();
}

void TMListColumn::SetDecimalPlaces(uint8_t Value) {
  if (!StoreAssigned(decimal_places_, list_assigned_, lvDecimalPlaces, Value)) return;
  BuildDisplayFormat();
  Notify(false);
}

uint8_t TMListColumn::CharWidth() const {
  return list_assigned_.Contains(lvCharWidth) ? char_width_ : DefaultCharWidth();
}

void TMListColumn::SetCharWidth(uint8_t Value) {
  if (StoreAssigned(char_width_, list_assigned_, lvCharWidth, Value)) Notify(false);
}

uint8_t TMListColumn::DefaultCharWidth() const {
  // A display width beyond the byte is held at its largest value.
  if (auto* f = dynamic_cast<TStringField*>(Field())) return static_cast<uint8_t>(std::clamp(f->DisplayWidth(), 0, 255));
  return 10;
}

bool TMListColumn::IsNumericField() const { return dynamic_cast<TNumericField*>(Field()) != nullptr; }

void TMListColumn::BuildDisplayFormat() {
  // With the separator and 2 decimals this gives "#,0.00"; with no decimals it ends at the point,
  // "#0.". A field that is not numeric gets no format.
  std::string format = has_separator_ ? "#,0." : "#0.";
  for (int i = 0; i < decimal_places_ && format.size() < kMaxFormatLength; ++i) format += '0';
  if (auto* f = dynamic_cast<TNumericField*>(Field())) f->SetDisplayFormat(format);
}

void TMListColumn::Assign(TPersistent* Source) {
  TMColumn::Assign(Source);
  auto* src = dynamic_cast<TMListColumn*>(Source);
  // Stops on a non-list source and on self-assignment, after the base copy.
  if (!src || src == this) return;
  TCollection* coll = Collection();
  InUpdate(coll, [&] {
    SetLines(src->right_line_, src->bottom_line_, src->line_param1_, src->line_param2_);
    TMListColumnValues sv = src->list_assigned_;
    // Only the values the source set explicitly are copied, so its defaults do not become assigned
    // here and unset values keep this column's own.
    if (sv.Contains(lvHasTotal)) SetHasTotal(src->HasTotal());
    if (sv.Contains(lvHasSeparator)) SetHasSeparator(src->HasSeparator());
    if (sv.Contains(lvDecimalPlaces)) SetDecimalPlaces(src->DecimalPlaces());
    if (sv.Contains(lvCharWidth)) SetCharWidth(src->CharWidth());
  });
}

void LgridStartup() { RegisterClass(TMListColumn::StaticClass()); }
