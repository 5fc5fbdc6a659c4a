#pragma once
// The drawings of the image bank and of the panel nets, one function each.
#include "art.h"

namespace pics {

// Faces and small screen elements (faces.cpp).
art::Canvas ButtonFace();
art::Canvas ButtonFacex();
art::Canvas LookupFace();
art::Canvas SpeedFace();
art::Canvas EscapeImg();
art::Canvas Check();
art::Canvas Radio();
art::Canvas ToolbVert();
art::Canvas ToolbOriz();
art::Canvas NetHorz();
art::Canvas NetVert();
art::Canvas HatchB();
art::Canvas Linii();
art::Canvas Surub();
art::Canvas Interzis();
art::Canvas Permis();

// Button glyph strips: normal, disabled, hot (glyphs.cpp).
art::Canvas OK();
art::Canvas Cancel();
art::Canvas Help();
art::Canvas Nu();
art::Canvas Exit();
art::Canvas Retry();
art::Canvas Add();
art::Canvas Print();
art::Canvas Jurnal();
art::Canvas Delete();
art::Canvas Edit();
art::Canvas Analitic();
art::Canvas Detalii();
art::Canvas Save();
art::Canvas BUnelte();
art::Canvas Config();
art::Canvas BigExit();
art::Canvas Avansat();
art::Canvas Vizual();
art::Canvas PrnSetup();
art::Canvas Stoc();
art::Canvas Sold();
art::Canvas BIntr();
art::Canvas BIes();
art::Canvas BSediu();
art::Canvas BBani();
art::Canvas Nav(int w, int h, int cells, int arrows, bool toEnd, bool left);
art::Canvas SmallSign(int w, int h, int cells, char sign);

// Pictures (pictures.cpp).
art::Canvas DialogIcon(char kind);  // 'W' warning, 'E' error, 'C' confirmation, 'I' information
art::Canvas IconFace();
art::Canvas Mijloc();
art::Canvas Hartie();
art::Canvas StopModi();
art::Canvas Anulat();
art::Canvas Sort(bool ascending);
art::Canvas Grup(bool marked);
art::Canvas SCLogo();
art::Canvas Pag();

}  // namespace pics
