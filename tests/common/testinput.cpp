// Test hooks: input through the form's window, rendering, queued actions.
#include "tests/common/testinput.h"

#include <chrono>

#include "platform/ui/extctrls.h"
#include "platform/ui/uiinternal.h"
#include "tests/common/testend.h"

namespace testinput {
namespace {
// The point goes from Control's client coordinates to the form's through screen coordinates. The
// backend gets the message first; when it does not take it, uiinput::Mouse gets the screen point
// instead.
void Mouse(TControl* Control, unsigned Msg, int X, int Y, TShiftState Shift) {
  TForm* f = GetParentForm(Control);
  if (!f) return;
  TPoint pt = f->ScreenToClient(Control->ClientToScreen({X, Y}));
  if (!uiback::SendMouseToWindow(f, Msg, pt, Shift)) uiinput::Mouse(f, Msg, Control->ClientToScreen({X, Y}), Shift);
}
// Any button other than right or middle counts as left.
unsigned DownMsg(TMouseButton b) { return b == mbRight ? WM_RBUTTONDOWN : b == mbMiddle ? WM_MBUTTONDOWN : WM_LBUTTONDOWN; }
unsigned UpMsg(TMouseButton b) { return b == mbRight ? WM_RBUTTONUP : b == mbMiddle ? WM_MBUTTONUP : WM_LBUTTONUP; }

// Letters give lower case unless Shift is held, so 'A' alone gives 'a'. Digits give a character
// only without Shift, and unmapped keys give 0, meaning no character.
char CharOf(Word Key, TShiftState Shift) {
  if (Key >= 'A' && Key <= 'Z') return static_cast<char>(Shift.Contains(ssShift) ? Key : Key - 'A' + 'a');
  if (Key >= '0' && Key <= '9' && !Shift.Contains(ssShift)) return static_cast<char>(Key);
  switch (Key) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_ESCAPE: return 27;
    case VK_BACK: return 8;
    case VK_TAB: return '\t';
  }
  return 0;
}
}  // namespace

void MouseMove(TControl* Control, int X, int Y, TShiftState Shift) { Mouse(Control, WM_MOUSEMOVE, X, Y, Shift); }
void MouseDown(TControl* Control, int X, int Y, TMouseButton Button, TShiftState Shift) {
  Mouse(Control, DownMsg(Button), X, Y, Shift);
}
void MouseUp(TControl* Control, int X, int Y, TMouseButton Button, TShiftState Shift) {
  Mouse(Control, UpMsg(Button), X, Y, Shift);
}
// Moving first lets enter and hover handling run before the press, as with a real mouse.
void Click(TControl* Control, int X, int Y, TMouseButton Button, TShiftState Shift) {
  MouseMove(Control, X, Y, Shift);
  MouseDown(Control, X, Y, Button, Shift);
  MouseUp(Control, X, Y, Button, Shift);
}

void MouseLeaveWindow(TForm* Form) {
  if (!uiback::SendLeaveToWindow(Form)) uiinput::MouseLeftWindow(Form);
}

// Forms are tried from the highest index down. The first showing form whose bounds contain the
// point gets the move; a point over no form is dropped.
void MouseMoveScreen(int X, int Y, TShiftState Shift) {
  for (int i = Screen->FormCount() - 1; i >= 0; --i) {
    TForm* f = Screen->Forms(i);
    if (!f->Showing()) continue;
    if (!Bounds(f->Left(), f->Top(), f->Width(), f->Height()).Contains({X, Y})) continue;
    TPoint pt = f->ScreenToClient({X, Y});
    if (!uiback::SendMouseToWindow(f, WM_MOUSEMOVE, pt, Shift)) uiinput::Mouse(f, WM_MOUSEMOVE, {X, Y}, Shift);
    return;
  }
}

void KeyDown(Word Key, TShiftState Shift, char Char) {
  TForm* f = Screen->ActiveForm();
  if (!f) return;
  if (uiback::SendKeyToWindow(f, true, Key, Char, Shift)) return;
  // Pressing the Alt key itself (VK_MENU) does not count as an Alt combination.
  bool alt = Shift.Contains(ssAlt) && Key != VK_MENU;
  // With Key 0 only the character is sent. The character goes only when key handling did not take
  // the key.
  bool taken = Key ? uiinput::Key(f, true, Key, Shift, alt) : false;
  if (!taken && Char) uiinput::Char(f, Char, Shift, alt);
}

void KeyUp(Word Key, TShiftState Shift) {
  TForm* f = Screen->ActiveForm();
  if (!f) return;
  if (uiback::SendKeyToWindow(f, false, Key, 0, Shift)) return;
  if (Key) uiinput::Key(f, false, Key, Shift, Shift.Contains(ssAlt) && Key != VK_MENU);
}

void PressKey(Word Key, TShiftState Shift) {
  KeyDown(Key, Shift, CharOf(Key, Shift));
  KeyUp(Key, Shift);
}

// A character outside the mapped set goes with key 0, so only the character is delivered: '.'
// becomes KeyDown(0, {}, '.').
void TypeText(const std::string& Text) {
  for (char ch : Text) {
    Word key = 0;
    TShiftState shift;
    if (ch >= 'a' && ch <= 'z') key = static_cast<Word>(ch - 'a' + 'A');
    else if (ch >= 'A' && ch <= 'Z') {
      key = static_cast<Word>(ch);
      shift.Include(ssShift);
    } else if (ch >= '0' && ch <= '9') key = static_cast<Word>(ch);
    else if (ch == ' ') key = VK_SPACE;
    else if (ch == '\r') key = VK_RETURN;
    else if (ch == 8) key = VK_BACK;
    KeyDown(key, shift, ch);
    KeyUp(key, shift);
  }
}

void Queue(std::function<void()> Action) { uiloop::PostAction(std::move(Action)); }

namespace {

// An action of QueueAfter and its timer, held until it runs or its test ends.
struct Delayed {
  std::unique_ptr<TTimer> Timer;
  std::function<void()> Action;
};

std::vector<std::shared_ptr<Delayed>>& DelayedActions() {
  static std::vector<std::shared_ptr<Delayed>> list;
  return list;
}

// Registers CancelQueued with the test-end clean-ups during static initialization; CancelQueued
// names the object.
const bool kCancelAtTestEnd = (dctest::AtEachTestEnd(&CancelQueued), true);

}  // namespace

// The list holds the only strong reference; the timer handler and the posted action hold weak
// ones. Clearing the list therefore frees the timer and the action, and a callback already posted
// then finds nothing and returns.
void QueueAfter(unsigned DelayMs, std::function<void()> Action) {
  auto d = std::make_shared<Delayed>();
  d->Action = std::move(Action);
  d->Timer = std::make_unique<TTimer>(nullptr);
  d->Timer->SetInterval(DelayMs);
  std::weak_ptr<Delayed> weak = d;
  d->Timer->OnTimer = [weak](TObject*) {
    // Disabled at once so the action fires a single time even if the posted callback runs late.
    if (auto fired = weak.lock()) fired->Timer->SetEnabled(false);
    // The timer is freed from the loop, outside its own handler; nothing
    // runs when the test ended (and dropped the action) first.
    uiloop::PostAction([weak] {
      auto due = weak.lock();
      if (!due) return;
      auto& list = DelayedActions();
      // Removed from the list and released before the action runs, so the timer is freed outside
      // its own handler. The action is moved out first so it survives that release and may queue
      // further actions.
      std::erase(list, due);
      auto action = std::move(due->Action);
      due.reset();
      action();
    });
  };
  DelayedActions().push_back(std::move(d));
}

void CancelQueued() {
  (void)kCancelAtTestEnd;
  DelayedActions().clear();
}

// Done is tested before the clock, so a Done that already holds returns true even with a timeout
// of 0. HandleMessage may wait for the next message.
bool RunUntil(const std::function<bool()>& Done, unsigned TimeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!Done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    Application->HandleMessage();
  }
  return true;
}

// The deadline is checked after every item processed, so a loop that keeps producing work still
// ends. Idle needs the loop not busy, no paint pending and a negative result from Flush(false).
bool RunUntilIdle(unsigned TimeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    uiback::Poll(false, 0);  // what the window system holds now
    while (uiloop::ProcessOne())
      if (std::chrono::steady_clock::now() >= end) return false;
    if (!uiloop::Busy() && !uiback::PaintPending() && uiback::Flush(false) < 0) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    Application->HandleMessage();  // waits for the next timer or flush
  }
}

namespace {
// The time the frozen flush clock reports; AdvanceFlushClock moves it forward.
std::chrono::steady_clock::time_point g_frozen_now;
// Puts the real clock back after every test, whether or not it was frozen.
const bool kRealClockAtTestEnd = (dctest::AtEachTestEnd([] { uiback::SetFlushClock(nullptr); }), true);
}  // namespace

void FreezeFlushClock() {
  (void)kRealClockAtTestEnd;
  g_frozen_now = std::chrono::steady_clock::now();
  uiback::SetFlushClock([] { return g_frozen_now; });
}

void AdvanceFlushClock(unsigned Ms) { g_frozen_now += std::chrono::milliseconds(Ms); }

void Render(TControl* Control, TBitmap* Bitmap) { uiback::RenderControl(Control, Bitmap); }
void Snapshot(TForm* Form, TBitmap* Bitmap) { uiback::SnapshotForm(Form, Bitmap); }
long PaintCount() { return uiback::PaintCount(); }
long FlushCount() { return uiback::FlushCount(); }

// The previous handler is kept and put back by the destructor, so captures nest. The handler
// captures this, so the guard must outlive any message box shown while it is in place.
MessageBoxCapture::MessageBoxCapture(int Answer) {
  previous_ = SetMessageBoxHandler([this, Answer](const std::string& Text, const std::string& Caption, unsigned Flags) {
    boxes_.push_back({Text, Caption, Flags});
    return Answer;
  });
}

MessageBoxCapture::~MessageBoxCapture() { SetMessageBoxHandler(std::move(previous_)); }

}  // namespace testinput
