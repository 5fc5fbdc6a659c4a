// The suite's table class.
#include "data/stable.h"

#include <sys/stat.h>

#include <cstdio>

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

void TMTable::Publish(TClassBuilder<TMTable>& c) {
  c.Set<TEditOperations>("EditMode", &TMTable::EditMode, &TMTable::SetEditMode,
                         std::span<const TEnumName<TEditOperations>>(kEditOperationNames))
      .Default(TLayoutValue::SetOf({"eoAdd", "eoAddChild", "eoView", "eoEdit", "eoDelete"}));
  c.Boolean("AutoRecordIds", &TMTable::AutoRecordIds, &TMTable::SetAutoRecordIds).Default(true);
  c.Boolean("AutoDetailsDelete", &TMTable::AutoDetailsDelete, &TMTable::SetAutoDetailsDelete).Default(true);
  c.String("IdName", &TMTable::IdName, &TMTable::SetIdName).Stored([](const TMTable&) { return true; });
  c.String("PermissionName", &TMTable::PermissionName, &TMTable::SetPermissionName)
      .Stored([](const TMTable&) { return true; });
}

TMTable::TMTable(TObject* Owner) : TTable(Owner), DetailList(std::make_unique<TList>()) {}

TMTable::~TMTable() {
  DetailList.reset();
  if (FTemporary) {
    // A destructor cannot pass an error on: a table that cannot be deleted
    // stays on disk, in the directory of temporary tables.
    try {
      SetActive(false);
      if (FHandleCreated) {
        SetTableType(ttParadox);
        DeleteTable();
      }
    } catch (const Exception&) {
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
