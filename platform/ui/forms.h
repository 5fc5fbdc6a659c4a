#pragma once
// Forms, the application object with its message loop, and the screen.
//
// Making a form from its layout (the class library's Create):
//   TForm1* f = CreateForm<TForm1>(Owner);     // or Application->CreateForm(Form1)
// constructs TForm1(Owner) -- which is CreateNew: an empty form -- then
// calls the virtual Create(), which reads the layout resource named after
// the class in upper case ("TFORM1") onto the form (its components are
// owned by the form, parented by their enclosing control, csLoading while
// read, Loaded after all properties), and finally OnCreate. A class that
// overrides Create() calls its base's Create() first, as the inherited
// constructor, then does its own work.
// A form built in code is `new TMyForm(Owner)`: no layout, no Create(), no Loaded.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/classes.h"
#include "platform/ui/controls.h"

class TForm;
class TApplication;
class TScreen;

enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TSet<TBorderIcon>;
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormStateItem { fsCreating, fsVisible, fsShowing, fsModal, fsActivated };
using TFormState = TSet<TFormStateItem>;
enum TWindowState { wsNormal, wsMinimized, wsMaximized };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

extern const TEnumName<TFormBorderStyle> kFormBorderStyleNames[6];

class TForm : public TWinControl {
  DC_CLASS(TForm, TWinControl)

 public:
  // CreateNew: an empty form, no layout.
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  // The second step of making a form from its layout (see above): reads
  // the layouts named after the class and its ancestors below TForm,
  // ancestors first; a class without any layout stays an empty form.
  virtual void Create();
  // Runs after Create(): fires OnCreate.
  virtual void AfterConstruction();

  TFormBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TFormBorderStyle Value);
  TBorderIcons BorderIcons() const { return border_icons_; }
  void SetBorderIcons(TBorderIcons Value);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition Value) { position_ = Value; }
  TModalResult ModalResult() const { return modal_result_; }
  void SetModalResult(TModalResult Value) { modal_result_ = Value; }
  bool KeyPreview() const { return key_preview_; }
  void SetKeyPreview(bool Value) { key_preview_ = Value; }
  TWinControl* ActiveControl() const { return active_control_; }
  // Raises EInvalidOperation "Cannot focus a disabled or invisible window"
  // for a control that cannot take the focus (not while loading).
  void SetActiveControl(TWinControl* Control);
  TFormState FormState() const { return form_state_; }
  int PixelsPerInch() const { return pixels_per_inch_; }
  void SetPixelsPerInch(int Value) { pixels_per_inch_ = Value; }
  bool Scaled() const { return scaled_; }
  void SetScaled(bool Value) { scaled_ = Value; }
  TWindowState WindowState() const { return window_state_; }
  void SetWindowState(TWindowState Value) { window_state_ = Value; }
  // The form is the active one of the application (keyboard input goes to it).
  bool Active() const { return active_; }
  TCanvas* Canvas() const;

  void Show();
  void Hide();
  // Hides the form; the main form's Close ends the application; a modal
  // form's Close sets ModalResult mrCancel.
  void Close();
  // Shows the form modally: every other window is disabled until it closes;
  // returns the ModalResult that closed it.
  int ShowModal();
  // Frees the form from the message loop, after the current message.
  void Release();
  // Scales the form's controls, fonts and client size by M/D.
  void ScaleBy(int M, int D);
  // Makes Control the focused control (the form's and the screen's).
  void FocusControl(TWinControl* Control);
  bool SetFocusedControl(TWinControl* Control);
  // Takes the focus (and ActiveControl) away from Control and its children.
  // A control that is not being removed hears that it lost the focus
  // (CM_EXIT, WM_KILLFOCUS), as on any other change of focus.
  void DefocusControl(TWinControl* Control, bool Removing);
  // The control that has the focus within this form (kept while the form is
  // inactive), or nullptr.
  TWinControl* FocusedControl() const { return focused_control_; }
  bool CloseQuery();

  bool Showing() const override;
  TRect ClientRect() const override;
  TPoint ClientOrigin() const override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void SetFocus() override;
  bool CanFocus() const override;
  void Dispatch(TMessage& Message) override;
  void SetText(const std::string& Value) override;
  void Invalidate() override;
  void Update() override;
  // The surface keeps what was painted, so Repaint paints what changed.
  void Repaint() override;
  // A form whose content changes faster than anyone can read it (a progress
  // window) paints what changed only when its window is next brought up to
  // date on the screen (at most every 30 ms), however often it is
  // invalidated or repainted in between. A snapshot shows its current state.
  bool PaintWithFlush() const { return paint_with_flush_; }
  void SetPaintWithFlush(bool Value);

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnPaint;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

  // Frame sizes of the window around the client area (left/top and right/bottom).
  TRect FrameInsets() const;

 protected:
  virtual void DoShow();
  virtual void DoHide();
  virtual void DoClose(TCloseAction& Action);
  virtual void Activate();
  virtual void Deactivate();
  // The form's own face (after the background fill); fires OnPaint.
  virtual void Paint();
  void PaintWindow(HDC DC) override;
  void CreateParams(TCreateParams& Params) override;
  void CreateHandle() override;
  void Loaded() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void KeyUp(Word& Key, TShiftState Shift) override;
  void ChangeScale(int M, int D) override;

 private:
  friend class TApplication;
  friend class TScreen;
  friend class TWinControl;
  friend HMENU GetSystemMenu(HWND Window, bool Revert);
  void BuildSystemMenu();
  friend struct UiInput;
  friend struct UiPaint;
  friend struct FormWindowAccess;
  static void Publish(TClassBuilder<TForm>& c);
  void SetVisibleState(bool Value);
  void PlaceOnShow();
  void SetActive(bool Value);
  // Activates the most recent other shown, enabled form (this one leaves).
  void ActivateAnother();
  TFormBorderStyle border_style_ = bsSizeable;
  TBorderIcons border_icons_{biSystemMenu, biMinimize, biMaximize};
  TPosition position_ = poDesigned;
  TModalResult modal_result_ = mrNone;
  bool key_preview_ = false;
  TWinControl* active_control_ = nullptr;
  TWinControl* focused_control_ = nullptr;
  TFormState form_state_;
  // Set by the destructor while a modal loop of this form runs: the loop ends
  // without touching the form again.
  bool* modal_gone_ = nullptr;
  int pixels_per_inch_ = 96;
  bool scaled_ = true;
  TWindowState window_state_ = wsNormal;
  bool active_ = false;
  bool placed_ = false;
  bool paint_with_flush_ = false;
  std::unique_ptr<TControlCanvas> canvas_;
  std::unique_ptr<TMenuData> system_menu_;
};

// Makes a form of class T from its layout (see the top of this file).
// A failure frees the half-made form and propagates.
template <class T>
T* CreateForm(TComponent* Owner) {
  T* f = new T(Owner);
  try {
    f->Create();
    f->AfterConstruction();
  } catch (...) {
    delete f;
    throw;
  }
  return f;
}

using TExceptionEvent = std::function<void(TObject* Sender, const Exception& E)>;

// The application: owns the forms made by CreateForm, runs the message loop.
class TApplication : public TComponent {
  DC_CLASS(TApplication, TComponent)

 public:
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;

  void Initialize();
  // Makes a form owned by the application; the first becomes MainForm.
  // Reference is set before the form's Create() runs.
  template <class T>
  void CreateForm(T*& Reference) {
    T* f = new T(this);
    Reference = f;
    try {
      f->Create();
      f->AfterConstruction();
    } catch (...) {
      Reference = nullptr;
      delete f;
      throw;
    }
    if (!main_form_) main_form_ = f;
  }
  // Registers the exit procedure that frees the windows the application
  // owns, shows the main form and runs the message loop until Terminate's
  // quit request is taken.
  void Run();
  // Posts the quit request; the loop ends when it takes it.
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Delivers every pending message (input, posted messages, timers, paints).
  // Cheap when nothing is pending: the window system is polled at most
  // every 10 ms.
  void ProcessMessages();
  // Delivers one message, or waits for one when none is pending.
  void HandleMessage();
  // The default handler of an exception that reaches the message loop:
  // OnException when set, else ShowException.
  void HandleException(TObject* Sender);
  void HandleException(TObject* Sender, const Exception& E);
  // The message box with the exception's text.
  void ShowException(const Exception& E);
  // A modal message box (MB_ flags); returns the ID of the button pressed.
  int MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags);

  TForm* MainForm() const { return main_form_; }
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& Value) { title_ = Value; }
  bool Active() const { return active_; }
  // The message loop took the quit request.
  void QuitReceived() { terminated_ = true; }
  // The window system made the application active or inactive: OnActivate / OnDeactivate.
  void SetActiveState(bool Value);

  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnIdle;
  TExceptionEvent OnException;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TForm;
  TForm* main_form_ = nullptr;
  bool terminated_ = false;
  bool active_ = false;
  bool running_ = false;
  std::string title_;
};

// The screen: size, pixels per inch, colour depth, the active form and control.
class TScreen : public TComponent {
  DC_CLASS(TScreen, TComponent)

 public:
  explicit TScreen(TComponent* AOwner);
  ~TScreen() override;

  int Width() const;
  int Height() const;
  int PixelsPerInch() const;
  // Bits per pixel of the screen (BITSPIXEL); settable, for tests of the
  // low-colour paths (0 goes back to the real depth).
  int ColorDepth() const;
  void SetColorDepth(int BitsPerPixel);
  TForm* ActiveForm() const { return active_form_; }
  TWinControl* ActiveControl() const { return active_control_; }
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor Value);
  int FormCount() const { return static_cast<int>(forms_.size()); }
  TForm* Forms(int Index) const { return forms_.at(Index); }

 private:
  friend class TForm;
  friend struct UiInput;
  TForm* active_form_ = nullptr;
  TWinControl* active_control_ = nullptr;
  TCursor cursor_ = crDefault;
  int color_depth_ = 0;
  std::vector<TForm*> forms_;
};

// The application and screen objects; they live for the whole program.
extern TApplication* Application;
extern TScreen* Screen;

// Message box flags and results.
constexpr unsigned MB_OK = 0x0000;
constexpr unsigned MB_OKCANCEL = 0x0001;
constexpr unsigned MB_YESNO = 0x0004;
constexpr unsigned MB_ICONERROR = 0x0010;
constexpr unsigned MB_ICONSTOP = 0x0010;
constexpr unsigned MB_ICONQUESTION = 0x0020;
constexpr unsigned MB_ICONWARNING = 0x0030;
constexpr unsigned MB_ICONINFORMATION = 0x0040;
constexpr unsigned MB_TASKMODAL = 0x2000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The platform's message box: a modal window with the text and OK (or the
// buttons the flags ask for). Tests replace it with SetMessageBoxHandler.
int MessageBox(HWND Owner, const std::string& Text, const std::string& Caption, unsigned Flags);
using TMessageBoxHandler = std::function<int(const std::string& Text, const std::string& Caption, unsigned Flags)>;
// Replaces the message box (empty: the real one again); returns the previous handler.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler Handler);

// Whether the windows are on a display someone can see: false on the
// window system's headless platforms (offscreen, minimal), where a box
// would wait for an answer nobody can give.
bool HasDisplay();
