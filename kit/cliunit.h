#pragma once
// Unit Cliunit: the base forms every window of the suite descends from, and
// the list in which a form keeps its buttons.
//   TMForm        theme colours on load; buttons out of action while the form
//                 is disabled; Romanian system menu; a right press answers
//                 the open message box
//   TPaintedForm  optional dotted background; RightClickDefault
//   TMessageForm  message boxes: a right press clicks the default button
//   TTitleForm    no system caption (a title bar "TitleBar1" stands in),
//                 dragged by its client area, Alt+F4 kept, F2 to the hook
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"

class TTitleBar;

// A growable list of buttons, each with one saved enabled flag. It does not
// own the buttons.
class TButtonList : public TObject {
 public:
  TButtonList() = default;
  ~TButtonList() override;
  TButtonList(const TButtonList&) = delete;
  TButtonList& operator=(const TButtonList&) = delete;

  // Grows the block by 16 entries when it is full. A list never holds more
  // than 65535 entries: further buttons are not kept.
  void Add(TButton* Button, bool Enabled);
  TButton* GetButton(int Index) const;      // nullptr at or beyond Count
  bool GetEnabled(int Index) const;         // False at or beyond Count
  void SetEnabled(int Index, bool Enabled);  // ignored at or beyond Count
  uint16_t Count() const { return count_; }
  uint16_t Capacity() const { return capacity_; }
  // Forgets a button that is being freed (its entry stays, empty).
  void Forget(const TComponent* Button);

 private:
  struct Entry {
    TButton* Button;
    bool Enabled;
  };
  Entry* items_ = nullptr;
  uint16_t count_ = 0;
  uint16_t capacity_ = 0;
};

class TMForm : public TForm {
  DC_CLASS(TMForm, TForm)

 public:
  // CreateNew: no layout, no button tracking, no theme colours.
  explicit TMForm(TComponent* AOwner);
  ~TMForm() override;
  // The inherited Create (layout, Loaded), then the button list.
  void Create() override;
  virtual TWinControl* CurrentControl() { return ActiveControl(); }

  bool FirstShow() const { return first_show_; }
  TButton* FocusedButton() const { return focused_button_; }
  TButtonList* Buttons() const { return buttons_.get(); }

  void Dispatch(TMessage& Message) override;

 protected:
  // Reads the form's layout: the class library's own Create.
  virtual void ReadFormLayout() { TForm::Create(); }
  void Loaded() override;
  void DoShow() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void EnableChanged(TMessage& Message);

 private:
  bool first_show_ = false;
  TButton* focused_button_ = nullptr;
  std::unique_ptr<TButtonList> buttons_;
};

// Status controls that every show of a TMForm resets; nil unless assigned.
extern TControl* StatusHideControl;
extern TControl* StatusTextControl;
extern TControl* StatusUpdateControl;
void ResetStatusHooks();

class TPaintedForm : public TMForm {
  DC_CLASS(TPaintedForm, TMForm)

 public:
  explicit TPaintedForm(TComponent* AOwner) : TMForm(AOwner) {}
  bool Painted() const { return painted_; }
  void SetPainted(bool Value) { painted_ = Value; }
  // For the OnMouseDown of any control: a right press clicks every button of
  // the form whose Default is set.
  void RightClickDefault(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);

 protected:
  void Paint() override;

 private:
  bool painted_ = false;
};

class TMessageForm : public TPaintedForm {
  DC_CLASS(TMessageForm, TPaintedForm)

 public:
  explicit TMessageForm(TComponent* AOwner) : TPaintedForm(AOwner) {}

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
};

// Given the form and an F2 key (which it may clear): the calculator fills it.
using TF2Hook = std::function<void(TForm* Form, Word& Key)>;
extern TF2Hook F2Hook;

class TTitleForm : public TPaintedForm {
  DC_CLASS(TTitleForm, TPaintedForm)

 public:
  explicit TTitleForm(TComponent* AOwner) : TPaintedForm(AOwner) {}
  // The inherited Create, then KeyPreview whatever the layout says.
  void Create() override;
  TTitleBar* TitleBar() const { return title_bar_; }
  void SetTitleCaption(const std::string& Text);
  void Dispatch(TMessage& Message) override;

 protected:
  void Loaded() override;
  void KeyDown(Word& Key, TShiftState Shift) override;

 private:
  TTitleBar* title_bar_ = nullptr;
};
