// Grid column model: assigned values and the defaults they fall back on.
#include "kit/colgrid.h"

#include <exception>

#include "platform/base/scopeguard.h"
#include "platform/db/db.h"
#include "platform/ui/component.h"
#include "platform/ui/controls.h"

namespace {


// These are the name tables for the published enums and the options set, used when properties are
// read and written.
const TEnumName<TAlignment> kAlignments[] = {
    {taLeftJustify, "taLeftJustify"}, {taRightJustify, "taRightJustify"}, {taCenter, "taCenter"}};
const TEnumName<TMColumnButtonStyle> kButtonStyles[] = {{cbsNone, "cbsNone"},
                                                        {cbsComboOnly, "cbsComboOnly"},
                                                        {cbsComboEdit, "cbsComboEdit"},
                                                        {cbsLookupOnly, "cbsLookupOnly"},
                                                        {cbsLookupEdit, "cbsLookupEdit"}};
const TEnumName<TMDBGridOption> kGridOptions[] = {
    {dgEditing, "dgEditing"}, {dgTitles, "dgTitles"}, {dgIndicator, "dgIndicator"}};

// These are the four title flags that TMColumnTitle::RestoreDefaults removes from the column's
// assigned set.
const TMColumnValues kTitleValues{cvTitleColor, cvTitleCaption, cvTitleAlignment, cvTitleFont};

// Copies Source into Font with its change notification detached, so that
// following a default never marks the font assigned.
void QuietCopy(TFont* Font, TFont* Source) {
  // Copying a font onto itself is skipped.
  if (Font == Source) return;
  TNotifyEvent saved = std::move(Font->OnChange);
  Font->OnChange = nullptr;
  // The handler is put back on every exit, including when Assign throws.
  base::ScopeExit reattach([&] { Font->OnChange = std::move(saved); });
  Font->Assign(Source);
}

}  // namespace

// ---------------------------------------------------------------------------
// Owner grid
// ---------------------------------------------------------------------------

TMCustomDBGrid::TMCustomDBGrid(TComponent* AOwner) : TMCustomDBGrid(AOwner, TMColumn::StaticClass()) {}

// The column collection is made with this grid as its owner and with the class to build its
// columns from.
TMCustomDBGrid::TMCustomDBGrid(TComponent* AOwner, TClass ColumnClass)
    : TCustomGrid(AOwner),
      title_font_(std::make_unique<TFont>()),
      columns_(std::make_unique<TMDBGridColumns>(this, ColumnClass)) {}

TMCustomDBGrid::~TMCustomDBGrid() = default;

void TMCustomDBGrid::Publish(TClassBuilder<TMCustomDBGrid>& c) {
  // Columns are stored in layouts under the name "Coloanele".
  c.Object("Coloanele", &TMCustomDBGrid::Columns);
  c.Set<TMDBGridOption>("Options", &TMCustomDBGrid::Options, &TMCustomDBGrid::SetOptions,
                        std::span<const TEnumName<TMDBGridOption>>(kGridOptions));
  c.Object("TitleFont", &TMCustomDBGrid::TitleFont);
}

void TMCustomDBGrid::SetColumns(TMDBGridColumns* Value) { columns_->Assign(Value); }

// An empty Begin/End pair. At the outermost level it runs InternalLayout at once; inside an open
// BeginLayout it only counts, and the outer EndLayout does the layout.
void TMCustomDBGrid::LayoutChanged() {
  BeginLayout(this);
  EndLayout(this);
}

void TMCustomDBGrid::Loaded() {
  TCustomGrid::Loaded();
  LayoutChanged();
}

void TMCustomDBGrid::InternalLayout() {
  int n = columns_->Count();
  // For example, an indicator offset of 1 and 3 columns give 4 grid columns, and the widths of
  // grid columns 1 to 3 are taken from the columns' Width.
  SetColCount(indicator_offset_ + n);
  for (int i = 0; i < n; ++i) SetColWidths(DataToGridColumn(this, i), columns_->Items(i)->Width());
}

void BeginGridUpdate(TMCustomDBGrid* Grid) { ++Grid->update_lock_; }

void EndGridUpdate(TMCustomDBGrid* Grid) {
  // An unbalanced end is ignored, so the lock never goes below zero.
  if (Grid->update_lock_ > 0) --Grid->update_lock_;
}

void BeginLayout(TMCustomDBGrid* Grid) {
  BeginGridUpdate(Grid);
  // Only the outermost begin opens the collection's update.
  if (Grid->layout_lock_ == 0) Grid->Columns()->BeginUpdate();
  ++Grid->layout_lock_;
}

void EndLayout(TMCustomDBGrid* Grid) {
  // An end without a begin does nothing.
  if (Grid->layout_lock_ == 0) return;
  // Each step runs even when the one before it raised; the first error propagates.
  std::exception_ptr error;
  try {
    // Only the outermost end lays out and closes the collection's update. The lock is still 1
    // during both steps, so a LayoutChanged reached from either step only counts and does not lay
    // out again.
    if (Grid->layout_lock_ == 1) Grid->InternalLayout();
  } catch (...) {
    error = std::current_exception();
  }
  try {
    if (Grid->layout_lock_ == 1) Grid->Columns()->EndUpdate();
  } catch (...) {
    if (!error) error = std::current_exception();
  }
  // The lock and the update counter are balanced before any error is rethrown.
  --Grid->layout_lock_;
  EndGridUpdate(Grid);
  if (error) std::rethrow_exception(error);
}

// For example, with an indicator offset of 1, data column 0 is grid column 1.
int DataToGridColumn(const TMCustomDBGrid* Grid, int DataCol) { return DataCol + Grid->IndicatorOffset(); }

// ---------------------------------------------------------------------------
// Title
// ---------------------------------------------------------------------------

TMColumnTitle::TMColumnTitle(TMColumn* Column) : column_(Column), font_(std::make_unique<TFont>()) {
  // The copy is made before OnChange is attached, so it does not mark the title font assigned.
  font_->Assign(DefaultFont());
  font_->OnChange = [this](TObject*) { FontChanged(); };
}

TMColumnTitle::~TMColumnTitle() = default;

void TMColumnTitle::Publish(TClassBuilder<TMColumnTitle>& c) {
  c.Enum<TAlignment>("Alignment", &TMColumnTitle::Alignment, &TMColumnTitle::SetAlignment,
                     std::span<const TEnumName<TAlignment>>(kAlignments))
      .Stored([](const TMColumnTitle& t) { return t.IsAssigned(cvTitleAlignment) && t.alignment_ != taCenter; });
  c.String("Caption", &TMColumnTitle::Caption, &TMColumnTitle::SetCaption)
      .Stored([](const TMColumnTitle& t) { return t.IsAssigned(cvTitleCaption) && t.caption_ != t.DefaultCaption(); });
  c.IntIdent("Color", &TMColumnTitle::Color, &TMColumnTitle::SetColor, ColorPropertyIdent, ColorPropertyName)
      .Stored([](const TMColumnTitle& t) { return t.IsAssigned(cvTitleColor) && t.color_ != t.DefaultColor(); });
  c.Object("Font", &TMColumnTitle::Font).Stored([](const TMColumnTitle& t) { return t.IsAssigned(cvTitleFont); });
}

// The title's flags live in its column's assigned set.
bool TMColumnTitle::IsAssigned(TMColumnValue V) const { return column_->IsAssigned(V); }

TAlignment TMColumnTitle::Alignment() const {
  return IsAssigned(cvTitleAlignment) ? alignment_ : DefaultAlignment();
}

void TMColumnTitle::SetAlignment(TAlignment Value) {
  // The column is notified only when StoreAssigned reports a change.
  if (StoreAssigned(alignment_, column_->assigned_, cvTitleAlignment, Value)) column_->Notify(false);
}

std::string TMColumnTitle::Caption() const { return IsAssigned(cvTitleCaption) ? caption_ : DefaultCaption(); }

void TMColumnTitle::SetCaption(const std::string& Value) {
  if (StoreAssigned(caption_, column_->assigned_, cvTitleCaption, Value)) column_->Notify(false);
}

TColor TMColumnTitle::Color() const { return IsAssigned(cvTitleColor) ? color_ : DefaultColor(); }

void TMColumnTitle::SetColor(TColor Value) {
  if (StoreAssigned(color_, column_->assigned_, cvTitleColor, Value)) column_->Notify(false);
}

TFont* TMColumnTitle::Font() const {
  if (!IsAssigned(cvTitleFont)) {
    TFont* def = DefaultFont();
    // An unassigned font is copied again only when its handle or colour differs from the default,
    // and the copy does not mark it assigned.
    if (def->Handle() != font_->Handle() || def->Color() != font_->Color()) QuietCopy(font_.get(), def);
  }
  return font_.get();
}

// Unlike TMColumn::SetFont, this does not add cvTitleFont itself; that is left to FontChanged
// through the font's OnChange.
void TMColumnTitle::SetFont(TFont* Value) { font_->Assign(Value); }

TColor TMColumnTitle::DefaultColor() const {
  TMCustomDBGrid* g = column_->Grid();
  // With no grid, the colour falls back to clBtnFace and the font to the column's own font.
  return g ? g->FixedColor() : clBtnFace;
}

TFont* TMColumnTitle::DefaultFont() const {
  TMCustomDBGrid* g = column_->Grid();
  return g ? g->TitleFont() : column_->Font();
}

std::string TMColumnTitle::DefaultCaption() const {
  TField* f = column_->Field();
  if (!f) return column_->FieldName();
  try {
    // A DisplayName that throws a std::exception falls back to the field name.
    return f->DisplayName();
  } catch (const std::exception&) {
    return column_->FieldName();
  }
}

void TMColumnTitle::RefreshDefaultFont() {
  if (IsAssigned(cvTitleFont)) return;
  QuietCopy(font_.get(), DefaultFont());
}

void TMColumnTitle::FontChanged() {
  // Any change to the title font marks it assigned and notifies with the font flag set.
  column_->assigned_ += cvTitleFont;
  column_->Notify(true);
}

void TMColumnTitle::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TMColumnTitle*>(Source);
  if (!src) {
    TPersistent::Assign(Source);
    return;
  }
  // Only values assigned in the source are copied, each through its setter, so each notifies the
  // column on its own.
  TMColumnValues sv = src->column_->AssignedValues();
  if (sv.Contains(cvTitleAlignment)) SetAlignment(src->Alignment());
  if (sv.Contains(cvTitleColor)) SetColor(src->Color());
  if (sv.Contains(cvTitleCaption)) SetCaption(src->Caption());
  if (sv.Contains(cvTitleFont)) SetFont(src->Font());
}

void TMColumnTitle::RestoreDefaults() {
  // Whether the font was assigned is read before the flags are cleared; only then does Notify get
  // true.
  bool fontAssigned = IsAssigned(cvTitleFont);
  column_->assigned_ -= kTitleValues;
  caption_.clear();
  RefreshDefaultFont();
  column_->Notify(fontAssigned);
}

// ---------------------------------------------------------------------------
// Column
// ---------------------------------------------------------------------------

namespace {
TMCustomDBGrid* GridOf(TCollection* Collection) {
  // Gives null for a collection that is not a TMDBGridColumns, so a free column has no grid.
  auto* c = dynamic_cast<TMDBGridColumns*>(Collection);
  return c ? c->Grid() : nullptr;
}
}  // namespace

TMColumn::TLayoutScope::TLayoutScope(TCollection* Collection)
    : grid_(GridOf(Collection)), exceptions_(std::uncaught_exceptions()) {
  if (grid_) BeginLayout(grid_);
}

TMColumn::TLayoutScope::~TLayoutScope() noexcept(false) {
  if (!grid_) return;
  // More exceptions in flight than at the start means construction is unwinding; an error from
  // EndLayout is then swallowed, because a throw from a destructor during unwinding would end the
  // program.
  if (std::uncaught_exceptions() > exceptions_) {
    // Creation failed: close the layout, the first error wins.
    try {
      EndLayout(grid_);
    } catch (...) {
    }
    return;
  }
  EndLayout(grid_);
}

// The scope is a temporary in the delegating call, so it lives until the target constructor
// finishes: the layout stays open while the column is built and closes once it is complete.
TMColumn::TMColumn(TCollection* Collection) : TMColumn(Collection, TLayoutScope(Collection), &TMColumn::MakeTitle) {}

TMColumn::TMColumn(TCollection* Collection, const TLayoutScope& Scope, TTitleMaker Make)
    : TCollectionItem(Collection) {
  (void)Scope;
  font_ = std::make_unique<TFont>();
  // The font copies the default before OnChange is attached, so it starts out unassigned. The
  // title is made last, so title_ is null while anything before it runs.
  QuietCopy(font_.get(), DefaultFont());
  font_->OnChange = [this](TObject*) { FontChanged(); };
  title_.reset(Make(this));
}

TMColumn::~TMColumn() {
  // The title is released first because it refers back to this column.
  title_.reset();
  font_.reset();
  pick_list_.reset();
}

TMColumnTitle* TMColumn::MakeTitle(TMColumn* Column) { return new TMColumnTitle(Column); }

TMColumnTitle* TMColumn::CreateTitle() { return new TMColumnTitle(this); }

void TMColumn::Publish(TClassBuilder<TMColumn>& c) {
  c.Enum<TAlignment>("Alignment", &TMColumn::Alignment, &TMColumn::SetAlignment,
                     std::span<const TEnumName<TAlignment>>(kAlignments))
      .Stored([](const TMColumn& x) { return x.IsAssigned(cvAlignment); });
  c.Enum<TMColumnButtonStyle>("ButtonStyle", &TMColumn::ButtonStyle, &TMColumn::SetButtonStyle,
                              std::span<const TEnumName<TMColumnButtonStyle>>(kButtonStyles))
      .Default("cbsNone");
  c.IntIdent("Color", &TMColumn::Color, &TMColumn::SetColor, ColorPropertyIdent, ColorPropertyName)
      .Stored([](const TMColumn& x) { return x.IsAssigned(cvColor) && x.color_ != x.DefaultColor(); });
  c.Integer("DropDownRows", &TMColumn::DropDownRows, &TMColumn::SetDropDownRows).Default(7);
  c.String("FieldName", &TMColumn::FieldName, &TMColumn::SetFieldName).Stored([](const TMColumn&) { return true; });
  c.Object("Font", &TMColumn::Font).Stored([](const TMColumn& x) { return x.IsAssigned(cvFont); });
  c.Object("PickList", &TMColumn::PickList);
  c.Boolean("ReadOnly", &TMColumn::ReadOnly, &TMColumn::SetReadOnly)
      .Stored([](const TMColumn& x) { return x.IsAssigned(cvReadOnly) && x.read_only_; });
  c.Boolean("TranslateValue", &TMColumn::TranslateValue, &TMColumn::SetTranslateValue)
      .Stored([](const TMColumn& x) { return x.IsAssigned(cvTranslateValue) && x.translate_value_; });
  c.Object("Title", &TMColumn::Title);
  c.Integer("Width", &TMColumn::Width, &TMColumn::SetWidth)
      .Stored([](const TMColumn& x) { return x.IsAssigned(cvWidth) && x.width_ != x.DefaultWidth(); });
}

TMCustomDBGrid* TMColumn::Grid() const { return GridOf(Collection()); }

TField* TMColumn::Field() const {
  // The field is looked up lazily and cached: only while none is held and a name is set, and only
  // when the data set is active or has persistent fields.
  if (!field_ && !field_name_.empty()) {
    TMCustomDBGrid* g = Grid();
    TDataSet* ds = g ? g->DataSet() : nullptr;
    if (ds && (ds->Active() || !ds->DefaultFields()))
      const_cast<TMColumn*>(this)->SetField(ds->FindField(field_name_));
  }
  return field_;
}

void TMColumn::SetField(TField* Value) {
  if (Value == field_) return;
  field_ = Value;
  // A found field also replaces the name with the field's own FieldName; clearing the field keeps
  // the name.
  if (Value) field_name_ = Value->FieldName();
  Notify(false);
}

void TMColumn::SetFieldName(const std::string& Value) {
  TField* candidate = nullptr;
  TMCustomDBGrid* g = Grid();
  // No lookup happens while the grid is loading or for an empty name; the name is kept anyway, so
  // a later Field() call can still resolve it.
  if (g && g->DataSet() && !g->ComponentState().Contains(csLoading) && !Value.empty())
    candidate = g->DataSet()->FindField(Value);
  field_name_ = Value;
  SetField(candidate);
  Notify(false);
}

TAlignment TMColumn::Alignment() const { return IsAssigned(cvAlignment) ? alignment_ : DefaultAlignment(); }

void TMColumn::SetAlignment(TAlignment Value) {
  if (StoreAssigned(alignment_, assigned_, cvAlignment, Value)) Notify(false);
}

void TMColumn::SetButtonStyle(TMColumnButtonStyle Value) {
  // Setting the same style again is a no-op and sends no notice.
  if (Value == button_style_) return;
  button_style_ = Value;
  Notify(false);
}

TColor TMColumn::Color() const { return IsAssigned(cvColor) ? color_ : DefaultColor(); }

void TMColumn::SetColor(TColor Value) {
  if (StoreAssigned(color_, assigned_, cvColor, Value)) Notify(false);
}

TFont* TMColumn::Font() const {
  if (!IsAssigned(cvFont)) {
    TFont* def = DefaultFont();
    // Without a grid the default is font_ itself, so nothing is copied.
    if (def != font_.get() && def->Handle() != font_->Handle()) QuietCopy(font_.get(), def);
  }
  return font_.get();
}

void TMColumn::SetFont(TFont* Value) {
  font_->Assign(Value);
  assigned_ += cvFont;
  Notify(true);
}

TStrings* TMColumn::PickList() const {
  // The list is created on first read, even from a const column.
  if (!pick_list_) pick_list_ = std::make_unique<TStringList>();
  return pick_list_.get();
}

void TMColumn::SetPickList(TStrings* Value) {
  // Passing nil drops the list; passing the list itself is not copied onto itself.
  if (!Value) {
    pick_list_.reset();
    return;
  }
  TStrings* list = PickList();
  if (list != Value) list->Assign(Value);
}

bool TMColumn::ReadOnly() const { return IsAssigned(cvReadOnly) ? read_only_ : DefaultReadOnly(); }

void TMColumn::SetReadOnly(bool Value) {
  if (StoreAssigned(read_only_, assigned_, cvReadOnly, Value)) Notify(false);
}

bool TMColumn::TranslateValue() const {
  return IsAssigned(cvTranslateValue) ? translate_value_ : DefaultTranslateValue();
}

void TMColumn::SetTranslateValue(bool Value) {
  if (StoreAssigned(translate_value_, assigned_, cvTranslateValue, Value)) Notify(false);
}

int TMColumn::Width() const { return IsAssigned(cvWidth) ? width_ : DefaultWidth(); }

void TMColumn::SetWidth(int Value) {
  // While unassigned, a width equal to the default stays unassigned and keeps following the
  // default; for example, 64 with a default of 64 stores nothing, while 80 is stored and marked.
  // Notify runs in every case.
  if (IsAssigned(cvWidth) || Value != DefaultWidth()) {
    width_ = Value;
    assigned_ += cvWidth;
  }
  Notify(false);
}

TAlignment TMColumn::DefaultAlignment() const {
  TField* f = Field();
  if (!f) return taLeftJustify;
  try {
    // A field alignment that throws a std::exception falls back to taLeftJustify.
    return f->Alignment();
  } catch (const std::exception&) {
    return taLeftJustify;
  }
}

TColor TMColumn::DefaultColor() const {
  TMCustomDBGrid* g = Grid();
  return g ? g->Color() : clWindow;
}

TFont* TMColumn::DefaultFont() const {
  TMCustomDBGrid* g = Grid();
  return g ? g->Font() : font_.get();
}

int TMColumn::DefaultWidth() const {
  TMCustomDBGrid* g = Grid();
  if (!g) return 64;
  TField* f = Field();
  if (!f) return g->DefaultColWidth();
  TCanvas* canvas = g->Canvas();
  HDC screen = nullptr;
  // A grid with no window handle measures on a borrowed screen DC, which giveBack releases and
  // detaches on both the normal and the throwing path.
  if (!g->HandleAllocated()) {
    screen = GetDC(nullptr);
    canvas->SetHandle(screen);
  }
  auto giveBack = [&] {
    if (!screen) return;
    ReleaseDC(nullptr, screen);
    canvas->SetHandle(nullptr);
  };
  int w = 0;
  try {
    canvas->SetFont(Font());
    TTextMetric tm;
    GetTextMetrics(canvas->Handle(), tm);
    int o = tm.tmOverhang;
    int z = canvas->TextWidth("0");
    // For example, a digit 8 pixels wide with no overhang and a DisplayWidth of 10 gives
    // (8-0)*10+0+4 = 84.
    w = (z - o) * f->DisplayWidth() + o + 4;
    // A column still being made has no title yet.
    if (g->Options().Contains(dgTitles) && title_) {
      canvas->SetFont(title_->Font());
      // With titles shown, a wider caption wins: a caption 100 pixels wide gives 104.
      int t = canvas->TextWidth(title_->Caption()) + 4;
      if (t > w) w = t;
    }
  } catch (...) {
    giveBack();
    throw;
  }
  giveBack();
  return w;
}

void TMColumn::RefreshDefaultFont() {
  if (IsAssigned(cvFont)) return;
  QuietCopy(font_.get(), DefaultFont());
}

void TMColumn::FontChanged() {
  assigned_ += cvFont;
  // An unassigned title may take its default font from this column, so it is resynced first.
  if (title_) title_->RefreshDefaultFont();
  Notify(false);
}

void TMColumn::RestoreDefaults() {
  bool fontAssigned = IsAssigned(cvFont);
  // The title resets first; then every column flag is cleared, the font follows its default
  // quietly, the pick list goes, and the button style returns to cbsNone.
  title_->RestoreDefaults();
  assigned_ = TMColumnValues();
  RefreshDefaultFont();
  pick_list_.reset();
  SetButtonStyle(cbsNone);
  Notify(fontAssigned);
}

void TMColumn::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TMColumn*>(Source);
  if (!src) {
    TCollectionItem::Assign(Source);
    return;
  }
  // Copying a column onto itself would first wipe what it copies.
  if (src == this) return;
  TCollection* coll = Collection();
  InUpdate(coll, [&] {
    // The target is reset first, and then only the source's assigned values are copied.
    RestoreDefaults();
    SetFieldName(src->FieldName());
    extra_text_ = src->extra_text_;
    TMColumnValues sv = src->assigned_;
    if (sv.Contains(cvColor)) SetColor(src->Color());
    if (sv.Contains(cvWidth)) SetWidth(src->Width());
    if (sv.Contains(cvFont)) SetFont(src->Font());
    if (sv.Contains(cvAlignment)) SetAlignment(src->Alignment());
    if (sv.Contains(cvReadOnly)) SetReadOnly(src->ReadOnly());
    if (sv.Contains(cvTranslateValue)) SetTranslateValue(src->TranslateValue());
    SetTitle(src->Title());
    drop_down_rows_ = src->drop_down_rows_;
    SetButtonStyle(src->ButtonStyle());
    // Reading the source's PickList creates an empty list there if it had none, so the target
    // always ends with a list.
    SetPickList(src->PickList());
  });
}

// ---------------------------------------------------------------------------
// Collection
// ---------------------------------------------------------------------------

TMDBGridColumns::TMDBGridColumns(TMCustomDBGrid* Grid, TClass ItemClass) : TCollection(ItemClass, Grid), grid_(Grid) {}

void TMDBGridColumns::Update(TCollectionItem* Item) {
  // Nothing happens without a grid or while it is loading; a null item lays out the whole grid.
  if (!grid_ || grid_->ComponentState().Contains(csLoading)) return;
  if (!Item) {
    grid_->LayoutChanged();
    return;
  }
  // An item still inside its base constructor is not a column yet.
  auto* col = dynamic_cast<TMColumn*>(Item);
  // Otherwise only this column's grid column is invalidated and given the column's width.
  if (!col || !col->Title()) return;
  int c = DataToGridColumn(grid_, Item->Index());
  grid_->InvalidateCol(c);
  grid_->SetColWidths(c, col->Width());
}

// Registers the column class so that layouts can name it.
void ColgridStartup() { RegisterClass(TMColumn::StaticClass()); }
