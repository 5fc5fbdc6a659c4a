#pragma once
// The class library's data-access base: the dataset with its states and
// record navigation contract, the field objects that read and write the
// current record, field and index definitions, and EDatabaseError.
//
// A dataset keeps the current record as the engine's own record bytes; a
// field decodes its value from them on every read (nothing is cached, so a
// read after a move shows the new record) and encodes into the edit buffer
// on every write. TTable (dbtables.h) is the one concrete dataset.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/classes.h"
#include "platform/rtl/sysutils.h"

namespace paradox {
struct FieldDef;
}

class TDataSet;
class TField;

// Errors of the data-access classes that do not come from the engine.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// The class library's message texts.
inline constexpr const char* SFieldNotFound = "Field '%s' not found";
inline constexpr const char* SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* SNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* SFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr const char* SFieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char* SInvalidIntegerValue = "'%s' is not a valid integer value for field '%s'";
inline constexpr const char* SInvalidFloatValue = "'%s' is not a valid floating point value for field '%s'";
inline constexpr const char* SInvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char* SInvalidDateValue = "%s is not a valid date and time for field '%s'";

enum TFieldType {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
  ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
  ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary
};

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey };

enum TDataEvent {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
  deUpdateRecord, deUpdateState, deCheckBrowseMode, dePropertyChange, deFieldListChange,
  deFocusControl
};

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;

// ---------------------------------------------------------------------------
// Fields
// ---------------------------------------------------------------------------

// One column of the dataset's current record. Made by the dataset when it
// opens (one per column of the table, in table order) and freed when it closes.
class TField : public TPersistent {
  DC_CLASS(TField, TPersistent)

 public:
  ~TField() override;

  TDataSet* DataSet() const { return dataset_; }
  const std::string& FieldName() const { return name_; }
  int FieldNo() const { return index_ + 1; }  // 1-based, as the engine numbers columns
  int Index() const { return index_; }        // position among the dataset's fields
  TFieldType DataType() const { return type_; }
  int Size() const { return size_; }
  bool IsBlob() const;

  const std::string& DisplayLabel() const { return label_.empty() ? name_ : label_; }
  void SetDisplayLabel(const std::string& Value) { label_ = Value; }
  const std::string& DisplayName() const { return DisplayLabel(); }
  int DisplayWidth() const { return width_ > 0 ? width_ : DefaultWidth(); }
  void SetDisplayWidth(int Value) { width_ = Value; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment Value) { alignment_ = Value; }
  bool Visible() const { return visible_; }
  void SetVisible(bool Value) { visible_ = Value; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool Value) { readOnly_ = Value; }
  bool Required() const { return required_; }
  void SetRequired(bool Value) { required_ = Value; }

  // A blank value (all-zero bytes in the record). Blank values read as 0,
  // False or the empty text.
  bool IsNull() const;
  // Makes the value blank (the dataset must be editing).
  void Clear();

  virtual std::string AsString() const;
  virtual int32_t AsInteger() const;
  virtual double AsFloat() const;
  virtual TDateTime AsDateTime() const;
  virtual bool AsBoolean() const;
  virtual void SetAsString(const std::string& Value);
  virtual void SetAsInteger(int32_t Value);
  virtual void SetAsFloat(double Value);
  virtual void SetAsDateTime(TDateTime Value);
  virtual void SetAsBoolean(bool Value);
  // Assigns a value of any kind through the setter that fits it (FindKey's values).
  void AssignValue(const TVarRec& Value);

 protected:
  TField() = default;
  virtual int DefaultWidth() const { return 10; }
  [[noreturn]] void AccessError(const char* TypeName) const;
  // The bytes of the current record (a blank record when there is none).
  const uint8_t* Record() const;
  const paradox::FieldDef& Def() const { return *def_; }
  // The writable record; raises unless the dataset is editing and the field may change.
  uint8_t* BeginWrite();
  // Reports the change (the dataset becomes Modified).
  void EndWrite();
  // Text, blob and memo values through the dataset's engine.
  std::string RecordText() const;
  void StoreText(const std::string& Utf8);
  std::string RecordBlob() const;
  std::string RecordMemo() const;

 private:
  friend class TDataSet;
  TDataSet* dataset_ = nullptr;
  const paradox::FieldDef* def_ = nullptr;
  int index_ = -1;
  TFieldType type_ = ftUnknown;
  int size_ = 0;
  std::string name_;
  std::string label_;
  int width_ = 0;
  TAlignment alignment_ = taLeftJustify;
  bool visible_ = true;
  bool readOnly_ = false;
  bool required_ = false;
};

// Alpha text, in UTF-8 (the table's code page is converted both ways).
class TStringField : public TField {
  DC_CLASS(TStringField, TField)

 public:
  TStringField() = default;
  std::string AsString() const override;
  int32_t AsInteger() const override;
  double AsFloat() const override;
  void SetAsString(const std::string& Value) override;
  void SetAsInteger(int32_t Value) override;
  void SetAsFloat(double Value) override;

 protected:
  int DefaultWidth() const override { return Size(); }
};

// Numbers: right-aligned, with a display format for lists and grids. A kind
// that holds fractions reads as an integer its value rounded to nearest,
// halves to even (EConvertError when that does not fit 32 bits), and stores
// an integer as that number.
class TNumericField : public TField {
  DC_CLASS(TNumericField, TField)

 public:
  TNumericField();
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t Value) override;
  const std::string& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const std::string& Value) { displayFormat_ = Value; }
  const std::string& EditFormat() const { return editFormat_; }
  void SetEditFormat(const std::string& Value) { editFormat_ = Value; }

 private:
  std::string displayFormat_;
  std::string editFormat_;
};

// Long integer (I). The smallest 32-bit value is the engine's blank and
// cannot be stored.
class TIntegerField : public TNumericField {
  DC_CLASS(TIntegerField, TNumericField)

 public:
  TIntegerField() : TIntegerField(-2147483647, 2147483647) {}
  std::string AsString() const override;
  int32_t AsInteger() const override;
  double AsFloat() const override;
  void SetAsString(const std::string& Value) override;
  void SetAsInteger(int32_t Value) override;
  void SetAsFloat(double Value) override;
  int32_t MinValue() const { return min_; }
  int32_t MaxValue() const { return max_; }

 protected:
  TIntegerField(int32_t Min, int32_t Max) : min_(Min), max_(Max) {}

 private:
  int32_t min_;
  int32_t max_;
};

// Short integer (S).
class TSmallintField : public TIntegerField {
  DC_CLASS(TSmallintField, TIntegerField)

 public:
  TSmallintField() : TIntegerField(-32767, 32767) {}
};

// Autoincrement (+): given by the engine when a record is inserted; read-only.
class TAutoIncField : public TIntegerField {
  DC_CLASS(TAutoIncField, TIntegerField)

 public:
  TAutoIncField();
};

// Number (N).
class TFloatField : public TNumericField {
  DC_CLASS(TFloatField, TNumericField)

 public:
  TFloatField() = default;
  std::string AsString() const override;
  double AsFloat() const override;
  void SetAsString(const std::string& Value) override;
  void SetAsFloat(double Value) override;
};

// Money ($): stored as a Number; only its display differs.
class TCurrencyField : public TFloatField {
  DC_CLASS(TCurrencyField, TFloatField)

 public:
  TCurrencyField() = default;
};

// BCD (#): a decimal number with Size decimals.
class TBCDField : public TNumericField {
  DC_CLASS(TBCDField, TNumericField)

 public:
  TBCDField() = default;
  std::string AsString() const override;
  double AsFloat() const override;
  void SetAsString(const std::string& Value) override;
  void SetAsFloat(double Value) override;
};

// Timestamp (@); dates and times below. Values are TDateTime: days from
// 30 December 1899, the fraction being the time of day.
class TDateTimeField : public TField {
  DC_CLASS(TDateTimeField, TField)

 public:
  TDateTimeField() = default;
  std::string AsString() const override;
  double AsFloat() const override { return AsDateTime(); }
  TDateTime AsDateTime() const override;
  void SetAsFloat(double Value) override { SetAsDateTime(Value); }
  void SetAsDateTime(TDateTime Value) override;
  void SetAsString(const std::string& Value) override;
};

// Date (D): a stored day number d reads as d - 693594, so a stored day 0
// reads -693594 and 30 December 1899 reads 0; a blank date reads 0 too.
class TDateField : public TDateTimeField {
  DC_CLASS(TDateField, TDateTimeField)

 public:
  TDateField() = default;
  std::string AsString() const override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime Value) override;
};

// Time (T): milliseconds since midnight.
class TTimeField : public TDateTimeField {
  DC_CLASS(TTimeField, TDateTimeField)

 public:
  TTimeField() = default;
  std::string AsString() const override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime Value) override;
};

// Logical (L).
class TBooleanField : public TField {
  DC_CLASS(TBooleanField, TField)

 public:
  TBooleanField() = default;
  std::string AsString() const override;
  bool AsBoolean() const override;
  void SetAsString(const std::string& Value) override;
  void SetAsBoolean(bool Value) override;

 protected:
  int DefaultWidth() const override { return 5; }
};

// Bytes (Y): raw bytes; AsString gives them unchanged.
class TBytesField : public TField {
  DC_CLASS(TBytesField, TField)

 public:
  TBytesField() = default;
  std::string AsString() const override;
  void SetAsString(const std::string& Value) override;
};

// Blobs (B, F, O): kept intact; AsString reads the whole blob and blob
// fields cannot be assigned. Size is the number of bytes the record keeps
// of the blob before its reference.
class TBlobField : public TField {
  DC_CLASS(TBlobField, TField)

 public:
  TBlobField() = default;
  std::string AsString() const override;
  void SetAsString(const std::string& Value) override;
};

// Memo (M): its text, converted from the table's code page.
class TMemoField : public TBlobField {
  DC_CLASS(TMemoField, TBlobField)

 public:
  TMemoField() = default;
  std::string AsString() const override;
};

// Graphic (G).
class TGraphicField : public TBlobField {
  DC_CLASS(TGraphicField, TBlobField)

 public:
  TGraphicField() = default;
};

// ---------------------------------------------------------------------------
// Field and index definitions
// ---------------------------------------------------------------------------

class TFieldDef : public TObject {
 public:
  TFieldDef(std::string Name, TFieldType DataType, int Size, bool Required, int FieldNo)
      : name_(std::move(Name)), type_(DataType), size_(Size), required_(Required), fieldNo_(FieldNo) {}
  const std::string& Name() const { return name_; }
  TFieldType DataType() const { return type_; }
  int Size() const { return size_; }
  bool Required() const { return required_; }
  int FieldNo() const { return fieldNo_; }

 private:
  std::string name_;
  TFieldType type_;
  int size_;
  bool required_;
  int fieldNo_;
};

// The columns of a table: filled when the table opens, or by the caller
// before CreateTable.
class TFieldDefs : public TObject {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TFieldDef* Items(int Index) const;
  void Add(const std::string& Name, TFieldType DataType, int Size = 0, bool Required = false);
  void Clear() { items_.clear(); }
  int IndexOf(const std::string& Name) const;  // case-insensitive, -1 when absent

 private:
  std::vector<std::unique_ptr<TFieldDef>> items_;
};

enum TIndexOption { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression };
using TIndexOptions = TSet<TIndexOption>;

class TIndexDef : public TObject {
 public:
  TIndexDef(std::string Name, std::string Fields, TIndexOptions Options)
      : name_(std::move(Name)), fields_(std::move(Fields)), options_(Options) {}
  const std::string& Name() const { return name_; }
  // The key fields' names separated by ';'.
  const std::string& Fields() const { return fields_; }
  TIndexOptions Options() const { return options_; }

 private:
  std::string name_;
  std::string fields_;
  TIndexOptions options_;
};

class TTable;

// The indexes of a table. Update reads them from the table's files, also
// while the table is closed.
class TIndexDefs : public TObject {
 public:
  explicit TIndexDefs(TTable* Table) : table_(Table) {}
  int Count() const { return static_cast<int>(items_.size()); }
  TIndexDef* Items(int Index) const;
  void Add(const std::string& Name, const std::string& Fields, TIndexOptions Options);
  void Clear() { items_.clear(); }
  void Update();

 private:
  TTable* table_;
  std::vector<std::unique_ptr<TIndexDef>> items_;
};

// ---------------------------------------------------------------------------
// The dataset
// ---------------------------------------------------------------------------

// Positioning options of Resync.
enum TResyncModeItem { rmExact, rmCenter };
using TResyncMode = TSet<TResyncModeItem>;

// State machine and record navigation shared by datasets. Leaving a record
// (First, Next, FindKey, Close excepted) posts a changed edit or insert and
// cancels an unchanged one; Close discards a pending edit.
class TDataSet : public TPersistent {
  DC_CLASS(TDataSet, TPersistent)

 public:
  explicit TDataSet(TObject* Owner = nullptr);
  ~TDataSet() override;
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  TObject* Owner() const { return owner_; }
  int Tag() const { return tag_; }
  void SetTag(int Value) { tag_ = Value; }

  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }
  bool Modified() const { return modified_; }
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  // True while the open dataset works with the fields made automatically
  // from the table's columns (always, here: there are no persistent fields).
  bool DefaultFields() const { return Active(); }
  bool CanModify() const;

  // ---- fields ----
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  // By position (0-based); raises EListError "List index out of bounds (%d)".
  TField* Fields(int Index) const;
  // Case-insensitive; nullptr when absent.
  TField* FindField(std::string_view FieldName) const;
  // As FindField, raising EDatabaseError "Field '%s' not found".
  TField* FieldByName(std::string_view FieldName) const;
  TFieldDefs* FieldDefs() const { return fieldDefs_.get(); }

  // ---- navigation and editing ----
  virtual int RecordCount();
  void First();
  void Next();
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Refresh();
  void CheckBrowseMode();
  // Puts the values of data-aware controls into the record (here: announces
  // deUpdateRecord); raises unless editing.
  void UpdateRecord();
  // Re-reads the current record from the cursor (after the cursor moved underneath).
  void Resync(TResyncMode Mode);
  // Notifies the dataset of an event: deFieldChange (Info: the field) makes
  // the record Modified.
  virtual void DataEvent(TDataEvent Event, intptr_t Info);

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeEdit, AfterEdit, BeforeInsert, AfterInsert;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;

 protected:
  // The open sequence: DoBeforeOpen, then InternalOpen (which obtains the
  // cursor), then the fields are made, the first record read and DoAfterOpen.
  virtual void DoBeforeOpen();
  virtual void DoAfterOpen();
  virtual void DoBeforeClose();
  virtual void DoAfterClose();
  virtual void DoBeforeCancel();
  virtual void DoAfterCancel();

  void CheckActive() const;
  void CheckInactive() const;

  // ---- what a concrete dataset supplies ----
  virtual void InternalOpen() = 0;   // obtains the cursor and fills FieldDefs' engine layout
  virtual void InternalClose() = 0;  // drops the cursor (a pending edit is discarded)
  // The engine's column layout (valid while open).
  virtual const std::vector<paradox::FieldDef>& EngineFields() const = 0;
  virtual int EngineRecordSize() const = 0;
  virtual bool InternalReadOnly() const = 0;
  // Raised by Edit and Insert when the dataset cannot be modified:
  // EDatabaseError "Cannot modify a read-only dataset".
  [[noreturn]] virtual void ReadOnlyError() const;
  // Moves the cursor; false when there is no such record. CurrentData gives
  // the bytes of the cursor's record (valid until the cursor moves).
  virtual bool InternalFirst() = 0;
  virtual bool InternalNext() = 0;
  virtual const uint8_t* CurrentData() const = 0;
  // Locks the current record and reads it fresh into Buffer (BufferSize bytes).
  virtual void InternalEdit(uint8_t* Buffer) = 0;
  // Writes the edit (Before: the record as read by InternalEdit).
  virtual void InternalPostEdit(const uint8_t* Before, const uint8_t* After) = 0;
  // Inserts the record and moves the cursor to it.
  virtual void InternalPostInsert(const uint8_t* Record) = 0;
  virtual void InternalReleaseEdit() = 0;  // unlocks the record of an edit
  // Re-reads the cursor's record from disk; false when it is gone.
  virtual bool InternalRefresh() = 0;
  // Text of Alpha and memo fields in the table's code page.
  virtual std::string GetText(int FieldIndex, const uint8_t* Record) const = 0;
  virtual void SetText(int FieldIndex, uint8_t* Record, std::string_view Utf8) const = 0;
  virtual std::string GetBlob(int FieldIndex, const uint8_t* Record) const = 0;
  virtual std::string GetMemo(int FieldIndex, const uint8_t* Record) const = 0;

  // The record fields read: the cursor's, the edit buffer or the key buffer.
  const uint8_t* ActiveRecord() const { return active_; }
  // Reads the cursor's record after the cursor moved (Eof/Bof untouched).
  void CursorMoved(bool HasRecord);
  // The cursor was put on a record found by key or position.
  void CursorPositioned();
  // Closes without events (destructors of concrete datasets).
  void DestroyClose();
  // Makes the fields read Buffer while State is dsSetKey (FindKey).
  void BeginKeyBuffer(uint8_t* Buffer);
  void EndKeyBuffer();

 private:
  friend class TField;
  void OpenCursor();
  void CloseCursor();
  void CreateFields();
  void FreeFields();
  uint8_t* WritableRecord(TField* Field);
  void SetState(TDataSetState Value) { state_ = Value; }
  void BeginInsert();
  void DropEdit();

  TObject* owner_;
  int tag_ = 0;
  TDataSetState state_ = dsInactive;
  TDataSetState savedState_ = dsInactive;
  bool modified_ = false;
  bool eof_ = true;
  bool bof_ = true;
  bool hasRecord_ = false;
  bool opening_ = false;
  const uint8_t* active_ = nullptr;
  std::vector<uint8_t> editBuf_;
  std::vector<uint8_t> origBuf_;
  std::vector<uint8_t> blankBuf_;
  uint8_t* keyBuf_ = nullptr;
  std::vector<std::unique_ptr<TField>> fields_;
  std::unique_ptr<TFieldDefs> fieldDefs_;
  // FieldByName cache: the exact names asked for, so that a hot loop's
  // lookups cost a short compare.
  struct Lookup {
    std::string Name;
    TField* Field;
  };
  mutable std::vector<Lookup> lookups_;
};
