// The suite's table class: a TTable that checks its table's indexes and the
// operator's permissions before it opens, names and removes temporary
// tables, and carries the suite's edit rights and record-id settings.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "data/access.h"
#include "globals/globals.h"
#include "platform/db/dbtables.h"
#include "platform/rtl/classes.h"
#include "platform/ui/component.h"

class TMTable;
class TDetailTable;

enum TViewMode { vmTable, vmSQL, vmQuery };
using TIdName = TShortString<32>;
using TUpdateViewEvent = std::function<void(TMTable* Table, TMTable* View, bool Append)>;

class TMTable : public TTable {
  DC_CLASS(TMTable, TTable)

 public:
  explicit TMTable(TObject* Owner = nullptr);
  // A temporary table is closed and its files deleted.
  ~TMTable() override;

  // Published properties.
  TEditMode EditMode() const { return FEditMode; }
  void SetEditMode(TEditMode Value) { FEditMode = Value; }
  bool AutoRecordIds() const { return FAutoRecordIds; }
  void SetAutoRecordIds(bool Value) { FAutoRecordIds = Value; }
  bool AutoDetailsDelete() const { return FAutoDetailsDelete; }
  void SetAutoDetailsDelete(bool Value) { FAutoDetailsDelete = Value; }
  const std::string& IdName() const { return FIdName; }
  void SetIdName(const std::string& Value) { FIdName = Value; }
  TDataSetNotifyEvent OnValidate;
  TUpdateViewEvent OnUpdateView;
  const std::string& PermissionName() const { return FPermissionName; }
  void SetPermissionName(const std::string& Value) { FPermissionName = Value; }
  bool Acces() const { return FAcces; }

  // Design time: the open runs none of its checks.
  void SetDesigning(bool Value) {
    if (Value) FState += csDesigning;
    else FState -= csDesigning;
  }

  virtual TViewMode GetViewMode() const { return vmTable; }
  // Asks whether a modified record is to be saved; True when the caller may
  // leave the record.
  virtual bool ConfirmSave();
  virtual bool CanProceed() { return true; }

  // ---- the save path ----
  TDetailTable* Details(int Index) const;
  int DetailCount() const;
  void PostDetails();
  void ValidateWithDetails();
  void LockDetails();
  void UnlockDetails();
  void PropagateMasterId();
  bool DetailsModified();
  void AssignRecordId();
  // Posts; a duplicate key or a deleted reference becomes a message and False.
  bool PostWithMessages();
  // Saves the record being edited with its details; True when there was
  // nothing to save or the save succeeded.
  bool SaveRecord();
  // 0 not editing, 1 editing without changes, 2 changed.
  int ModificationState();

  // Set once this table got a generated name; its files go when it is freed.
  bool Temporary() const { return FTemporary; }
  // Set once an engine cursor was obtained for this table.
  bool HandleCreated() const { return FHandleCreated; }

  // The detail tables of the save path (not owned).
  std::unique_ptr<TList> DetailList;
  // The view table that follows the saved record; nil unless set by the table's user.
  TMTable* View = nullptr;
  bool RecordRetained = false;

 protected:
  void DoBeforeOpen() override;
  HDBICur CreateHandle() override;

 private:
  static void Publish(TClassBuilder<TMTable>& c);
  void PrepareTemporary();
  void IndexPreCheck();
  void PermissionCheck();

  bool FTemporary = false;
  bool FAutoRecordIds = true;
  bool FAutoDetailsDelete = true;
  bool FHandleCreated = false;
  TIdName FIdName;
  TEditMode FEditMode = AllEditOperations;
  std::string FPermissionName;
  bool FAcces = false;
  TComponentState FState;
};

using TSetMasterIdEvent = std::function<void(TDetailTable* Sender, int32_t MasterId)>;

// A detail table of a master's save path. The suite's editing forms own the
// rest of its behaviour; the save path reads these three members.
class TDetailTable : public TMTable {
  DC_CLASS(TDetailTable, TMTable)

 public:
  explicit TDetailTable(TObject* Owner = nullptr) : TMTable(Owner) {}
  // Changes of its own since the master's edit began.
  bool Changed = false;
  // The table the save write-locks for this detail.
  TTable* LockedTable = nullptr;
  TSetMasterIdEvent OnSetMasterId;
};

// Takes the table lock, retrying at once while another user holds it; from
// the sixth failed try on the wait window names that user. Always True.
bool LockWithRetry(TTable* Table, TLockType LockType);
bool LockTableWait(TTable* Table, TLockType LockType);
// Start (from 1) and length of the user name after "User:" in the error's
// message; 0 and 0 when there is none.
void LockHolder(const EDBEngineError& E, int& Start, int& Len);
void SetDetailMasterId(TDetailTable* D, int32_t Id);
bool DetailChanged(TDetailTable* D);

// A new table name in Dir: the hour as a letter (A for 0 to X for 23), then
// minute, second and millisecond, moved on while Dir/Name.Ext exists.
void UniqueTableName(const std::string& Dir, const std::string& Ext, std::string& Name);

// The directory of temporary tables: "PRIVATE" beside the executable.
std::string PrivateDirectory();
