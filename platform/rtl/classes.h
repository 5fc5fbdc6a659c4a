#pragma once
// The class library's Classes unit: the object model with run-time class
// information and the layout reader's property tables (objects.h), TList,
// TStrings and TStringList (lists.h), TCollection and TCollectionItem
// (collections.h).
#include "platform/rtl/collections.h"
#include "platform/rtl/lists.h"
#include "platform/rtl/objects.h"
