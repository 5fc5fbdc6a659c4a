// The dataset of the data-access layer: its states, opening and closing,
// record navigation, editing, posting and cancelling, and its fields.
#include "platform/db/db.h"

#include <cstring>

#include "platform/base/scopeguard.h"
#include "platform/db/paradox/pxfield.h"

namespace {

using paradox::FieldType;

// Every check in this file reports failure by throwing EDatabaseError through this helper, so
// callers see an exception and never an error code.
[[noreturn]] void DatabaseError(const std::string& message) { throw EDatabaseError(message); }

}  // namespace

// ===========================================================================
// TDataSet
// ===========================================================================

TDataSet::TDataSet(TObject* Owner) : owner_(Owner), fieldDefs_(std::make_unique<TFieldDefs>()) {}

TDataSet::~TDataSet() = default;  // a concrete dataset closes itself in its own destructor

// True only while open and while the concrete dataset does not report itself read-only; Edit and
// BeginInsert raise ReadOnlyError when it is false.
bool TDataSet::CanModify() const { return Active() && !InternalReadOnly(); }

void TDataSet::ReadOnlyError() const { DatabaseError(SDataSetReadOnly); }

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) DatabaseError(SDataSetClosed);
}

void TDataSet::CheckInactive() const {
  if (state_ != dsInactive) DatabaseError(SDataSetOpen);
}

void TDataSet::DoBeforeOpen() {
  if (BeforeOpen) BeforeOpen(this);
}
void TDataSet::DoAfterOpen() {
  if (AfterOpen) AfterOpen(this);
}
void TDataSet::DoBeforeClose() {
  if (BeforeClose) BeforeClose(this);
}
void TDataSet::DoAfterClose() {
  if (AfterClose) AfterClose(this);
}
void TDataSet::DoBeforeCancel() {
  if (BeforeCancel) BeforeCancel(this);
}
void TDataSet::DoAfterCancel() {
  if (AfterCancel) AfterCancel(this);
}

void TDataSet::SetActive(bool Value) {
  // Setting the current value again does nothing, and so does any call made while an open is under
  // way, so a handler that reenters during OpenCursor or InternalFirst cannot nest a second open.
  if (Value == Active() || opening_) return;
  if (Value) {
    DoBeforeOpen();
    opening_ = true;
    {
      // Clears opening_ on every exit from this block, exceptions included, so a failed open
      // leaves the dataset able to be opened again.
      base::ScopeExit opened([this] { opening_ = false; });
      OpenCursor();
      try {
        hasRecord_ = InternalFirst();
        CursorMoved(hasRecord_);
      } catch (...) {
        CloseCursor();  // closing the table's files can fail too
        throw;
      }
    }
    // A freshly opened dataset is at BOF; it is also at EOF only when the table has no records.
    bof_ = true;
    eof_ = !hasRecord_;
    modified_ = false;
    SetState(dsBrowse);
    DoAfterOpen();
  } else {
    // Only an edit needs releasing; an insert in progress is simply abandoned when the state drops
    // to inactive.
    DoBeforeClose();
    if (state_ == dsEdit) InternalReleaseEdit();  // the pending edit is dropped, nothing written
    SetState(dsInactive);
    modified_ = false;
    CloseCursor();
    DoAfterClose();
  }
}

// If building the fields fails, the engine cursor is closed again, so a failed open never leaves
// the engine open.
void TDataSet::OpenCursor() {
  InternalOpen();
  try {
    CreateFields();
  } catch (...) {
    InternalClose();  // closing the table's files can fail too
    throw;
  }
}

// Fields are freed before the engine closes, and active_ is cleared so no field can read a stale
// record; the flags then read as for an empty table.
void TDataSet::CloseCursor() {
  FreeFields();
  InternalClose();
  active_ = nullptr;
  hasRecord_ = false;
  eof_ = bof_ = true;
}

void TDataSet::CreateFields() {
  FreeFields();
  const auto& defs = EngineFields();
  const int size = EngineRecordSize();
  // All three buffers are zeroed to the engine's record size: editBuf_ holds the row being
  // changed, origBuf_ its image before the edit, and blankBuf_ is what fields read when there is
  // no current record.
  editBuf_.assign(size, 0);
  origBuf_.assign(size, 0);
  blankBuf_.assign(size, 0);
  fieldDefs_->Clear();
  fields_.reserve(defs.size());
  for (size_t i = 0; i < defs.size(); ++i) {
    const paradox::FieldDef& d = defs[i];
    std::unique_ptr<TField> f;
    TFieldType type = ftUnknown;
    int fsize = 0;
    switch (d.Type) {
      case FieldType::Alpha: f = std::make_unique<TStringField>(); type = ftString; fsize = d.Size; break;
      case FieldType::Date: f = std::make_unique<TDateField>(); type = ftDate; break;
      case FieldType::Short: f = std::make_unique<TSmallintField>(); type = ftSmallint; break;
      case FieldType::Long: f = std::make_unique<TIntegerField>(); type = ftInteger; break;
      case FieldType::Money: f = std::make_unique<TCurrencyField>(); type = ftCurrency; break;
      case FieldType::Number: f = std::make_unique<TFloatField>(); type = ftFloat; break;
      case FieldType::Logical: f = std::make_unique<TBooleanField>(); type = ftBoolean; break;
      // Blob-like columns record as their size the column length less 10; a Length of 20 gives a
      // size of 10.
      case FieldType::Memo: f = std::make_unique<TMemoField>(); type = ftMemo; fsize = d.Length - 10; break;
      case FieldType::Blob: f = std::make_unique<TBlobField>(); type = ftBlob; fsize = d.Length - 10; break;
      case FieldType::FmtMemo: f = std::make_unique<TBlobField>(); type = ftFmtMemo; fsize = d.Length - 10; break;
      case FieldType::OLE: f = std::make_unique<TBlobField>(); type = ftParadoxOle; fsize = d.Length - 10; break;
      case FieldType::Graphic: f = std::make_unique<TGraphicField>(); type = ftGraphic; fsize = d.Length - 10; break;
      case FieldType::Time: f = std::make_unique<TTimeField>(); type = ftTime; break;
      case FieldType::Timestamp: f = std::make_unique<TDateTimeField>(); type = ftDateTime; break;
      case FieldType::AutoInc: f = std::make_unique<TAutoIncField>(); type = ftAutoInc; break;
      case FieldType::BCD: f = std::make_unique<TBCDField>(); type = ftBCD; fsize = d.Size; break;
      case FieldType::Bytes: f = std::make_unique<TBytesField>(); type = ftBytes; fsize = d.Size; break;
    }
    // An engine type with no case above leaves f empty, and the open fails with the field's name.
    if (!f) DatabaseError("Field '" + d.Name + "' has a type this table class does not know");
    // Each field keeps its engine definition and its position; reads and writes use these to find
    // the field's bytes in whichever record buffer is active.
    f->dataset_ = this;
    f->def_ = &d;
    f->index_ = static_cast<int>(i);
    f->type_ = type;
    f->size_ = fsize;
    f->name_ = d.Name;
    // TFieldDefs::Add rejects names that compare equal without regard to case, so such a table
    // fails to open.
    fieldDefs_->Add(d.Name, type, fsize, false);
    fields_.push_back(std::move(f));
  }
}

void TDataSet::FreeFields() {
  fields_.clear();
  // The lookup cache holds raw pointers into fields_, so it must be emptied together with them.
  lookups_.clear();
}

TField* TDataSet::Fields(int Index) const {
  // Throws EListError naming the bad index for anything outside 0..FieldCount()-1.
  if (Index < 0 || Index >= FieldCount()) throw EListError(Format(SListIndexError, Index));
  return fields_[Index].get();
}

// The cache is checked first, byte for byte. On a miss, a case-insensitive scan runs and the hit
// is cached under the spelling asked for. For example, "name" and then "NAME" each scan once, and
// both are then cached. Misses are never cached.
TField* TDataSet::FindField(std::string_view FieldName) const {
  for (const Lookup& l : lookups_)
    if (l.Name.size() == FieldName.size() && std::memcmp(l.Name.data(), FieldName.data(), FieldName.size()) == 0)
      return l.Field;
  TField* found = nullptr;
  const std::string name(FieldName);
  for (const auto& f : fields_)
    if (AnsiCompareText(f->FieldName(), name) == 0) {
      found = f.get();
      break;
    }
  if (found) {
    // The cache holds at most 64 names; the oldest entry is dropped to make room.
    if (lookups_.size() >= 64) lookups_.erase(lookups_.begin());
    lookups_.push_back({name, found});
  }
  return found;
}

TField* TDataSet::FieldByName(std::string_view FieldName) const {
  TField* f = FindField(FieldName);
  if (!f) DatabaseError(Format(SFieldNotFound, std::string(FieldName)));
  return f;
}

void TDataSet::CursorPositioned() {
  CursorMoved(true);
  // Used when the cursor has landed on a record by some route other than First or Next; neither
  // end flag can then hold.
  eof_ = bof_ = false;
}

// Closes like SetActive(false), but without the Before/AfterClose events; a closed dataset is left
// alone.
void TDataSet::DestroyClose() {
  if (!Active()) return;
  if (state_ == dsEdit) InternalReleaseEdit();
  SetState(dsInactive);
  modified_ = false;
  CloseCursor();
}

void TDataSet::CursorMoved(bool HasRecord) {
  hasRecord_ = HasRecord;
  // With no current record, fields read the zeroed blank buffer, so an open dataset never hands
  // fields a null record.
  active_ = HasRecord ? CurrentData() : blankBuf_.data();
}

int TDataSet::RecordCount() {
  CheckActive();
  return 0;
}

void TDataSet::First() {
  CheckActive();
  // A pending edit or insert is posted or cancelled before the cursor moves.
  CheckBrowseMode();
  CursorMoved(InternalFirst());
  bof_ = true;
  eof_ = !hasRecord_;
}

void TDataSet::Next() {
  CheckActive();
  CheckBrowseMode();
  // Once EOF is set, Next does nothing until First resets it.
  if (eof_) return;
  if (InternalNext()) {
    CursorMoved(true);
    bof_ = false;
  } else {
    eof_ = true;  // the cursor stays on the last record
    CursorMoved(hasRecord_);
  }
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  if (state_ == dsEdit || state_ == dsInsert) {
    // Posts only when some field write set modified_; an Edit with no writes is cancelled and
    // nothing reaches the engine.
    UpdateRecord();
    if (modified_) Post();
    else Cancel();
  }
}

void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert) DatabaseError(SNotEditing);
  // Throws outside edit and insert. The base DataEvent acts only on deFieldChange, so here this is
  // just the state check.
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::DataEvent(TDataEvent Event, intptr_t Info) {
  (void)Info;
  // Every field setter ends in EndWrite, which sends deFieldChange. Key-buffer writes in dsSetKey
  // therefore never mark the record modified.
  if (Event == deFieldChange && (state_ == dsEdit || state_ == dsInsert)) modified_ = true;
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  CheckActive();
  // Editing an empty position turns into an insert.
  if (!hasRecord_) {
    Insert();
    return;
  }
  if (!CanModify()) ReadOnlyError();
  if (BeforeEdit) BeforeEdit(this);
  InternalEdit(editBuf_.data());
  // The copy is taken after InternalEdit has filled editBuf_, so Post can hand the engine both the
  // before image and the after image.
  origBuf_ = editBuf_;
  active_ = editBuf_.data();
  modified_ = false;
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  if (AfterEdit) AfterEdit(this);
}

void TDataSet::BeginInsert() {
  CheckActive();
  CheckBrowseMode();
  if (!CanModify()) ReadOnlyError();
  if (BeforeInsert) BeforeInsert(this);
  // A new row starts as all zero bytes. Insert and Append both come here; where the row lands is
  // up to InternalPostInsert.
  std::fill(editBuf_.begin(), editBuf_.end(), 0);
  active_ = editBuf_.data();
  modified_ = false;
  SetState(dsInsert);
  DataEvent(deRecordChange, 0);
  if (AfterInsert) AfterInsert(this);
}

void TDataSet::Insert() { BeginInsert(); }
void TDataSet::Append() { BeginInsert(); }

void TDataSet::Post() {
  UpdateRecord();
  if (BeforePost) BeforePost(this);
  if (state_ == dsEdit) {
    // An unmodified edit writes nothing but is still released. The record is then re-read, and if
    // it can no longer be found, fields read the blank buffer.
    if (modified_) InternalPostEdit(origBuf_.data(), editBuf_.data());
    InternalReleaseEdit();
    SetState(dsBrowse);
    modified_ = false;
    CursorMoved(InternalRefresh());
  } else {
    // An insert is posted even when no field was written.
    InternalPostInsert(editBuf_.data());
    SetState(dsBrowse);
    modified_ = false;
    CursorMoved(true);
    eof_ = bof_ = false;
  }
  if (AfterPost) AfterPost(this);
}

// Leaves edit or insert mode without firing any events; Cancel wraps it with the cancel events.
void TDataSet::DropEdit() {
  if (state_ == dsEdit) {
    InternalReleaseEdit();
    SetState(dsBrowse);
    CursorMoved(hasRecord_);
  } else if (state_ == dsInsert) {
    SetState(dsBrowse);  // the cursor did not move while inserting
    CursorMoved(hasRecord_);
  }
  modified_ = false;
}

void TDataSet::Cancel() {
  // Outside edit and insert, no events fire.
  if (state_ != dsEdit && state_ != dsInsert) return;
  DoBeforeCancel();
  DropEdit();
  DataEvent(deRecordChange, 0);
  DoAfterCancel();
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Resync({});
}

void TDataSet::Resync(TResyncMode Mode) {
  CheckActive();
  // Stays on the current record if the engine can still refresh it. Otherwise rmExact raises an
  // error, but only if there was a record; every other case falls back to the first record.
  if (hasRecord_ && InternalRefresh()) {
    CursorMoved(true);
    eof_ = bof_ = false;
    return;
  }
  if (Mode.Contains(rmExact) && hasRecord_) DatabaseError("Record not found");
  First();
}

uint8_t* TDataSet::WritableRecord(TField* Field) {
  // Key writes go to the key buffer and skip the read-only check; every other write needs edit or
  // insert mode and a writable field, so for example a TAutoIncField is refused.
  if (state_ == dsSetKey) return keyBuf_;
  if (state_ != dsEdit && state_ != dsInsert) DatabaseError(SNotEditing);
  if (Field->ReadOnly()) DatabaseError(Format(SFieldReadOnly, Field->DisplayName()));
  return editBuf_.data();
}

void TDataSet::BeginKeyBuffer(uint8_t* Buffer) {
  keyBuf_ = Buffer;
  // savedState_ holds one state, so each call must be paired with EndKeyBuffer before the next.
  savedState_ = state_;
  SetState(dsSetKey);
  active_ = Buffer;
}

void TDataSet::EndKeyBuffer() {
  SetState(savedState_);
  keyBuf_ = nullptr;
  // Restores the buffer that fields read from: the edit buffer while editing, otherwise the
  // current record or the blank record.
  if (state_ == dsEdit || state_ == dsInsert) active_ = editBuf_.data();
  else CursorMoved(hasRecord_);
}
