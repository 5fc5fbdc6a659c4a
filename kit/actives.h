#pragma once
// Unit Actives: the formatted label TFmtLabel, whose caption carries a small
// inline markup, and its markup reader.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/stdctrls.h"

// ---------------------------------------------------------------------------
// Label markup
// ---------------------------------------------------------------------------
//   %    toggles a one-pixel shadow
//   $n   style: 0 plain, 1 italic, 2 bold, 3 bold italic (4 and above: no change)
//   &n   size in points
//   @n   colour from MarkupPalette (0..36; a larger number changes nothing)
//   CR   (character 13) breaks the line
//   \    before one of $ % & @ makes it plain text; anywhere else it is itself
// A marker whose number is missing or above 2147483647 is dropped with its
// digits; other numbers count modulo 65536.

// What the markers met so far changed in the label's own font; a run's font
// is the label's Font with these changes applied.
struct TMarkupFont {
  std::optional<int> StyleCode;  // 0..3 as written after '$'
  std::optional<int> Size;       // points
  std::optional<int32_t> Color;  // a MarkupPalette entry (TColor value)
  bool operator==(const TMarkupFont&) const = default;
};

struct TMarkupRun {
  std::string Text;
  TMarkupFont Font;
  bool Shadow = false;
};

// A line always holds at least one run.
using TMarkupLine = std::vector<TMarkupRun>;

// Reads a caption into lines of runs; the result holds at least one line.
std::vector<TMarkupLine> ReadMarkup(std::string_view Caption);

// The colour marker's palette: the sixteen basic colours, then the system
// colours with indexes 0 to 20 (resolved when drawn).
extern const int32_t MarkupPalette[37];

// ---------------------------------------------------------------------------
// TFmtLabel
// ---------------------------------------------------------------------------

enum TMAlign : uint8_t { alMNone, alMTop, alMBottom, alMLeft, alMRight, alMCenter };

// A label whose caption is read as markup at every paint: lines of runs on a
// common baseline per line. Painting only ever enlarges the label, and places
// it by Align on its parent.
class TFmtLabel : public TLabel {
  DC_CLASS(TFmtLabel, TLabel)

 public:
  explicit TFmtLabel(TComponent* AOwner);

  bool PaintEnabled() const { return paint_enabled_; }
  // Takes the place of the control's own alignment, which stays alNone.
  TMAlign Align() const { return align_; }
  void SetAlign(TMAlign Value);
  TColor ShadowColor() const { return shadow_color_; }
  void SetShadowColor(TColor Value);

 protected:
  void Paint() override;

 private:
  static void Publish(TClassBuilder<TFmtLabel>& c);
  void RenderMarkup(const std::string& Caption);
  bool paint_enabled_ = true;
  TMAlign align_ = alMNone;
  TColor shadow_color_ = clBtnShadow;
};

// ---------------------------------------------------------------------------
// TActiveLabel and TActiveCombo
// ---------------------------------------------------------------------------

// A label that draws its accelerator letter in red and, when clicked or its
// accelerator is pressed, puts the focus on its FocusControl.
class TActiveLabel : public TLabel {
  DC_CLASS(TActiveLabel, TLabel)

 public:
  explicit TActiveLabel(TComponent* AOwner);
  void Click() override;
  void Dispatch(TMessage& Message) override;

 protected:
  void Paint() override;

 private:
  static void Publish(TClassBuilder<TActiveLabel>& c);
};

// A combo box that colours its label while it has the focus, reports the
// closing of its list, and tells whether the last key was an Escape that
// closed the open list.
class TActiveCombo : public TComboBox {
  DC_CLASS(TActiveCombo, TComboBox)

 public:
  explicit TActiveCombo(TComponent* AOwner);

  TActiveLabel* AssocLabel() const { return assoc_label_; }
  // The label's FocusControl becomes this combo box; an earlier label keeps its own.
  void SetAssocLabel(TActiveLabel* Value);
  TColor LabelColor() const { return label_color_; }
  void SetLabelColor(TColor Value) { label_color_ = Value; }
  bool EscapeClosedList() const { return escape_closed_list_; }

  TNotifyEvent OnCloseUp;
  void Dispatch(TMessage& Message) override;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void KeyDown(Word& Key, TShiftState Shift) override;

 private:
  static void Publish(TClassBuilder<TActiveCombo>& c);
  TActiveLabel* assoc_label_ = nullptr;
  TColor label_color_ = clHighlightText;
  TColor saved_color_ = clBlack;
  TFontStyles saved_style_;
  bool escape_closed_list_ = false;
};
