#pragma once
// Standard controls: label, push button, edit line, combo box.
#include <memory>
#include <string>

#include "platform/rtl/classes.h"
#include "platform/ui/controls.h"

enum TTextLayout { tlTop, tlCenter, tlBottom };

// A windowless text. AutoSize fits the control to the caption when the
// caption or font changes; "&" marks the accelerator that focuses FocusControl.
class TCustomLabel : public TGraphicControl {
  DC_CLASS(TCustomLabel, TGraphicControl)

 public:
  explicit TCustomLabel(TComponent* AOwner);

  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment Value);
  bool AutoSize() const { return auto_size_; }
  virtual void SetAutoSize(bool Value);
  TWinControl* FocusControl() const { return focus_control_; }
  void SetFocusControl(TWinControl* Value);
  bool ShowAccelChar() const { return show_accel_char_; }
  void SetShowAccelChar(bool Value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool Value);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout Value);
  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool Value);

  void Dispatch(TMessage& Message) override;

 protected:
  // Draws the caption into Rect with the given DT_ flags (DT_CALCRECT measures).
  virtual void DoDrawText(TRect& Rect, unsigned Flags);
  virtual std::string GetLabelText() const { return Caption(); }
  void Paint() override;
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Sizes the control to its caption when AutoSize.
  virtual void AdjustBounds();

 private:
  TAlignment alignment_ = taLeftJustify;
  bool auto_size_ = true;
  TWinControl* focus_control_ = nullptr;
  bool show_accel_char_ = true;
  bool transparent_ = false;
  TTextLayout layout_ = tlTop;
  bool word_wrap_ = false;
};

class TLabel : public TCustomLabel {
  DC_CLASS(TLabel, TCustomLabel)

 public:
  explicit TLabel(TComponent* AOwner) : TCustomLabel(AOwner) {}

 private:
  static void Publish(TClassBuilder<TLabel>& c);
};

// A push button. Return clicks the Default button (when no other button has
// the focus), Escape the Cancel button; its click sets the form's
// ModalResult, then fires OnClick. A button whose window style holds
// BS_OWNERDRAW is painted by its CN_DRAWITEM handler, which receives the
// owner-draw record (ODS_SELECTED while held down, ODS_FOCUS, ODS_DISABLED).
class TButton : public TWinControl {
  DC_CLASS(TButton, TWinControl)

 public:
  explicit TButton(TComponent* AOwner);

  bool Default() const { return default_; }
  void SetDefault(bool Value);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool Value) { cancel_ = Value; }
  TModalResult ModalResult() const { return modal_result_; }
  void SetModalResult(TModalResult Value) { modal_result_ = Value; }
  // Held down by the mouse or the space bar.
  bool Pushed() const { return pushed_; }

  void Click() override;
  void Dispatch(TMessage& Message) override;

 protected:
  // Switches between the default and the ordinary look.
  virtual void SetButtonStyle(bool ADefault);
  void CreateParams(TCreateParams& Params) override;
  void PaintWindow(HDC DC) override;
  // The button's own handling of mouse, space bar and focus (after the events).
  void DefaultHandler(TMessage& Message) override;
  bool IsActive() const { return active_; }

 private:
  static void Publish(TClassBuilder<TButton>& c);
  void SetPushed(bool Value);
  bool default_ = false;
  bool cancel_ = false;
  TModalResult modal_result_ = mrNone;
  bool active_ = false;
  bool pushed_ = false;
  bool mouse_down_ = false;
  bool space_down_ = false;
};

// A one-line edit: caret, selection, typing, clipboard-free editing keys.
class TCustomEdit : public TWinControl {
  DC_CLASS(TCustomEdit, TWinControl)

 public:
  explicit TCustomEdit(TComponent* AOwner);

  // Caret position and selection, in characters.
  int SelStart() const { return sel_start_; }
  void SetSelStart(int Value);
  int SelLength() const { return sel_length_; }
  void SetSelLength(int Value);
  std::string SelText() const;
  void SetSelText(const std::string& Value);
  void SelectAll();
  void ClearSelection() { SetSelText(""); }
  void Clear() { SetText(""); }
  int MaxLength() const { return max_length_; }
  void SetMaxLength(int Value) { max_length_ = Value; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool Value) { read_only_ = Value; }
  bool Modified() const { return modified_; }
  void SetModified(bool Value) { modified_ = Value; }
  bool AutoSelect() const { return auto_select_; }
  void SetAutoSelect(bool Value) { auto_select_ = Value; }

  void SetText(const std::string& Value) override;
  void Dispatch(TMessage& Message) override;

  TNotifyEvent OnChange;

 protected:
  virtual void Change();
  // The edit line's own handling of keys, characters and the mouse, after
  // KeyDown/KeyPress/MouseDown and their events.
  void DefaultHandler(TMessage& Message) override;
  void PaintWindow(HDC DC) override;
  void DoEnter() override;
  // Where the text of the line is drawn (inside the border).
  virtual TRect TextArea() const;
  int CharAtX(int X);
  // Editing steps shared with the combo box's edit line.
  void EditKey(Word& Key, TShiftState Shift);
  void EditChar(char& Key);
  void ReplaceSelection(const std::string& Value, bool Notify);
  int anchor_ = 0;

 private:
  int sel_start_ = 0;
  int sel_length_ = 0;
  int max_length_ = 0;
  bool read_only_ = false;
  bool modified_ = false;
  bool auto_select_ = true;
  bool selecting_ = false;
};

class TEdit : public TCustomEdit {
  DC_CLASS(TEdit, TCustomEdit)

 public:
  explicit TEdit(TComponent* AOwner) : TCustomEdit(AOwner) {}

 private:
  static void Publish(TClassBuilder<TEdit>& c);
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

// A combo box: an edit line with a button and a drop-down list of Items.
// Opening and closing the list send CN_COMMAND with CBN_DROPDOWN and
// CBN_CLOSEUP (high word of WParam); typing fires OnChange; picking an item
// puts it in the line and fires OnChange.
class TCustomComboBox : public TCustomEdit {
  DC_CLASS(TCustomComboBox, TCustomEdit)

 public:
  explicit TCustomComboBox(TComponent* AOwner);
  ~TCustomComboBox() override;

  TStrings* Items() const;
  void SetItems(TStrings* Value);
  int ItemIndex() const { return item_index_; }
  void SetItemIndex(int Value);
  bool DroppedDown() const { return dropped_down_; }
  void SetDroppedDown(bool Value);
  int DropDownCount() const { return drop_down_count_; }
  void SetDropDownCount(int Value) { drop_down_count_ = Value; }
  int ItemHeight() const { return item_height_; }
  void SetItemHeight(int Value) { item_height_ = Value; }
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle Value) { style_ = Value; }
  // The list's rectangle in the form's client coordinates while it is open.
  TRect DropDownRect() const;

  void Dispatch(TMessage& Message) override;

  TNotifyEvent OnDropDown;
  TNotifyEvent OnSelect;

 protected:
  void DefaultHandler(TMessage& Message) override;
  void PaintWindow(HDC DC) override;
  TRect TextArea() const override;
  void DoExit() override;
  // Chooses item Index from the list (closing it) as a click would.
  void PickItem(int Index);

 private:
  friend struct UiPaint;
  friend struct UiInput;
  void PaintList(HDC DC);
  void Notify(int Code);
  std::unique_ptr<TStringList> items_;
  int item_index_ = -1;
  int hot_item_ = -1;
  bool dropped_down_ = false;
  int drop_down_count_ = 8;
  int item_height_ = 16;
  TComboBoxStyle style_ = csDropDown;
};

class TComboBox : public TCustomComboBox {
  DC_CLASS(TComboBox, TCustomComboBox)

 public:
  explicit TComboBox(TComponent* AOwner) : TCustomComboBox(AOwner) {}

 private:
  static void Publish(TClassBuilder<TComboBox>& c);
};
