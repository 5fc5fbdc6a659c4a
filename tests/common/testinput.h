#pragma once
// Test hooks of the window layer, in a library only tests and benchmarks
// link: input fed through the same path as the window system's input,
// rendering of forms and controls into bitmaps, queued actions that run
// inside a (modal) message loop, and running the loop until it is idle.
#include <functional>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"

namespace testinput {

// Mouse input at a point in Control's client coordinates, delivered to the
// window of Control's form as the window system would deliver it (hit test,
// capture, enter/leave, cursor message, window drag on HTCAPTION).
void MouseMove(TControl* Control, int X, int Y, TShiftState Shift = {});
void MouseDown(TControl* Control, int X, int Y, TMouseButton Button = mbLeft, TShiftState Shift = {});
void MouseUp(TControl* Control, int X, int Y, TMouseButton Button = mbLeft, TShiftState Shift = {});
// Move, press and release at one point.
void Click(TControl* Control, int X, int Y, TMouseButton Button = mbLeft, TShiftState Shift = {});
// The mouse leaves Form's window altogether.
void MouseLeaveWindow(TForm* Form);
// The same in screen coordinates (mouse over whatever form is there).
void MouseMoveScreen(int X, int Y, TShiftState Shift = {});

// Keyboard input to the active form (its focused control), as typed: key
// down (with the character it makes, if any), then key up. Key is a VK_
// code or an upper-case letter or digit; Shift may hold ssShift, ssCtrl, ssAlt.
void KeyDown(Word Key, TShiftState Shift = {}, char Char = 0);
void KeyUp(Word Key, TShiftState Shift = {});
void PressKey(Word Key, TShiftState Shift = {});
// Types each character (key down, character, key up).
void TypeText(const std::string& Text);

// Runs Action from the message loop after everything already queued, e.g.
// to click a button of a modal form that is about to be shown.
void Queue(std::function<void()> Action);
// Runs Action from the message loop once Delay ms have passed. An action
// still waiting when its test ends is dropped with its timer.
void QueueAfter(unsigned DelayMs, std::function<void()> Action);
// Drops the actions QueueAfter still holds (run after every test).
void CancelQueued();
// Runs the message loop until Done() holds or TimeoutMs passes; true when Done() held.
bool RunUntil(const std::function<bool()>& Done, unsigned TimeoutMs = 2000);
// Runs the message loop until nothing is left to do: no posted message or
// action, no timer, nothing to paint or flush, no window-system event. False
// when that does not happen within TimeoutMs (a timer that keeps running).
bool RunUntilIdle(unsigned TimeoutMs = 2000);

// Paints Control (and its children) afresh into Bitmap, sized to the control.
void Render(TControl* Control, TBitmap* Bitmap);
// What the form's window surface currently shows (client area), as kept by
// the backend: the result of the paints so far.
void Snapshot(TForm* Form, TBitmap* Bitmap);
// Stops the clock that spaces flushes to the window system at its present
// time, until AdvanceFlushClock moves it; the real clock again at the end
// of the test.
void FreezeFlushClock();
void AdvanceFlushClock(unsigned Ms);
// Number of paint passes and flushes to the window system so far.
long PaintCount();
long FlushCount();

// The last message boxes shown through MessageBox while captured.
struct CapturedBox {
  std::string Text;
  std::string Caption;
  unsigned Flags = 0;
};
// Captures message boxes (answering Answer) until the guard is destroyed.
class MessageBoxCapture {
 public:
  explicit MessageBoxCapture(int Answer = IDOK);
  ~MessageBoxCapture();
  const std::vector<CapturedBox>& Boxes() const { return boxes_; }

 private:
  std::vector<CapturedBox> boxes_;
  TMessageBoxHandler previous_;
};

}  // namespace testinput
