// The global object list: objects put into it are owned by it and freed,
// with the list, when the program exits.
#pragma once
#include "platform/rtl/classes.h"

extern TList* GlobalObjects;

// Exit procedure: frees every object of the list, from index 0 upwards, then the list.
void FreeGlobalObjects();

// Start-up step of the unit: creates the list and registers FreeGlobalObjects.
void ObjlistStartup();
