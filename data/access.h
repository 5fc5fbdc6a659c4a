// Permission queries: the operator's permissions object and the two
// questions the table class asks about a permission name before it opens.
#pragma once
#include <memory>
#include <string>

#include "platform/rtl/classes.h"

enum TEditOperations { eoAdd, eoAddChild, eoView, eoEdit, eoDelete };
using TEditMode = TSet<TEditOperations>;

// All five operations (stored as 31).
inline constexpr TEditMode AllEditOperations{eoAdd, eoAddChild, eoView, eoEdit, eoDelete};

// The rights of one permission name.
class TPermissionEntry : public TObject {
 public:
  TPermissionEntry() = default;
  TPermissionEntry(bool acces, TEditMode editMode) : Acces(acces), EditMode(editMode) {}
  bool Acces = false;
  TEditMode EditMode;
};

// The operator's permissions. Entries is sorted; each string is a permission
// name upper-cased (at most 30 characters, not bytes) whose object is its
// TPermissionEntry, owned by this object.
class TPermissions : public TObject {
 public:
  TPermissions();
  ~TPermissions() override;
  TPermissions(const TPermissions&) = delete;
  TPermissions& operator=(const TPermissions&) = delete;

  // The entry's access; False for a name without an entry.
  bool GetAcces(const std::string& Name) const;
  // The entry's edit operations; all five for a name without an entry.
  // Writes a trace line per question.
  TEditMode GetEditMode(const std::string& Name) const;

  std::unique_ptr<TStringList> Entries;

 private:
  const TPermissionEntry* Lookup(const std::string& CutName) const;
};

// Nil unless the code that owns the operator's permissions creates it.
extern TPermissions* Permissions;

// Exit procedure: frees the permissions object when there is one.
void FreePermissions();

// Start-up step of the unit: clears the reference and registers FreePermissions.
void AccessStartup();
