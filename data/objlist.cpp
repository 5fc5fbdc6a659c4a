// The global object list.
#include "data/objlist.h"

#include "platform/rtl/system.h"

// Keeps one global list of owned objects, created at start-up and emptied at exit.
TList* GlobalObjects = nullptr;

void FreeGlobalObjects() {
  if (GlobalObjects == nullptr) return;
  const int Count = GlobalObjects->Count();
  for (int i = 0; i < Count; ++i) delete static_cast<TObject*>(GlobalObjects->Items(i));
  delete GlobalObjects;
  // Reset to nil so that a second call returns at once.
  GlobalObjects = nullptr;
}

void ObjlistStartup() {
  GlobalObjects = new TList();
  AddExitProc(FreeGlobalObjects);
}
