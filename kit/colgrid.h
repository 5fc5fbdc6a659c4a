#pragma once
// Column model of the suite's data grids: TMDBGridColumns of TMColumn items,
// each with a TMColumnTitle. Ten values of a column and its title are either
// assigned (a bit in AssignedValues) or follow a default worked out on every
// read from the bound field, the owner grid or a constant; only assigned
// values are stored in a layout and copied by Assign.
//
// The owner grid is reached through TMCustomDBGrid: the members the column
// model reads of a data grid, on top of TCustomGrid. Real grids derive from it.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/classes.h"
#include "platform/ui/graphics.h"
#include "platform/ui/grids.h"

class TField;
class TDataSet;
class TMColumn;
class TMDBGridColumns;

enum TMColumnButtonStyle { cbsNone, cbsComboOnly, cbsComboEdit, cbsLookupOnly, cbsLookupEdit };

// Bit n of AssignedValues.
enum TMColumnValue {
  cvColor,            // $001
  cvWidth,            // $002
  cvFont,             // $004
  cvAlignment,        // $008
  cvReadOnly,         // $010
  cvTitleColor,       // $020
  cvTitleCaption,     // $040
  cvTitleAlignment,   // $080
  cvTitleFont,        // $100
  cvTranslateValue,   // $200
};
using TMColumnValues = TSet<TMColumnValue>;

// Stores VALUE in a column property that follows its default until it is
// assigned, and marks it assigned in ASSIGNED. False, and nothing stored, when
// the property is assigned and holds VALUE already.
template <class T, class Flags, class Flag>
bool StoreAssigned(T& Member, Flags& Assigned, Flag Which, const T& Value) {
  if (Assigned.Contains(Which) && Value == Member) return false;
  Member = Value;
  Assigned += Which;
  return true;
}

enum TMDBGridOption { dgEditing, dgTitles, dgIndicator };
using TMDBGridOptions = TSet<TMDBGridOption>;

// ---------------------------------------------------------------------------
// The owner grid, as far as the column model reads it
// ---------------------------------------------------------------------------

class TMCustomDBGrid : public TCustomGrid {
  DC_CLASS(TMCustomDBGrid, TCustomGrid)

 public:
  explicit TMCustomDBGrid(TComponent* AOwner);
  // A grid whose columns are of ColumnClass (a TMColumn descendant).
  TMCustomDBGrid(TComponent* AOwner, TClass ColumnClass);
  ~TMCustomDBGrid() override;

  TFont* TitleFont() const { return title_font_.get(); }
  void SetTitleFont(TFont* Value) { title_font_->Assign(Value); }
  TMDBGridOptions Options() const { return options_; }
  void SetOptions(TMDBGridOptions Value) { options_ = Value; }
  // The dataset of the grid's data link (not owned; may be none).
  TDataSet* DataSet() const { return dataset_; }
  void SetDataSet(TDataSet* Value) { dataset_ = Value; }
  // Grid columns ahead of the first data column.
  uint8_t IndicatorOffset() const { return indicator_offset_; }
  void SetIndicatorOffset(uint8_t Value) { indicator_offset_ = Value; }
  // The column collection (published as Coloanele).
  TMDBGridColumns* Columns() const { return columns_.get(); }
  void SetColumns(TMDBGridColumns* Value);
  uint8_t UpdateLock() const { return update_lock_; }
  uint8_t LayoutLock() const { return layout_lock_; }

  // Rebuilds the grid's columns from the collection.
  virtual void LayoutChanged();
  // Changes made while the grid was read reached no update: lay out once.
  void Loaded() override;

 protected:
  // The grid's layout work when the outermost layout ends: one grid column
  // per data column after the indicator columns, each as wide as its column.
  virtual void InternalLayout();

 private:
  friend void BeginGridUpdate(TMCustomDBGrid* Grid);
  friend void EndGridUpdate(TMCustomDBGrid* Grid);
  friend void BeginLayout(TMCustomDBGrid* Grid);
  friend void EndLayout(TMCustomDBGrid* Grid);
  static void Publish(TClassBuilder<TMCustomDBGrid>& c);
  std::unique_ptr<TFont> title_font_;
  std::unique_ptr<TMDBGridColumns> columns_;
  TMDBGridOptions options_{dgTitles};
  TDataSet* dataset_ = nullptr;
  uint8_t indicator_offset_ = 0;
  uint8_t update_lock_ = 0;
  uint8_t layout_lock_ = 0;
};

void BeginGridUpdate(TMCustomDBGrid* Grid);
void EndGridUpdate(TMCustomDBGrid* Grid);
void BeginLayout(TMCustomDBGrid* Grid);
void EndLayout(TMCustomDBGrid* Grid);
int DataToGridColumn(const TMCustomDBGrid* Grid, int DataCol);

// ---------------------------------------------------------------------------
// Title
// ---------------------------------------------------------------------------

class TMColumnTitle : public TPersistent {
  DC_CLASS(TMColumnTitle, TPersistent)

 public:
  using CreateArg = TMColumn;
  explicit TMColumnTitle(TMColumn* Column);
  ~TMColumnTitle() override;
  TMColumnTitle(const TMColumnTitle&) = delete;
  TMColumnTitle& operator=(const TMColumnTitle&) = delete;

  TMColumn* Column() const { return column_; }

  TAlignment Alignment() const;
  void SetAlignment(TAlignment Value);
  std::string Caption() const;
  virtual void SetCaption(const std::string& Value);
  TColor Color() const;
  void SetColor(TColor Value);
  TFont* Font() const;
  void SetFont(TFont* Value);

  void Assign(TPersistent* Source) override;
  virtual void RestoreDefaults();

  TAlignment DefaultAlignment() const { return taCenter; }
  TColor DefaultColor() const;
  TFont* DefaultFont() const;
  std::string DefaultCaption() const;
  void RefreshDefaultFont();

 protected:
  void FontChanged();

 private:
  static void Publish(TClassBuilder<TMColumnTitle>& c);
  bool IsAssigned(TMColumnValue V) const;
  TMColumn* column_;
  std::string caption_;
  std::unique_ptr<TFont> font_;
  TColor color_ = clBtnFace;
  TAlignment alignment_ = taCenter;
};

// ---------------------------------------------------------------------------
// Column
// ---------------------------------------------------------------------------

class TMColumn : public TCollectionItem {
  DC_CLASS(TMColumn, TCollectionItem)

 public:
  explicit TMColumn(TCollection* Collection);
  ~TMColumn() override;
  TMColumn(const TMColumn&) = delete;
  TMColumn& operator=(const TMColumn&) = delete;

  // The owner grid: the collection's Grid when it is a TMDBGridColumns.
  TMCustomDBGrid* Grid() const;
  // The bound field; looked up by FieldName on first read when the grid's
  // dataset can give it.
  TField* Field() const;
  virtual void SetField(TField* Value);

  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(const std::string& Value);
  const std::string& ExtraText() const { return extra_text_; }
  void SetExtraText(const std::string& Value) { extra_text_ = Value; }

  TAlignment Alignment() const;
  virtual void SetAlignment(TAlignment Value);
  TMColumnButtonStyle ButtonStyle() const { return button_style_; }
  void SetButtonStyle(TMColumnButtonStyle Value);
  TColor Color() const;
  void SetColor(TColor Value);
  int DropDownRows() const { return drop_down_rows_; }
  void SetDropDownRows(int Value) { drop_down_rows_ = Value; }
  TFont* Font() const;
  void SetFont(TFont* Value);
  // Created empty on first read.
  TStrings* PickList() const;
  // nullptr frees the list; anything else is copied into it.
  void SetPickList(TStrings* Value);
  bool ReadOnly() const;
  virtual void SetReadOnly(bool Value);
  bool TranslateValue() const;
  void SetTranslateValue(bool Value);
  TMColumnTitle* Title() const { return title_.get(); }
  void SetTitle(TMColumnTitle* Value) { title_->Assign(Value); }
  int Width() const;
  virtual void SetWidth(int Value);

  TMColumnValues AssignedValues() const { return assigned_; }

  void Assign(TPersistent* Source) override;
  virtual void RestoreDefaults();

  TAlignment DefaultAlignment() const;
  TColor DefaultColor() const;
  TFont* DefaultFont() const;
  bool DefaultReadOnly() const { return false; }
  bool DefaultTranslateValue() const { return false; }
  int DefaultWidth() const;
  void RefreshDefaultFont();

 protected:
  // Brackets a column's creation in its grid's BeginLayout/EndLayout.
  class TLayoutScope {
   public:
    explicit TLayoutScope(TCollection* Collection);
    ~TLayoutScope() noexcept(false);
    TLayoutScope(const TLayoutScope&) = delete;
    TLayoutScope& operator=(const TLayoutScope&) = delete;

   private:
    TMCustomDBGrid* grid_;
    int exceptions_;
  };
  using TTitleMaker = TMColumnTitle* (*)(TMColumn* Column);
  // Descendants pass the maker of their title class: a base constructor
  // cannot reach the descendant's CreateTitle.
  TMColumn(TCollection* Collection, const TLayoutScope& Scope, TTitleMaker MakeTitle);

  // Returns a new title of this column's title class.
  virtual TMColumnTitle* CreateTitle();
  void FontChanged();
  void Notify(bool AllItems) { Changed(AllItems); }

 private:
  friend class TMColumnTitle;
  static void Publish(TClassBuilder<TMColumn>& c);
  static TMColumnTitle* MakeTitle(TMColumn* Column);
  bool IsAssigned(TMColumnValue V) const { return assigned_.Contains(V); }

  mutable TField* field_ = nullptr;
  std::string field_name_;
  std::string extra_text_;
  TColor color_ = clWindow;
  int width_ = 64;
  std::unique_ptr<TMColumnTitle> title_;
  std::unique_ptr<TFont> font_;
  mutable std::unique_ptr<TStringList> pick_list_;
  int drop_down_rows_ = 7;
  TMColumnButtonStyle button_style_ = cbsNone;
  TAlignment alignment_ = taLeftJustify;
  bool read_only_ = false;
  bool translate_value_ = false;
  TMColumnValues assigned_;
};

// ---------------------------------------------------------------------------
// Collection
// ---------------------------------------------------------------------------

class TMDBGridColumns : public TCollection {
  DC_CLASS(TMDBGridColumns, TCollection)

 public:
  TMDBGridColumns(TMCustomDBGrid* Grid, TClass ItemClass);
  TMCustomDBGrid* Grid() const { return grid_; }
  TMColumn* Items(int Index) const { return static_cast<TMColumn*>(TCollection::Items(Index)); }
  TMColumn* Add() { return static_cast<TMColumn*>(TCollection::Add()); }

 protected:
  void Update(TCollectionItem* Item) override;

 private:
  TMCustomDBGrid* grid_;
};

// Unit start-up: registers TMColumn for form streaming.
void ColgridStartup();
