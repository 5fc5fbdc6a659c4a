/*
 * Replaces the seven system-colour defaults with colours looked up by name at start-up.
 */
#include "kit/themecol.h"

#include "kit/ggglobals.h"

TColor ThemeColours[7] = {clBtnShadow, clBtnShadow, clBtnFace, clBtnFace, clWindow, clWindow, clBackground};

void ThemecolStartup() {
  static const char* const names[7] = {"cl1", "cl2", "clPaper", "cl3", "clGrid", "clEdit", "clOther"};
  for (int i = 0; i < 7; ++i) ThemeColours[i] = ColourFromName(names[i]);
}
