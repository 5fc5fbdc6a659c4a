// Permission queries.
#include "data/access.h"

#include "data/debug.h"
#include "platform/rtl/system.h"
#include "platform/rtl/sysutils.h"

TPermissions* Permissions = nullptr;

namespace {
// Names arrive cut to 30 characters, as the queries take them: characters of
// the UTF-8 text, so that a letter such as 'ă' counts once and is never split.
std::string CutName(const std::string& Name) {
  int characters = 0;
  for (std::size_t i = 0; i < Name.size(); ++i) {
    const bool lead = (static_cast<unsigned char>(Name[i]) & 0xC0) != 0x80;
    if (lead && ++characters > 30) return Name.substr(0, i);
  }
  return Name;
}
}  // namespace

TPermissions::TPermissions() : Entries(std::make_unique<TStringList>()) { Entries->SetSorted(true); }

TPermissions::~TPermissions() {
  for (int i = 0; i < Entries->Count(); ++i) delete Entries->Objects(i);
}

const TPermissionEntry* TPermissions::Lookup(const std::string& Cut) const {
  int Index = 0;
  if (!Entries->Find(UpperCase(Cut), Index)) return nullptr;
  return dynamic_cast<const TPermissionEntry*>(Entries->Objects(Index));
}

bool TPermissions::GetAcces(const std::string& Name) const {
  const TPermissionEntry* e = Lookup(CutName(Name));
  return e ? e->Acces : false;
}

TEditMode TPermissions::GetEditMode(const std::string& Name) const {
  const std::string Cut = CutName(Name);
  TraceLog("GetEditMode " + Cut);
  const TPermissionEntry* e = Lookup(Cut);
  return e ? e->EditMode : AllEditOperations;
}

void FreePermissions() {
  // The reference is cleared too, so that nothing can reach the freed object.
  delete Permissions;
  Permissions = nullptr;
}

void AccessStartup() {
  Permissions = nullptr;
  AddExitProc(FreePermissions);
}
