#include "kit/progres.h"

#include "kit/actives.h"
#include "kit/mbuttons.h"
#include "kit/title.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/gauges.h"

TMProgres* MProgres = nullptr;

namespace {

// A conversion of many small tables changes the message and the gauge's range
// thousands of times a second, and the gauge of a table of a few records
// changes its percentage at every step: painting each change would cost more
// than the work it reports. The window paints what changed with its flush to
// the screen (at most every 30 ms), so the screen shows the latest state and
// nothing in between is painted; a step marks the gauge only when what it
// draws changes, once until it is painted.
void MakeProgres() {
  MProgres = CreateForm<TMProgres>(Application);
  MProgres->SetPaintWithFlush(true);
}

}  // namespace

TMProgres::TMProgres(TComponent* AOwner) : TTitleForm(AOwner) {
  // The layout makes its controls by class name, as the form's field types.
  static const bool registered = [] {
    RegisterClass(TBevel::StaticClass());
    RegisterClass(TGauge::StaticClass());
    RegisterClass(TTitleBar::StaticClass());
    RegisterClass(TFmtLabel::StaticClass());
    RegisterClass(TNiceButton::StaticClass());
    return true;
  }();
  (void)registered;
}

void TMProgres::Publish(TClassBuilder<TMProgres>& c) {
  c.Field("TitleBar1", &TMProgres::TitleBar1);
  c.Field("Bevel1", &TMProgres::Bevel1);
  c.Field("gauge", &TMProgres::gauge);
  c.Field("NiceButton1", &TMProgres::NiceButton1);
  c.Field("Mesaj", &TMProgres::Mesaj);
}

void ShowProgres(const std::string& Title) {
  if (!MProgres) MakeProgres();
  MProgres->TitleBar1->SetCaption(Title);
  MProgres->Cancelled = false;
  MProgres->Show();
  MProgres->Repaint();
  Application->ProcessMessages();
}

void ProgresMessage(const std::string& Text, int32_t Min, int32_t Max) {
  if (!MProgres) {
    MakeProgres();
    MProgres->Show();
  }
  MProgres->Mesaj->SetCaption("%@15 &12 " + Text);
  if (Min >= 0 && Max >= 0) {
    MProgres->gauge->SetMinValue(Min);
    MProgres->gauge->SetMaxValue(Max);
    MProgres->gauge->SetProgress(Min);
  }
  Application->ProcessMessages();
}

bool ProgresStep(int32_t Position) {
  if (!MProgres) return false;
  MProgres->gauge->StoreProgress(Position);
  const bool Result = MProgres->Cancelled;
  Application->ProcessMessages();
  return Result;
}

void CloseProgres() {
  if (!MProgres) return;
  delete MProgres;
  MProgres = nullptr;
  // Called without a test: the main window installs a handler when it is created.
  Application->OnActivate(nullptr);
}

void ProgresStartup() { MProgres = nullptr; }
