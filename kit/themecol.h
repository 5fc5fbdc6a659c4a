#pragma once
// Unit Themecol: the seven colour variables set from the suite's colour
// names at start-up (cl1, cl2, clPaper, cl3, clGrid, clEdit, clOther).
#include "platform/ui/graphics.h"

extern TColor ThemeColours[7];

void ThemecolStartup();
