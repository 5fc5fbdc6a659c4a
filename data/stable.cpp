// The suite's table class.
#include "data/stable.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "data/sysdb.h"
#include "kit/dialog.h"
#include "platform/ui/forms.h"
#include "kit/romdlg.h"
#include "platform/rtl/sysutils.h"

namespace {

const TEnumName<TEditOperations> kEditOperationNames[] = {
    {eoAdd, "eoAdd"}, {eoAddChild, "eoAddChild"}, {eoView, "eoView"}, {eoEdit, "eoEdit"}, {eoDelete, "eoDelete"}};

std::string TimeName(int Hour, int Min, int Sec, int MSec) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c%02d%02d%03d", static_cast<char>('A' + Hour), Min, Sec, MSec);
  return buf;
}

bool IsTooManyFiles(const EDBEngineError& E) {
  return E.ErrorCount() > 0 && E.Errors(0).Category() == 0x25 && E.Errors(0).SubCode() == 6;
}

}  // namespace

namespace stable_detail {
// The naming step of UniqueTableName at a given time of day.
std::string UniqueTableNameAt(const std::string& Dir, const std::string& Ext, int Hour, int Min, int Sec, int MSec) {
  std::string Name = TimeName(Hour, Min, Sec, MSec);
  while (FileExists(Dir + PathDelim + Name + "." + Ext)) {
    if (++MSec > 999) {
      MSec = 0;
      ++Sec;  // not wrapped at 60: the name only has to be new
    }
    Name = TimeName(Hour, Min, Sec, MSec);
  }
  return Name;
}
}  // namespace stable_detail

void UniqueTableName(const std::string& Dir, const std::string& Ext, std::string& Name) {
  uint16_t Hour = 0, Min = 0, Sec = 0, MSec = 0;
  DecodeTime(Time(), Hour, Min, Sec, MSec);
  Name = stable_detail::UniqueTableNameAt(Dir, Ext, Hour, Min, Sec, MSec);
}

std::string PrivateDirectory() { return ExtractFilePath(ParamStr(0)) + "PRIVATE"; }

namespace {

const TEnumName<TViewMode> kViewModeNames[] = {{vmTable, "vmTable"}, {vmSQL, "vmSQL"}, {vmQuery, "vmQuery"}};

// A read-only property: its value can be read, a layout that sets it is
// refused, and the writer leaves it out, since it could not be read back.
void ReadOnly(TPropHandle<TMTable> Handle) {
  TPropInfo& Info = Handle.Info();
  Info.Set = nullptr;
  Info.SetOrd = [Name = Info.Name](TObject*, int64_t) { throw EPropertyError("Property " + Name + " is read-only"); };
  Handle.Stored([](const TMTable&) { return false; });
}

}  // namespace

void TMTable::Publish(TClassBuilder<TMTable>& c) {
  const auto always = [](const TMTable&) { return true; };
  c.Set<TEditOperations>("EditMode", &TMTable::EditMode, &TMTable::SetEditMode,
                         std::span<const TEnumName<TEditOperations>>(kEditOperationNames))
      .Default(TLayoutValue::SetOf({"eoAdd", "eoAddChild", "eoView", "eoEdit", "eoDelete"}));
  c.Boolean("AutoRecordIds", &TMTable::AutoRecordIds, &TMTable::SetAutoRecordIds).Default(true);
  c.Boolean("AutoDetailsDelete", &TMTable::AutoDetailsDelete, &TMTable::SetAutoDetailsDelete).Default(true);
  c.String("IdName", &TMTable::IdName, &TMTable::SetIdName).Stored(always);
  c.Event("OnValidate", &TMTable::OnValidate);
  c.Event("OnUpdateView", &TMTable::OnUpdateView);
  ReadOnly(c.Enum<TViewMode>("ViewMode", &TMTable::GetViewMode, [](TMTable&, TViewMode) {},
                             std::span<const TEnumName<TViewMode>>(kViewModeNames)));
  c.String("PermissionName", &TMTable::PermissionName, &TMTable::SetPermissionName).Stored(always);
  ReadOnly(c.Boolean("Acces", &TMTable::Acces, [](TMTable&, bool) {}));
}

TMTable::TMTable(TObject* Owner) : TTable(Owner), DetailList(std::make_unique<TList>()) {}

TMTable::~TMTable() {
  DetailList.reset();
  if (FTemporary) {
    // A destructor cannot pass an error on: a table that cannot be deleted
    // stays on disk, in the directory of temporary tables, and standard error
    // says which one and why.
    const auto report = [this](const std::string& Why) {
      std::fprintf(stderr, "Temporary table %s/%s was not deleted: %s\n", DatabaseName().c_str(),
                   TableName().c_str(), Why.c_str());
    };
    try {
      SetActive(false);
      if (FHandleCreated) {
        SetTableType(ttParadox);
        DeleteTable();
      }
    } catch (const Exception& E) {
      report(E.Message);
    } catch (const std::exception& E) {
      report(E.what());
    }
  }
}

HDBICur TMTable::CreateHandle() {
  PrepareTemporary();
  HDBICur Handle = TTable::CreateHandle();
  if (Handle != nullptr) FHandleCreated = true;
  return Handle;
}

void TMTable::PrepareTemporary() {
  if (DatabaseName().empty()) {
    const std::string Dir = PrivateDirectory();
    // Made when missing, so that temporary tables can be created at all.
    if (!DirectoryExists(Dir)) mkdir(Dir.c_str(), 0777);
    SetDatabaseName(Dir);
  }
  if (TableName().empty()) {
    std::string Name;
    UniqueTableName(DatabaseName(), "DB", Name);
    SetTableName(Name);
    FTemporary = true;
    SetExclusive(true);
    SetTableType(ttParadox);
  }
}

void TMTable::DoBeforeOpen() {
  if (FTemporary || TableName().empty() || FState.Contains(csDesigning) || DatabaseName().empty()) {
    TTable::DoBeforeOpen();
    return;
  }
  IndexPreCheck();
  TTable::DoBeforeOpen();
  PermissionCheck();
}

void TMTable::IndexPreCheck() {
  std::string Name = TableName();
  if (UpperCase(Name).find(".DB") == std::string::npos) Name += ".DB";
  auto Plain = std::make_unique<TTable>();
  Plain->SetTableName(Name);
  Plain->SetDatabaseName(DatabaseName());
  try {
    for (;;) {
      try {
        Plain->IndexDefs()->Update();
        break;
      } catch (const EDBEngineError& E) {
        // A box waits for its answer: this program's walks alone let others in first.
        HandOverWalksAlone();
        if (IsTooManyFiles(E)) {
          MessageDialog("Prea multe fisiere deschise ! ", "", mtError, taCenter, TMsgDlgButtons{mbOK}, mbOK, 0);
          break;
        }
        const std::string Msg = "Nu pot deschide \r\r&10@15%" + Name + "\r\r&8@0% Incerc sa il repar ?";
        if (MessageDialog(Msg, "", mtError, taCenter, TMsgDlgButtons{mbYes, mbNo}, mbNo, 0) != mrYes) break;
      }
    }
  } catch (...) {
    Plain->SetIndexName("");
    throw;
  }
  Plain->SetIndexName("");
}

void TMTable::PermissionCheck() {
  if (Permissions == nullptr || FPermissionName.empty()) return;
  FEditMode = FEditMode * Permissions->GetEditMode(FPermissionName);
  // Access only narrows: it is asked while granted, and the answer kept.
  if (FAcces) FAcces = Permissions->GetAcces(FPermissionName);
}

// ---------------------------------------------------------------------------
// The save path
// ---------------------------------------------------------------------------

namespace {
bool ErrorCodeIs(const EDBEngineError& E, uint16_t Code) {
  return E.ErrorCount() > 0 && E.Errors(0).ErrorCode() == Code;
}
bool IsEditing(const TDataSet* D) { return D->State() == dsEdit || D->State() == dsInsert; }
}  // namespace

void LockHolder(const EDBEngineError& E, int& Start, int& Len) {
  const auto At = E.Message.find("User:");
  if (At == std::string::npos) {
    Start = 0;
    Len = 0;
    return;
  }
  Start = static_cast<int>(At) + 1 + 6;
  Len = static_cast<int>(E.Message.size()) - Start + 1;
  if (Len < 0) Len = 0;
}

bool LockWithRetry(TTable* Table, TLockType LockType) {
  int Tries = 0;
  TFormAnunt* Window = nullptr;
  try {
    for (;;) {
      ++Tries;
      try {
        Table->LockTable(LockType);
        break;
      } catch (const EDBEngineError& E) {
        if (E.ErrorCount() > 0 && E.Errors(0).Category() == 0x28) {
          // The wait may be long: this program's walks alone let others in first.
          if (Tries == 1) HandOverWalksAlone();
          if (Window == nullptr && Tries > 5) {
            int Start = 0, Len = 0;
            LockHolder(E, Start, Len);
            const std::string Holder =
                Start > 0 && Len > 0 ? E.Message.substr(static_cast<size_t>(Start - 1), static_cast<size_t>(Len)) : "";
            Window = ShowAnunt("Asteptati un moment ! Cu baza de date lucreaza acum " + Holder + " !");
          }
        } else if (!ErrorCodeIs(E, 0x2B33)) {
          throw;
        }
        // The holder may be another window of this program: its messages are
        // delivered while we wait, so that it can finish and let go.
        if (Application) Application->ProcessMessages();
        // A short pause between tries keeps the wait from spinning a processor.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  } catch (...) {
    CloseAnunt(Window);
    throw;
  }
  CloseAnunt(Window);
  return true;
}

bool LockTableWait(TTable* Table, TLockType LockType) { return LockWithRetry(Table, LockType); }

bool DetailChanged(TDetailTable* D) { return D->Modified() || D->Changed; }

void SetDetailMasterId(TDetailTable* D, int32_t Id) {
  // A detail that is not open has no cursor to remember or put back.
  const bool Open = D->Active();
  int32_t SeqNo = 0;
  if (Open) DbiGetSeqNo(D->Handle(), SeqNo);  // the result code is not looked at
  if (DetailChanged(D) && D->OnSetMasterId) {
    auto Restore = [D, Open, SeqNo] {
      if (!Open || !D->Active()) return;
      DbiSetToSeqNo(D->Handle(), SeqNo);
      D->Resync(TResyncMode{});
    };
    try {
      D->OnSetMasterId(D, Id);
    } catch (...) {
      Restore();
      throw;
    }
    Restore();
  }
}

TDetailTable* TMTable::Details(int Index) const { return static_cast<TDetailTable*>(DetailList->Items(Index)); }

int TMTable::DetailCount() const { return DetailList->Count(); }

void TMTable::PostDetails() {
  for (int i = 0; i < DetailCount(); ++i)
    if (IsEditing(Details(i))) Details(i)->Post();
}

void TMTable::ValidateWithDetails() {
  if (OnValidate) OnValidate(this);
  for (int i = 0; i < DetailCount(); ++i) Details(i)->ValidateWithDetails();
}

void TMTable::LockDetails() {
  int Locked = 0;
  try {
    for (; Locked < DetailCount(); ++Locked)
      if (Details(Locked)->Active()) LockTableWait(Details(Locked)->LockedTable, ltWriteLock);
  } catch (...) {
    // A lock that fails part of the way releases the ones already taken.
    for (int i = Locked - 1; i >= 0; --i)
      if (Details(i)->Active()) Details(i)->LockedTable->UnlockTable(ltWriteLock);
    throw;
  }
}

void TMTable::UnlockDetails() {
  for (int i = DetailCount() - 1; i >= 0; --i)
    if (Details(i)->Active()) Details(i)->LockedTable->UnlockTable(ltWriteLock);
}

void TMTable::PropagateMasterId() {
  for (int i = 0; i < DetailCount(); ++i) SetDetailMasterId(Details(i), Fields(0)->AsInteger());
}

bool TMTable::DetailsModified() {
  if (Modified()) return true;
  for (int i = 0; i < DetailCount(); ++i)
    if (DetailChanged(Details(i))) return true;
  return false;
}

void TMTable::AssignRecordId() {
  // Without a counters object no identifier can be drawn; the record keeps its own.
  if (Counters == nullptr) return;
  Counters->Refresh();
  if (State() == dsInsert && FAutoRecordIds) {
    const std::string Key = !FIdName.empty() ? FIdName.str() : UpperCase(TableName());
    Fields(0)->SetAsInteger(NextId(Counters, Key, UpperCase(DatabaseName())));
  }
}

bool TMTable::PostWithMessages() {
  try {
    Post();
    return true;
  } catch (const EDBEngineError& E) {
    // A box waits for its answer: this program's walks alone let others in first.
    if (ErrorCodeIs(E, 0x2601) || ErrorCodeIs(E, 0x2605)) HandOverWalksAlone();
    if (ErrorCodeIs(E, 0x2601)) {
      MessageDialog("Acest obiect exista deja in baza de date", "Duplicat...", mtError, taCenter,
                    TMsgDlgButtons{mbCancel}, mbCancel, 0);
    } else if (ErrorCodeIs(E, 0x2605)) {
      MessageDialog("Unele obiecte referite au fost sterse din baza de date\rTrebuie sa revedeti aceasta inregistrare...",
                    "Referinte sterse...", mtError, taCenter, TMsgDlgButtons{mbOK}, mbOK, 0);
    } else {
      throw;
    }
  }
  DataEvent(deRecordChange, 0);
  return false;
}

bool TMTable::SaveRecord() {
  if (!IsEditing(this)) return true;
  UpdateRecord();
  PostDetails();
  ValidateWithDetails();
  LockDetails();
  bool Result = false;
  try {
    const bool WasInsert = State() == dsInsert;
    AssignRecordId();
    PropagateMasterId();
    Result = PostWithMessages();
    if (Result && View != nullptr) {
      if (View->GetViewMode() != vmTable && OnUpdateView)
        OnUpdateView(this, View, WasInsert);
      else
        View->GotoCurrent(this);
    }
  } catch (...) {
    UnlockDetails();
    throw;
  }
  UnlockDetails();
  return Result;
}

int TMTable::ModificationState() {
  if (!IsEditing(this)) return 0;
  UpdateRecord();
  PostDetails();
  return DetailsModified() ? 2 : 1;
}

bool TMTable::ConfirmSave() {
  RecordRetained = true;
  const int S = ModificationState();
  const TDataSetState St = State();
  if (S == 0) return true;
  if (S == 1) {
    Cancel();
    RecordRetained = St == dsEdit;
    return true;
  }
  // The box waits for its answer: this program's walks alone let others in first.
  HandOverWalksAlone();
  const uint16_t Answer =
      MessageDialog("Obiectul a fost modificat !\rScriem modificarile in baza de date ?", "", mtConfirmation, taCenter,
                    TMsgDlgButtons{mbYes, mbNo, mbCancel}, mbYes, 0);
  if (Answer == mrYes) return SaveRecord();
  if (Answer == mrNo) {
    Cancel();
    RecordRetained = St == dsEdit;
    return true;
  }
  return false;
}
