#pragma once
// Controls: TControl (bounds, visibility, colour, font, text, mouse), the
// windowed TWinControl (children, focus, tab order, keyboard), and the two
// painted bases TGraphicControl and TCustomControl. Every control receives
// messages through WndProc -> Dispatch; a class handles a message by
// overriding Dispatch, switching on Message.Msg and calling its base class's
// Dispatch for the inherited handling.
//
// Mouse: the form's window delivers raw mouse input; the windowed control
// under the mouse is asked WM_NCHITTEST first. HTCLIENT: the control gets
// the mouse (and passes it on to the graphic child under it); HTCAPTION: a
// press drags the window; anything else: nobody gets it. While a button is
// held on a control with csCaptureMouse, the moves and the release go to it.
// CM_MOUSEENTER / CM_MOUSELEAVE follow the control under the mouse. A
// disabled form (a modal window is up) takes no mouse input at all: only
// WM_SETCURSOR reaches it, and the control under the mouse is left as the
// form is disabled.
//
// Keyboard (focused control C of form F):
//   key down: CN_KEYDOWN to C; Tab, arrows, Return and Escape go to
//   F->Perform(CM_DIALOGKEY) unless C's WM_GETDLGCODE wants them (Tab moves
//   the focus, Return clicks the default button, Escape the cancel button);
//   otherwise WM_KEYDOWN: F->KeyDown first when F->KeyPreview, then C->KeyDown
//   (OnKeyDown), stopping when a handler sets Key to 0.
//   character: CN_CHAR to C; unless C wants characters (DLGC_WANTCHARS),
//   F->Perform(CM_DIALOGCHAR) (accelerators); otherwise WM_CHAR: F's
//   KeyPress first when KeyPreview, then C's (OnKeyPress), stopping at #0.
//   Alt+letter goes to CM_DIALOGCHAR always.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/classes.h"
#include "platform/ui/component.h"
#include "platform/ui/graphics.h"
#include "platform/ui/messages.h"
#include "platform/ui/types.h"

class TWinControl;
class TForm;
class TControlCanvas;

// EInvalidOperation (platform/rtl/sysutils.h): "Cannot focus a disabled or invisible window",
// "Control '%s' has no parent window".

enum TControlStyleItem {
  csAcceptsControls,
  csCaptureMouse,
  csDesignInteractive,
  csClickEvents,
  csFramed,
  csSetCaption,
  csOpaque,
  csDoubleClicks,
  csFixedWidth,
  csFixedHeight,
  csNoDesignVisible,
  csReplicatable,
  csNoStdEvents,
  csDisplayDragImage,
  csReflector,
};
using TControlStyle = TSet<TControlStyleItem>;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TBorderStyle = TFormBorderStyle;

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, Word& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;

extern const TEnumName<TAlign> kAlignNames[6];
extern const TEnumName<TAlignment> kAlignmentNames[3];

// Creation parameters of a control's window (CreateParams).
struct TCreateParams {
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  int X = 0, Y = 0, Width = 0, Height = 0;
};

class TControl : public TComponent {
  DC_CLASS(TControl, TComponent)

 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* AParent);

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int Value) { SetBounds(Value, top_, width_, height_); }
  void SetTop(int Value) { SetBounds(left_, Value, width_, height_); }
  void SetWidth(int Value) { SetBounds(left_, top_, Value, height_); }
  void SetHeight(int Value) { SetBounds(left_, top_, width_, Value); }
  // Moves and sizes the control (WM_SIZE to windowed controls when the size changes).
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
  void SetBoundsRect(const TRect& R) { SetBounds(R.Left, R.Top, R.Width(), R.Height()); }
  // (0, 0, client width, client height).
  virtual TRect ClientRect() const;
  int ClientWidth() const { return ClientRect().Right; }
  int ClientHeight() const { return ClientRect().Bottom; }
  void SetClientWidth(int Value);
  void SetClientHeight(int Value);
  // Screen position of the client area's top left corner.
  virtual TPoint ClientOrigin() const;
  TPoint ClientToScreen(TPoint P) const;
  TPoint ScreenToClient(TPoint P) const;

  TAlign Align() const { return align_; }
  void SetAlign(TAlign Value);
  bool Visible() const { return visible_; }
  void SetVisible(bool Value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible and every parent up to a shown form visible.
  virtual bool Showing() const;
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool Value);
  TColor Color() const { return color_; }
  void SetColor(TColor Value);
  bool ParentColor() const { return parent_color_; }
  void SetParentColor(bool Value);
  TFont* Font() const { return font_.get(); }
  void SetFont(TFont* Value) { font_->Assign(Value); }
  bool ParentFont() const { return parent_font_; }
  void SetParentFont(bool Value);
  // Caption and Text are the same text; a change sends CM_TEXTCHANGED.
  const std::string& Caption() const { return text_; }
  void SetCaption(const std::string& Value) { SetText(Value); }
  const std::string& Text() const { return text_; }
  virtual void SetText(const std::string& Value);
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor Value);
  TControlStyle ControlStyle() const { return control_style_; }
  void SetControlStyle(TControlStyle Value) { control_style_ = Value; }
  int HelpContext() const { return help_context_; }
  void SetHelpContext(int Value) { help_context_ = Value; }
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& Value) { hint_ = Value; }
  bool MouseCapture() const;
  void SetMouseCapture(bool Value);

  // Marks the control for painting; Update paints what is marked now;
  // Repaint is both.
  virtual void Invalidate();
  virtual void Update();
  virtual void Repaint();
  void Refresh() { Repaint(); }
  void BringToFront();
  void SendToBack();

  LRESULT Perform(unsigned Msg, WPARAM WParam, LPARAM LParam);
  virtual void WndProc(TMessage& Message);
  virtual void Dispatch(TMessage& Message);
  virtual void DefaultHandler(TMessage& Message);

  // Generated by a click (mouse, keyboard, accelerator, code); fires OnClick.
  virtual void Click();

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;

  // Scales position, size and (own) font by M/D; forms scale their children.
  virtual void ChangeScale(int M, int D);

 protected:
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void DblClick();
  virtual void FontChanged();
  // The colour and font the control shows when it follows its parent.
  void Loaded() override;
  void NameChanged(const std::string& OldName, const std::string& NewName) override;
  void RequestAlign();

 public:
  // Backend: paints the control (and, for windowed ones, its children) onto
  // DC, whose origin is the control's top left.
  virtual void PaintControl(HDC DC) { (void)DC; }
  // The control's rectangle in its form's client coordinates, clipped by its parents.
  TRect VisibleRectInForm() const;

 private:
  friend class TWinControl;
  friend class TForm;
  friend struct UiPaint;
  friend struct UiInput;
  static void Publish(TClassBuilder<TControl>& c);
  void ParentColorChanged();
  void ParentFontChanged();
  TWinControl* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TAlign align_ = alNone;
  bool visible_ = true;
  bool enabled_ = true;
  TColor color_ = clWindow;
  bool parent_color_ = true;
  std::unique_ptr<TFont> font_;
  bool parent_font_ = true;
  bool font_from_parent_ = false;
  std::string text_;
  TCursor cursor_ = crDefault;
  TControlStyle control_style_;
  int help_context_ = 0;
  std::string hint_;
  bool clicked_ = false;
};

// A control with a window: it holds children, takes the keyboard focus and
// sits in its parent's tab order.
class TWinControl : public TControl {
  DC_CLASS(TWinControl, TControl)

 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  // Graphic children first, then windowed ones, each in z-order (last on top).
  int ControlCount() const;
  TControl* Controls(int Index) const;
  void InsertControl(TControl* AControl);
  void RemoveControl(TControl* AControl);
  bool ContainsControl(const TControl* Control) const;
  // The enabled (or any, with AllowDisabled) visible child at a client point, topmost first.
  TControl* ControlAtPos(TPoint Pos, bool AllowDisabled, bool AllowWinControls = false) const;

  int TabOrder() const;
  void SetTabOrder(int Value);
  bool TabStop() const { return tab_stop_; }
  void SetTabStop(bool Value) { tab_stop_ = Value; }
  // The windowed children in tab order.
  std::vector<TWinControl*> GetTabOrderList() const;
  // Visible and enabled, as is every parent up to the form.
  virtual bool CanFocus() const;
  bool Focused() const;
  virtual void SetFocus();
  // Moves the focus to the next (or previous) windowed control after CurControl.
  void SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop);
  TWinControl* FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop,
                               bool CheckParent) const;

  // Windows exist from the first showing of the form (or on demand).
  bool HandleAllocated() const { return handle_allocated_; }
  HWND Handle();
  void HandleNeeded() { Handle(); }
  uint32_t WindowStyle() const { return style_; }
  uint32_t WindowExStyle() const { return ex_style_; }
  void SetWindowStyle(uint32_t Style) { style_ = Style; }
  void SetWindowExStyle(uint32_t ExStyle) { ex_style_ = ExStyle; }
  // The window's own enabled state (EnableWindow); follows Enabled for child controls.
  bool WindowEnabled() const { return window_enabled_; }
  bool Ctl3D() const { return ctl3d_; }
  void SetCtl3D(bool Value);

  // Sends Message to every child until one sets a non-zero Result.
  void Broadcast(TMessage& Message);
  void PaintControl(HDC DC) override;
  void Dispatch(TMessage& Message) override;
  void DefaultHandler(TMessage& Message) override;
  void SetEnabled(bool Value) override;
  void Invalidate() override;
  void ChangeScale(int M, int D) override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void SetParent(TWinControl* AParent) override;

  // Positions alTop/alBottom/alLeft/alRight/alClient children.
  void Realign();
  void DisableAlign() { ++align_disabled_; }
  void EnableAlign();

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyUp;

 protected:
  virtual void CreateParams(TCreateParams& Params);
  virtual void CreateHandle();
  virtual void KeyDown(Word& Key, TShiftState Shift);
  virtual void KeyPress(char& Key);
  virtual void KeyUp(Word& Key, TShiftState Shift);
  virtual void DoEnter();
  virtual void DoExit();
  // Paints the window's own face (background by default); the children
  // are painted after it.
  virtual void PaintWindow(HDC DC);
  virtual void AlignControls(TControl* AControl, TRect& Rect);
  void Loaded() override;
  void LayoutAdoptChild(TComponent* Child) override;
  void LayoutGetChildren(const std::function<void(TPersistent* Child)>& Proc, TPersistent* Root) override;

 public:
  // Sets the window's own enabled state (WM_ENABLE when it changes).
  void EnableWindowState(bool Value);

 private:
  friend class TControl;
  friend class TForm;
  friend struct UiPaint;
  friend struct UiInput;
  static void Publish(TClassBuilder<TWinControl>& c);
  std::vector<TControl*> controls_;        // graphic children
  std::vector<TWinControl*> win_controls_; // windowed children, in z-order
  std::vector<TWinControl*> tab_list_;     // windowed children, in tab order
  bool tab_stop_ = false;
  bool handle_allocated_ = false;
  bool window_enabled_ = true;
  bool ctl3d_ = true;
  uint32_t style_ = 0;
  uint32_t ex_style_ = 0;
  int align_disabled_ = 0;
  bool aligning_ = false;
};

// A windowless control painted by Paint on Canvas.
class TGraphicControl : public TControl {
  DC_CLASS(TGraphicControl, TControl)

 public:
  explicit TGraphicControl(TComponent* AOwner);
  ~TGraphicControl() override;
  TCanvas* Canvas() const;

 public:
  void PaintControl(HDC DC) override;

 protected:
  virtual void Paint() {}

 private:
  std::unique_ptr<TControlCanvas> canvas_;
};

// A windowed control painted by Paint on Canvas.
class TCustomControl : public TWinControl {
  DC_CLASS(TCustomControl, TWinControl)

 public:
  explicit TCustomControl(TComponent* AOwner);
  ~TCustomControl() override;
  TCanvas* Canvas() const;

 protected:
  virtual void Paint() {}
  void PaintWindow(HDC DC) override;

 private:
  std::unique_ptr<TControlCanvas> canvas_;
};

// The canvas of a control: draws onto the control's area of its form's surface.
class TControlCanvas : public TCanvas {
  DC_CLASS(TControlCanvas, TCanvas)

 public:
  explicit TControlCanvas(TControl* Control) : control_(Control) {}
  TControl* Control() const { return control_; }

 protected:
  void CreateHandle() override;
  void PrepareHandle() override;

 private:
  TControl* control_;
  HDC made_ = nullptr;
};

// The form a control is on (nullptr when none).
TForm* GetParentForm(const TControl* Control);
// As GetParentForm, raising EInvalidOperation "Control '%s' has no parent window" when none.
TForm* ValidParentForm(const TControl* Control);

// The class library's accelerator test: Text's character after a lone "&"
// is C (case-insensitive).
bool IsAccel(Word C, const std::string& Text);
// The shift state of a key message: Shift, Ctrl and Alt, and the mouse
// buttons held while the key went down.
TShiftState KeyDataToShiftState(LPARAM KeyData);

// Window services.
LRESULT SendMessage(HWND Window, unsigned Msg, WPARAM WParam, LPARAM LParam);
// Queues a message for Window; it is delivered by the message loop (a key
// message goes through the same key handling as typed keys). A queued
// message for a window that is destroyed is dropped.
bool PostMessage(HWND Window, unsigned Msg, WPARAM WParam, LPARAM LParam);
bool EnableWindow(HWND Window, bool Enable);
bool IsWindowEnabled(HWND Window);
bool IsWindowVisible(HWND Window);
uint32_t GetWindowLong(HWND Window, int Index);
uint32_t SetWindowLong(HWND Window, int Index, uint32_t Value);
HWND GetFocus();
HWND GetCapture();
void ReleaseCapture();
// The mouse position in screen coordinates, as input last reported it.
bool GetCursorPos(TPoint& Point);
void SetCursorPos(int X, int Y);
// Whether a key or mouse button is down now (as input reported it): < 0 when down.
int16_t GetKeyState(int VirtKey);

// The system menu of a window: items with command ids and texts.
HMENU GetSystemMenu(HWND Window, bool Revert);
bool ModifyMenu(HMENU Menu, unsigned Position, unsigned Flags, uintptr_t NewItem, const std::string& NewText);
int GetMenuItemCount(HMENU Menu);
unsigned GetMenuItemID(HMENU Menu, int Position);
// Text of the item (by command or position); empty when there is none.
std::string GetMenuString(HMENU Menu, unsigned Item, unsigned Flags);
