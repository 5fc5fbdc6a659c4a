// The wait window.
#include "kit/dialog.h"

#include "platform/base/scopeguard.h"

TFormAnunt::TFormAnunt(TComponent* AOwner) : TForm(AOwner) {
  // No name: several wait windows may be up at once, all owned by the application.
  SetBorderIcons(TBorderIcons{});
  SetBorderStyle(bsNone);
  SetLeft(89);
  SetTop(180);
  SetClientWidth(250);
  SetClientHeight(100);
  Font()->SetColor(clWindowText);
  Font()->SetHeight(-13);
  Font()->SetName("System");
  Font()->SetStyle(TFontStyles{});
  SetPixelsPerInch(96);
  SetPosition(poScreenCenter);

  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  Panel1->SetBounds(0, 0, 250, 100);
  Panel1->SetAlign(alClient);
  Panel1->SetBevelWidth(2);
  Panel1->SetColor(clNavy);
  Panel1->SetCaption("");

  Msg = new TLabel(this);
  Msg->SetName("Msg");
  Msg->SetParent(Panel1);
  Msg->SetAutoSize(false);
  Msg->SetBounds(25, 41, 200, 16);
  Msg->SetAlignment(taCenter);
  Msg->SetCaption("Msg");
  Msg->SetColor(clWhite);
  Msg->Font()->SetColor(clWhite);
  Msg->Font()->SetHeight(-13);
  Msg->Font()->SetName("System");
  Msg->Font()->SetStyle(TFontStyles{fsBold});
  Msg->SetTransparent(true);
  // The text is measured broken into lines within the label's 200 pixels,
  // and drawn the same way.
  Msg->SetWordWrap(true);
}

TFormAnunt* ShowAnunt(const std::string& Text) {
  auto* Form = new TFormAnunt(Application);
  base::ScopeFail freeOnError([Form] { delete Form; });
  SetAnuntText(Form, Text);
  return Form;
}

void SetAnuntText(TFormAnunt* Form, const std::string& Text) {
  TLabel* Msg = Form->Msg;
  // Measured whole, in the label's own font, however long the text is.
  TRect R = Rect(0, 0, 200, 1);
  TCanvas* Canvas = Msg->Canvas();
  Canvas->Font()->Assign(Msg->Font());
  const int H = DrawText(Canvas->Handle(), Text, R, DT_CALCRECT | DT_EXTERNALLEADING | DT_EXPANDTABS | DT_WORDBREAK);
  const int Diff = Msg->Height() - H;
  if (Diff > 0)
    Msg->SetTop(Msg->Top() + Diff / 2);
  else {
    // The panel fills the window, so the window grows with it: a taller
    // text is shown whole.
    Form->Panel1->SetHeight(Form->Panel1->Height() - Diff);
    Form->SetClientHeight(Form->ClientHeight() - Diff);
  }
  Msg->SetHeight(H);
  Msg->SetCaption(Text);
  Form->Show();
  Form->Repaint();
}

void CloseAnunt(TFormAnunt*& Form) {
  if (Form == nullptr) return;
  delete Form;
  Form = nullptr;
}
