// The wait window: a small borderless navy notice with a white bold text,
// shown while a caller waits and removed when the wait is over.
#pragma once
#include <string>

#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"

class TFormAnunt : public TForm {
  DC_CLASS(TFormAnunt, TForm)

 public:
  // Builds the window as its layout gives it: 250 x 100, no border, a navy
  // panel filling it and a centred white bold label.
  explicit TFormAnunt(TComponent* AOwner);

  TPanel* Panel1 = nullptr;
  TLabel* Msg = nullptr;
};

// Creates the window (owned by the application) with Text laid out and shown.
TFormAnunt* ShowAnunt(const std::string& Text);
// Measures Text into the label, 200 pixels wide, keeping it centred on the
// label's old box, then shows and repaints the window at once.
void SetAnuntText(TFormAnunt* Form, const std::string& Text);
// Frees the window the variable holds, if any, and clears the variable.
void CloseAnunt(TFormAnunt*& Form);
