// The suite's message dialog: a modal box built in code with the dialog
// type's icon, the message (with label markup) behind the operator's name,
// a separator and a row of painted buttons.
#pragma once
#include <cstdint>
#include <string>

#include "platform/ui/dialogs.h"
#include "platform/ui/types.h"

// Shows the box modally and returns the modal result of the button that
// closed it (its low 16 bits). An empty Caption gives the dialog type's own.
uint16_t MessageDialog(const std::string& Msg, const std::string& Caption, TMsgDlgType DlgType,
                       TAlignment Alignment, TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton, int32_t HelpCtx);

// The larger of two integers.
int Larger(int A, int B);
