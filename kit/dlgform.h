#pragma once
// Unit Dlgform: the image bank, a hidden form whose 68 images hold the
// suite's stock pictures. On a screen of more than 8 bits per pixel it
// recolours its face strips from the button-face colour of the moment and
// turns the background of its pictures into that colour.
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"

class TMesaj : public TForm {
  DC_CLASS(TMesaj, TForm)

 public:
  explicit TMesaj(TComponent* AOwner) : TForm(AOwner) {}
  // Reads the form's layout (the pictures), then adapts them to the screen.
  void Create() override;
  // Every picture but StopModi, Hartie and Mijloc takes the button-face
  // colour wherever it has the colour of its pixel (0, 0).
  void AdaptBackgrounds();

  // The pictures, in the form's order.
  TImage* Warning = nullptr;
  TImage* Error = nullptr;
  TImage* Confirmation = nullptr;
  TImage* Information = nullptr;
  TImage* OK = nullptr;
  TImage* Cancel = nullptr;
  TImage* Help = nullptr;
  TImage* Nu = nullptr;
  TImage* Exit = nullptr;
  TImage* Retry = nullptr;
  TImage* Add = nullptr;
  TImage* Print = nullptr;
  TImage* Jurnal = nullptr;
  TImage* Delete = nullptr;
  TImage* Surub = nullptr;
  TImage* Interzis = nullptr;
  TImage* Permis = nullptr;
  TImage* Edit = nullptr;
  TImage* Analitic = nullptr;
  TImage* Linii = nullptr;
  TImage* Detalii = nullptr;
  TImage* nFirst = nullptr;
  TImage* nPrev = nullptr;
  TImage* nNext = nullptr;
  TImage* nLast = nullptr;
  TImage* SpeedFace = nullptr;
  TImage* LookupFace = nullptr;
  TImage* Check = nullptr;
  TImage* Radio = nullptr;
  TImage* IconFace = nullptr;
  TImage* Mijloc = nullptr;
  TImage* Hartie = nullptr;
  TImage* StopModi = nullptr;
  TImage* ButtonFace = nullptr;
  TImage* ButtonFacex = nullptr;
  TImage* HatchB = nullptr;
  TImage* Precedent = nullptr;
  TImage* Urmator = nullptr;
  TImage* Plus = nullptr;
  TImage* Save = nullptr;
  TImage* Anulat = nullptr;
  TImage* crescator = nullptr;
  TImage* descrescator = nullptr;
  TImage* GrupX = nullptr;
  TImage* Grup0 = nullptr;
  TImage* ToolbVert = nullptr;
  TImage* ToolbOriz = nullptr;
  TImage* EscapeImg = nullptr;
  TImage* BUnelte = nullptr;
  TImage* Config = nullptr;
  TImage* Stoc = nullptr;
  TImage* Sold = nullptr;
  TImage* BIntr = nullptr;
  TImage* BIes = nullptr;
  TImage* BSediu = nullptr;
  TImage* BBani = nullptr;
  TImage* BigExit = nullptr;
  TImage* Avansat = nullptr;
  TImage* Vizual = nullptr;
  TImage* PrnSetup = nullptr;
  TImage* SCLogo = nullptr;
  TImage* Pag = nullptr;
  TImage* PlusAdd = nullptr;
  TImage* MinusDel = nullptr;
  TImage* FirstPag = nullptr;
  TImage* LastPag = nullptr;
  TImage* PrevPag = nullptr;
  TImage* NextPag = nullptr;

 private:
  static void Publish(TClassBuilder<TMesaj>& c);
  void RecolourFaces();
};

// Every pixel of Image's bitmap whose RGB colour is OldColour becomes NewColour.
void ReplaceColour(TImage* Image, TColor OldColour, TColor NewColour);
// Every pixel of Bitmap that has the colour of its pixel (0, 0) takes the
// button-face colour of the moment.
void BackgroundToBtnFace(TBitmap* Bitmap);
