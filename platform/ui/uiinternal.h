#pragma once
// Private to platform/ui: how the control tree, the message loop, the input
// router and the Qt backend reach each other. No Qt type appears here.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/forms.h"

class TTimer;

// The system menu of a form: items with command ids and texts.
struct TMenuData {
  struct Item {
    unsigned Id;
    std::string Text;
  };
  std::vector<Item> Items;
};

namespace uiback {

// Painting (backend): marks are in the form's client coordinates.
void InvalidateForm(TForm* Form, const TRect& ClientRect);
// Paints what is marked on Form now (a form that paints with its flush: when
// the flush is due); the window is flushed when a flush is due.
void UpdateForm(TForm* Form);
// Whether a form that the loop paints has something marked.
bool PaintPending();
// Paints every marked form but those that paint with their flush.
void PaintAll();
// Flushes painted areas to the windows: when due (30 ms after the last
// flush), or always with Force; forms that paint with their flush are painted
// first. Returns ms until the next flush is due (-1: none pending).
int Flush(bool Force);
// Flush(false) when a flush is due, else nothing: the message loop's call at
// every turn, with the coarse clock's time it has just read (unless a test
// set the flush clock).
void FlushWhenDue(std::chrono::steady_clock::time_point CoarseNow);
// The clock Flush spaces flushes by (empty: the coarse clock again); a flush
// is due at once on the new clock.
void SetFlushClock(std::function<std::chrono::steady_clock::time_point()> Now);
// Paints Control and its children onto DC (origin at the control's top left).
void PaintTree(TWinControl* Control, HDC DC);
// A context for Control's area of its form's surface (canvas use outside a paint).
HDC MakeControlDC(TControl* Control);
void PrepareControlDC(TControl* Control, HDC DC);
void FreeDC(HDC DC);
void RenderControl(TControl* Control, TBitmap* Bitmap);
void SnapshotForm(TForm* Form, TBitmap* Bitmap);
long PaintCount();
long FlushCount();

// Windows of shown forms.
void ShowFormWindow(TForm* Form);
void HideFormWindow(TForm* Form);
void FormGeometryChanged(TForm* Form);
void FormTitleChanged(TForm* Form);
void FormDestroyed(TForm* Form);
void ActivateFormWindow(TForm* Form);
bool HasWindow(TForm* Form);
// Sends a synthetic window-system event to Form's window (tests); false when it has none.
bool SendMouseToWindow(TForm* Form, unsigned Msg, TPoint ClientPt, TShiftState Shift);
bool SendKeyToWindow(TForm* Form, bool Down, Word Key, char Char, TShiftState Shift);
bool SendLeaveToWindow(TForm* Form);

// The event pump: polls the window system (waiting up to TimeoutMs when Wait).
void Poll(bool Wait, int TimeoutMs);

// The screen.
int ScreenWidth();
int ScreenHeight();
int ScreenPixelsPerInch();
int ScreenDepth();
void ApplyCursor(TCursor Cursor);

}  // namespace uiback

namespace uiinput {

// Raw mouse input of a form's window, at a point of the screen. The window
// system's own screen position is taken, not one worked out from where the
// form is: while the window is being dragged the form may already stand
// where the window system has not yet put the window.
void Mouse(TForm* Form, unsigned Msg, TPoint ScreenPt, TShiftState Shift);
// Raw key input of a form's window.
// True when the key down was taken as a dialog key (no character follows).
bool Key(TForm* Form, bool Down, Word Key, TShiftState Shift, bool Sys);
void Char(TForm* Form, char Ch, TShiftState Shift, bool Sys);
// A key message taken from the queue (PostMessage of WM_KEYDOWN etc.) for Target.
void QueuedKey(TWinControl* Target, unsigned Msg, WPARAM WParam, LPARAM LParam);
// The mouse left Form's window.
void MouseLeftWindow(TForm* Form);
// Forget a control (capture, mouse-over, pressed state) that goes away.
void ControlGone(TControl* Control);
// A form is disabled or hidden: it lets go of the capture, a drag and the
// control under the mouse (which is told the mouse left it).
void FormDisabled(TForm* Form);
TShiftState CurrentShift();
TPoint CursorPos();
void SetCursorPosition(TPoint P);
TControl* CaptureControl();
void SetCapture(TControl* Control);
// The form a window drag (HTCAPTION press) is moving, if any.
TForm* DraggedForm();

}  // namespace uiinput

namespace uiloop {

// Runs f; an error it raises goes to the application's exception handler
// instead of leaving the message loop.
void Guarded(const std::function<void()>& f);

void Post(TWinControl* Target, unsigned Msg, WPARAM WParam, LPARAM LParam);
void PostAction(std::function<void()> Action);
void Purge(TWinControl* Target);
// Timers: an id, fired through Fire() from the loop.
int AddTimer(TTimer* Timer, unsigned IntervalMs);
void RemoveTimer(int Id);
// One message if any is pending (posted, timer, paint, window system);
// false when nothing was pending. Polls the window system at most every 10 ms.
bool ProcessOne();
// Waits until something may be pending.
void Idle();
// Something is posted or a timer is running.
bool Busy();
// Set when the quit request was taken.
bool QuitTaken();
void ResetQuit();

}  // namespace uiloop
