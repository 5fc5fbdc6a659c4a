// The suite's message dialog.
#include "kit/romdlg.h"

#include <memory>

#include "globals/globals.h"
#include "kit/actives.h"
#include "kit/cliunit.h"
#include "kit/ggglobals.h"
#include "kit/mbuttons.h"
#include "kit/transimg.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"

namespace {

// Indexed by TMsgDlgType. The last entry serves mtCustom and any larger type.
const char* const kDialogCaptions[] = {"Atentie !", "EROARE !", "Informatie...", "Confirmare...", ""};

// Indexed by TMsgDlgBtn value: the kind used for each dialog button.
const TMButtonKind kButtonKinds[] = {mkYes, mkNo,    mkOK,  mkCancel, mkAbort, mkRetry,
                                     mkIgnore, mkAll, mkNo, mkAll,    mkHelp};

// The order in which present buttons are created and laid out from left to right.
const TMsgDlgBtn kAllButtons[] = {mbYes, mbNo,      mbOK,       mbCancel, mbAbort, mbRetry,
                                  mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp};

// Restores the screen cursor when the call ends, however it ends.
class CursorGuard {
 public:
  // The cursor is an arrow for the whole dialog, and the destructor puts back the saved cursor.
  CursorGuard() : saved_(Screen->Cursor()) { Screen->SetCursor(crArrow); }
  ~CursorGuard() { Screen->SetCursor(saved_); }
  CursorGuard(const CursorGuard&) = delete;
  CursorGuard& operator=(const CursorGuard&) = delete;

 private:
  TCursor saved_;
};

}  // namespace

int Larger(int A, int B) { return A > B ? A : B; }

uint16_t MessageDialog(const std::string& Msg, const std::string& Caption, TMsgDlgType DlgType,
                       TAlignment Alignment, TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton, int32_t HelpCtx) {
  // The operator's name comes first in upper case, then a comma and two carriage returns, then the
  // message. This whole text is measured and shown.
  const std::string Text = UpperCase(OperatorName.str()) + ",\r\r" + Msg;
  CursorGuard Cursor;
  // Freed before the cursor is restored, also when a step raises.
  auto Form = std::make_unique<TMessageForm>(Application);
  TMessageForm* F = Form.get();
  // Every panel, the label and the image forward right clicks to the form's RightClickDefault.
  const TMouseEvent RightClick = [F](TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y) {
    F->RightClickDefault(Sender, Button, Shift, X, Y);
  };

  // The layout is built at 96 pixels per inch and scaled to the screen's setting before it is
  // shown.
  F->SetPixelsPerInch(96);
  F->SetBorderStyle(bsDialog);
  F->SetBorderIcons(TBorderIcons{biSystemMenu});
  F->Font()->SetName("MS Sans Serif");
  F->Font()->SetHeight(-11);

  auto* Panel = new TPanel(F);
  Panel->SetName("Panel");
  Panel->SetParent(F);
  Panel->SetCaption("");
  Panel->SetBevelOuter(bvLowered);
  Panel->SetLeft(16);
  Panel->SetTop(16);
  Panel->OnMouseDown = RightClick;

  auto* Bevel = new TBevel(F);
  Bevel->SetParent(F);
  Bevel->SetName("Bevel");
  Bevel->SetShape(bsTopLine);
  Bevel->SetLeft(0);
  Bevel->SetHeight(5);

  // The whole message is measured, however long it is.
  TRect R = Rect(0, 0, Screen->Width() / 2, 0);
  TCanvas* Canvas = F->Canvas();
  Canvas->Font()->Assign(F->Font());
  const TFontStyles Style = Canvas->Font()->Style();
  // The text is measured in bold because the label draws it in bold. The original style is
  // restored afterwards.
  Canvas->Font()->SetStyle(Style + fsBold);
  DrawText(Canvas->Handle(), Text, R, DT_CALCRECT | DT_WORDBREAK);
  Canvas->Font()->SetStyle(Style);
  const int TW = R.Right - R.Left;
  const int TH = R.Bottom - R.Top;

  auto* Label = new TFmtLabel(F);
  Label->SetName("Message");
  Label->SetParent(Panel);
  Label->SetAlignment(Alignment);
  Label->SetWordWrap(true);
  Label->SetCaption(Text);
  Label->SetBoundsRect(R);
  Label->OnMouseDown = RightClick;
  Label->Font()->SetStyle(Label->Font()->Style() + fsBold);

  auto* Image = new TTransImage(F);
  Image->SetName("Image");
  Image->SetParent(Panel);
  Image->OnMouseDown = RightClick;
  Image->SetBitmap(DialogIcon(DlgType));
  const int IW = Image->Bitmap()->Width();
  const int IH = Image->Bitmap()->Height();
  Image->SetBounds(10, 0, IW, IH);

  // Content width is the text plus the icon, with 32 and 10 pixels of margin.
  const int CW = TW + 32 + IW + 10;
  // For example, with IH 32 and TH 13 this gives max(52, 45) = 52. The panel's client height is
  // then max(55, 52) = 55.
  const int CH = Larger(IH + 20, TH + 32);

  auto* ButtonPanel = new TPanel(F);
  ButtonPanel->SetParent(F);
  ButtonPanel->SetBevelOuter(bvLowered);
  ButtonPanel->OnMouseDown = RightClick;

  int N = 0;
  // Indexed by TMsgDlgBtn. Absent buttons stay null, and the placement loop skips them.
  TNiceButton* ButtonOf[11] = {};
  for (TMsgDlgBtn B : kAllButtons) {
    if (!Buttons.Contains(B)) continue;
    ++N;
    auto* Button = new TNiceButton(F);
    Button->SetParent(ButtonPanel);
    Button->SetKind(kButtonKinds[B]);
    // The default button also becomes the active control, so it has the focus, and with it the lit
    // face, when the dialog opens.
    if (B == DefaultButton) {
      Button->SetDefault(true);
      F->SetActiveControl(Button);
    } else {
      Button->SetDefault(false);
    }
    ButtonOf[B] = Button;
  }

  // When No and Cancel are both present, Cancel becomes the cancel button. When OK is present
  // without Cancel, OK becomes the cancel button.
  if (Buttons.Contains(mbNo) && Buttons.Contains(mbCancel)) {
    ButtonOf[mbNo]->SetCancel(false);
    ButtonOf[mbCancel]->SetCancel(true);
  } else if (Buttons.Contains(mbOK) && !Buttons.Contains(mbCancel)) {
    ButtonOf[mbOK]->SetCancel(true);
  }

  // Each button is 100 pixels wide by its constructor, plus 16 pixels on each side. Two buttons
  // give 232.
  const int BW = N * 100 + 32;
  ButtonPanel->SetWidth(BW);
  ButtonPanel->SetHeight(43);
  Panel->SetClientWidth(Larger(150, Larger(CW, BW)));
  Panel->SetClientHeight(Larger(55, CH));
  F->SetClientWidth(Panel->Width() + 32);
  F->SetClientHeight(Panel->Height() + 90);
  Bevel->SetTop(Panel->Height() + 32);
  Bevel->SetWidth(F->ClientWidth());
  ButtonPanel->SetTop(Bevel->Top() + 8);
  ButtonPanel->SetLeft((F->ClientWidth() - ButtonPanel->Width()) / 2);

  if (Image->Height() > TH) {
    Image->SetTop(10);
    // Whichever is taller, image or text, sets the top; the other is centred on it vertically.
    Label->SetTop(IH / 2 + Image->Top() - TH / 2);
  } else {
    Label->SetTop(16);
    Image->SetTop(TH / 2 - Image->Height() / 2 + Label->Top());
  }
  // The label is centred horizontally in the panel space to the right of the image.
  Label->SetLeft((Panel->ClientWidth() - Image->Left() - Image->Width() - Label->Width()) / 2 + Image->Left() +
                 Image->Width());

  int X = 16;
  for (TMsgDlgBtn B : kAllButtons) {
    if (TNiceButton* Button = ButtonOf[B]) {
      Button->SetLeft(X);
      Button->SetTop(8);
      X += Button->Width();
    }
  }

  // Types past mtCustom fall back to the last caption.
  F->SetCaption(!Caption.empty() ? Caption : kDialogCaptions[DlgType <= mtCustom ? DlgType : mtCustom]);
  F->SetLeft(Screen->Width() / 2 - F->Width() / 2);
  F->SetTop(Screen->Height() / 2 - F->Height() / 2);
  F->SetHelpContext(HelpCtx);
  F->ScaleBy(Screen->PixelsPerInch(), 96);
  const int Result = F->ShowModal();
  // The form is freed while the cursor is still the arrow, before the guard restores the saved
  // one.
  Form.reset();
  // Only the low 16 bits of the modal result are returned.
  return static_cast<uint16_t>(Result);
}
