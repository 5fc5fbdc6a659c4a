#pragma once
// The suite's progress window: a title form with a title bar, a message
// line, a gauge and a "&Renunt" button, one instance held by the unit and
// driven by four routines.
#include <cstdint>
#include <string>

#include "kit/cliunit.h"

class TTitleBar;
class TBevel;
class TGauge;
class TNiceButton;
class TFmtLabel;

class TMProgres : public TTitleForm {
  DC_CLASS(TMProgres, TTitleForm)

 public:
  explicit TMProgres(TComponent* AOwner);

  TTitleBar* TitleBar1 = nullptr;
  TBevel* Bevel1 = nullptr;
  TGauge* gauge = nullptr;
  TNiceButton* NiceButton1 = nullptr;  // "&Renunt"
  TFmtLabel* Mesaj = nullptr;

 private:
  friend void ShowProgres(const std::string&);
  friend bool ProgresStep(int32_t);
  static void Publish(TClassBuilder<TMProgres>& c);
  bool Cancelled = false;
};

// The one instance, or nullptr when no progress window is open.
extern TMProgres* MProgres;

// Shows the window (creating it when needed) with Title in its title bar.
void ShowProgres(const std::string& Title);
// Sets the message line and, when neither bound is negative, the gauge's range and position.
void ProgresMessage(const std::string& Text, int32_t Min, int32_t Max);
// Moves the gauge to Position; returns the cancel flag (false without a window).
bool ProgresStep(int32_t Position);
// Frees the window and calls the application's activation handler.
void CloseProgres();

// Start-up step of the unit.
void ProgresStartup();
