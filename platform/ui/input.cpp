// The input router: raw mouse and keyboard input of a form's window into
// the control tree's messages (hit test, capture, enter/leave, cursor
// message, window drags; dialog keys and characters, key preview).
#include <chrono>

#include "platform/ui/uiinternal.h"

struct UiInput {
  // Searches W's child windows from the last in win_controls_ to the first, so a later child wins
  // where two overlap. The first visible, enabled child whose bounds hold P is searched again with
  // P moved into its client coordinates; W itself comes back when no child holds P.
  static TWinControl* WindowAt(TWinControl* W, TPoint P) {
    // The deepest visible, enabled child window at P (W's client coordinates).
    for (auto it = W->win_controls_.rbegin(); it != W->win_controls_.rend(); ++it) {
      TWinControl* c = *it;
      if (!c->Visible() || !c->WindowEnabled()) continue;
      if (!Bounds(c->Left(), c->Top(), c->Width(), c->Height()).Contains(P)) continue;
      return WindowAt(c, {P.X - c->Left(), P.Y - c->Top()});
    }
    return W;
  }
  // The form's focused control when it can take the focus, otherwise the form, so key and
  // character messages always have a window to go to.
  static TWinControl* FocusTarget(TForm* F) {
    if (F->focused_control_ && F->focused_control_->CanFocus()) return F->focused_control_;
    return F;
  }
};

namespace uiinput {
namespace {
// While set, every mouse message goes to this control in its own client coordinates, with no hit
// test or cursor message.
TControl* g_capture = nullptr;
bool g_auto_capture = false;  // taken by a press, given back by the release
// The control last sent CM_MOUSEENTER; SetMouseControl keeps each enter paired with a leave.
TControl* g_mouse_control = nullptr;
// Last screen point, from Mouse or SetCursorPosition.
TPoint g_cursor;
// Buttons come from the mouse messages seen (TrackButtons); Shift, Ctrl and Alt come from the
// latest Mouse or Key call.
TShiftState g_shift;
// Form moved by a caption drag; it takes every mouse message until the last button is released.
TForm* g_drag = nullptr;
// Screen cursor position at the press that started the drag.
TPoint g_drag_start;
// The form's Left and Top at that press.
TPoint g_drag_origin;

// Alt has no MK_ flag, so it never reaches mouse messages.
WPARAM MouseFlags(TShiftState s) {
  WPARAM w = 0;
  if (s.Contains(ssLeft)) w |= MK_LBUTTON;
  if (s.Contains(ssRight)) w |= MK_RBUTTON;
  if (s.Contains(ssMiddle)) w |= MK_MBUTTON;
  if (s.Contains(ssShift)) w |= MK_SHIFT;
  if (s.Contains(ssCtrl)) w |= MK_CONTROL;
  return w;
}

// Double clicks count as presses, so they too capture and focus.
bool IsDown(unsigned Msg) {
  return Msg == WM_LBUTTONDOWN || Msg == WM_RBUTTONDOWN || Msg == WM_MBUTTONDOWN || Msg == WM_LBUTTONDBLCLK ||
         Msg == WM_RBUTTONDBLCLK || Msg == WM_MBUTTONDBLCLK;
}
bool IsUp(unsigned Msg) { return Msg == WM_LBUTTONUP || Msg == WM_RBUTTONUP || Msg == WM_MBUTTONUP; }

// Moves and any other message leave g_shift unchanged.
void TrackButtons(unsigned Msg) {
  switch (Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: g_shift.Include(ssLeft); break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: g_shift.Include(ssRight); break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: g_shift.Include(ssMiddle); break;
    case WM_LBUTTONUP: g_shift.Exclude(ssLeft); break;
    case WM_RBUTTONUP: g_shift.Exclude(ssRight); break;
    case WM_MBUTTONUP: g_shift.Exclude(ssMiddle); break;
  }
}

// g_mouse_control is set before the leave goes out; if the leave handler changes it again, the
// enter to C is skipped, so no stale enter follows.
void SetMouseControl(TControl* C) {
  if (C == g_mouse_control) return;
  TControl* old = g_mouse_control;
  g_mouse_control = C;
  if (old) old->Perform(CM_MOUSELEAVE, 0, reinterpret_cast<LPARAM>(old));
  if (C && g_mouse_control == C) C->Perform(CM_MOUSEENTER, 0, reinterpret_cast<LPARAM>(C));
}

bool AnyButton() { return g_shift.Contains(ssLeft) || g_shift.Contains(ssRight) || g_shift.Contains(ssMiddle); }

// Bit 29 of the key data is set while Alt is held.
LPARAM KeyData(TShiftState s) { return s.Contains(ssAlt) ? (LPARAM{1} << 29) : 0; }
}  // namespace

void Mouse(TForm* Form, unsigned Msg, TPoint ScreenPt, TShiftState Shift) {
  if (!Form) return;
  TrackButtons(Msg);
  // The modifiers follow Shift on every call; the buttons follow the message history.
  for (auto m : {ssShift, ssCtrl, ssAlt}) {
    if (Shift.Contains(m)) g_shift.Include(m);
    else g_shift.Exclude(m);
  }
  g_cursor = ScreenPt;
  const TPoint ClientPt = Form->ScreenToClient(g_cursor);
  TShiftState state = g_shift;
  WPARAM flags = MouseFlags(state);

  // Example: a press at screen (100, 50) with the form at (10, 10), then a move to (130, 70), puts
  // the form at (40, 30). Every message is swallowed while dragging.
  if (g_drag) {
    if (Msg == WM_MOUSEMOVE) {
      g_drag->SetBounds(g_drag_origin.X + g_cursor.X - g_drag_start.X, g_drag_origin.Y + g_cursor.Y - g_drag_start.Y,
                        g_drag->Width(), g_drag->Height());
    }
    // The drag ends only when the last button held is released.
    if (IsUp(Msg) && !AnyButton()) g_drag = nullptr;
    return;
  }

  if (g_capture) {
    TControl* c = g_capture;
    TPoint p = c->ScreenToClient(g_cursor);
    if (Msg == WM_MOUSEMOVE) {
      // The control under the mouse still changes for enter/leave.
      TWinControl* w = UiInput::WindowAt(Form, ClientPt);
      TPoint wp = w->ScreenToClient(g_cursor);
      TControl* under = w->ControlAtPos(wp, true);
      // A disabled form gets no mouse control; otherwise the control under the point, or the
      // window when none.
      SetMouseControl(!Form->WindowEnabled() ? nullptr : under ? under : w);
    }
    c->Perform(Msg, flags, PointToLParam(p));
    // Only a press-taken capture ends here, and only if the handler left the same control
    // captured.
    if (IsUp(Msg) && !AnyButton() && g_capture == c && g_auto_capture) g_capture = nullptr;
    return;
  }

  TWinControl* target = UiInput::WindowAt(Form, ClientPt);
  if (!Form->WindowEnabled()) {
    // A disabled window takes no mouse input: nothing in it is hit-tested,
    // entered, left, pressed or focused. Only the cursor message reaches it
    // (a right press over it may answer the modal box), with the hit code
    // of a disabled window; the control the mouse was over is left behind.
    SetMouseControl(nullptr);
    target->Perform(WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                    MakeLong(static_cast<int>(HTERROR), static_cast<int>(Msg)));
    return;
  }
  TPoint tp = target->ScreenToClient(g_cursor);
  // The hit code chooses the route: HTCAPTION drags the form, HTCLIENT delivers the message, and
  // any other code stops after the cursor message and focus.
  LRESULT hit = target->Perform(WM_NCHITTEST, 0, PointToLParam(g_cursor));
  TControl* under = target->ControlAtPos(tp, true);
  SetMouseControl(under ? under : target);
  target->Perform(WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MakeLong(static_cast<int>(hit), static_cast<int>(Msg)));

  // A press on a shown but inactive form activates it first; an exception from SetFocus is dropped
  // so the press still reaches its control.
  if (IsDown(Msg) && !Form->Active() && Form->Showing()) {
    try {
      Form->SetFocus();
    } catch (const Exception&) {
    }
  }
  if (hit == HTCAPTION) {
    // Only a left or right press starts a drag; other messages over the caption go nowhere.
    if (Msg == WM_LBUTTONDOWN || Msg == WM_RBUTTONDOWN) {
      g_drag = Form;
      g_drag_start = g_cursor;
      g_drag_origin = {Form->Left(), Form->Top()};
    }
    return;
  }
  if (hit != HTCLIENT) return;
  TControl* recv = target;
  if (TControl* g = target->ControlAtPos(tp, false)) recv = g;
  TPoint rp = recv->ScreenToClient(g_cursor);
  // A press on a csCaptureMouse control captures it, so its moves and release reach it even
  // outside its bounds.
  if (IsDown(Msg) && recv->ControlStyle().Contains(csCaptureMouse)) {
    g_capture = recv;
    g_auto_capture = true;
  }
  recv->Perform(Msg, flags, PointToLParam(rp));
  if (IsUp(Msg) && !AnyButton() && g_auto_capture) g_capture = nullptr;
}

namespace {
// The dialog-key step of a key down: true when the form took the key.
bool DialogKey(TForm* Form, TWinControl* Target, Word Key, LPARAM Data) {
  // Only Tab, the arrows, Return, Execute, Escape and Cancel are offered to the form. Example: Tab
  // on a control whose WM_GETDLGCODE includes DLGC_WANTTAB returns false, and the control gets the
  // key down.
  LRESULT mask = 0;
  switch (Key) {
    case VK_TAB: mask = DLGC_WANTTAB; break;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: mask = DLGC_WANTARROWS; break;
    case VK_RETURN:
    case VK_EXECUTE:
    case VK_ESCAPE:
    case VK_CANCEL: mask = DLGC_WANTALLKEYS; break;
  }
  if (mask == 0) return false;
  if (Target->Perform(CM_WANTSPECIALKEY, Key, 0) != 0) return false;
  if (Target->Perform(WM_GETDLGCODE, 0, 0) & mask) return false;
  // The focused control's own form answers CM_DIALOGKEY; Form stands in when there is none.
  TForm* f = GetParentForm(Target);
  if (!f) f = Form;
  return f->Perform(CM_DIALOGKEY, Key, Data) != 0;
}

// Control characters that QueuedKey posts after these key downs; 0 means no character follows.
char CharOfKey(Word Key) {
  switch (Key) {
    case VK_RETURN: return '\r';
    case VK_ESCAPE: return 27;
    case VK_BACK: return 8;
    case VK_TAB: return 9;
  }
  return 0;
}
}  // namespace

// True when the key was used up, by a disabled form or as a dialog key.
bool Key(TForm* Form, bool Down, Word K, TShiftState Shift, bool Sys) {
  if (!Form) return false;
  // A modifier key's own press or release sets or clears its bit.
  auto mod = [&](TShiftStateItem s, Word vk) {
    if (K == vk) {
      if (Down) g_shift.Include(s);
      else g_shift.Exclude(s);
    }
  };
  mod(ssShift, VK_SHIFT);
  mod(ssCtrl, VK_CONTROL);
  mod(ssAlt, VK_MENU);
  // Shift overrides the other bits, but a modifier key's own bit is never cleared here. Example: a
  // Shift press reported with Shift not yet containing ssShift still leaves ssShift set.
  for (auto m : {ssShift, ssCtrl, ssAlt}) {
    if (Shift.Contains(m)) g_shift.Include(m);
    else if (!(m == ssShift && K == VK_SHIFT) && !(m == ssCtrl && K == VK_CONTROL) && !(m == ssAlt && K == VK_MENU))
      g_shift.Exclude(m);
  }
  // Modifier tracking above still runs for a disabled form.
  if (!Form->WindowEnabled()) return true;
  TWinControl* target = UiInput::FocusTarget(Form);
  // Bit 29 is set when Alt is held or the key is a system key.
  LPARAM data = KeyData(g_shift) | (Sys ? (LPARAM{1} << 29) : 0);
  if (Down) {
    if (DialogKey(Form, target, K, data)) return true;
    target->Perform(Sys ? WM_SYSKEYDOWN : WM_KEYDOWN, K, data);
  } else {
    target->Perform(Sys ? WM_SYSKEYUP : WM_KEYUP, K, data);
  }
  return false;
}


void Char(TForm* Form, char Ch, TShiftState Shift, bool Sys) {
  if (!Form || !Form->WindowEnabled()) return;
  (void)Shift;
  TWinControl* target = UiInput::FocusTarget(Form);
  TForm* f = GetParentForm(target);
  if (!f) f = Form;
  LPARAM data = KeyData(g_shift) | (Sys ? (LPARAM{1} << 29) : 0);
  if (Sys) {
    // Alt+character: accelerators only.
    f->Perform(CM_DIALOGCHAR, static_cast<unsigned char>(Ch), data);
    return;
  }
  // A character the target does not claim through DLGC_WANTCHARS is offered to the form first;
  // WM_CHAR reaches the target only if the form returns 0.
  if (!(target->Perform(WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS) &&
      f->Perform(CM_DIALOGCHAR, static_cast<unsigned char>(Ch), data) != 0)
    return;
  target->Perform(WM_CHAR, static_cast<unsigned char>(Ch), data);
}

// Messages for a control with no parent form are dropped.
void QueuedKey(TWinControl* Target, unsigned Msg, WPARAM WParam, LPARAM LParam) {
  TForm* f = GetParentForm(Target);
  if (!f) return;
  if (Msg == WM_KEYDOWN || Msg == WM_SYSKEYDOWN) {
    if (DialogKey(f, Target, static_cast<Word>(WParam), LParam)) return;
    Target->Perform(Msg, WParam, LParam);
    // The character goes through uiloop::Post rather than being performed, with key data 0.
    if (char c = CharOfKey(static_cast<Word>(WParam))) uiloop::Post(Target, WM_CHAR, static_cast<unsigned char>(c), 0);
  } else if (Msg == WM_CHAR) {
    if (!(Target->Perform(WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS) && f->Perform(CM_DIALOGCHAR, WParam, LParam) != 0)
      return;
    Target->Perform(WM_CHAR, WParam, LParam);
  } else {
    Target->Perform(Msg, WParam, LParam);
  }
}

// Ignored during a capture or drag, so the captured or dragged control keeps its enter state.
void MouseLeftWindow(TForm* Form) {
  if (g_capture || g_drag) return;
  if (g_mouse_control && (g_mouse_control == Form || Form->ContainsControl(g_mouse_control))) SetMouseControl(nullptr);
}

// References are cleared without sending CM_MOUSELEAVE, so a control that is going gets no more
// messages from here.
void ControlGone(TControl* Control) {
  if (g_capture == Control) g_capture = nullptr;
  if (g_mouse_control == Control) g_mouse_control = nullptr;
  if (g_drag == Control) g_drag = nullptr;
  // A window's children go with it.
  if (auto* w = dynamic_cast<TWinControl*>(Control)) {
    if (g_capture && w->ContainsControl(g_capture)) g_capture = nullptr;
    if (g_mouse_control && w->ContainsControl(g_mouse_control)) g_mouse_control = nullptr;
  }
}

// Capture inside Form and a drag of Form end without a message.
void FormDisabled(TForm* Form) {
  if (g_capture && Form->ContainsControl(g_capture)) g_capture = nullptr;
  if (g_drag == Form) g_drag = nullptr;
  // The control the mouse is over is told the mouse left it, while its
  // window still takes input; a disabled window has no control under the mouse.
  if (g_mouse_control && (g_mouse_control == Form || Form->ContainsControl(g_mouse_control))) SetMouseControl(nullptr);
}

TShiftState CurrentShift() { return g_shift; }
TPoint CursorPos() { return g_cursor; }
void SetCursorPosition(TPoint P) { g_cursor = P; }
TControl* CaptureControl() { return g_capture; }
// A capture set here is not ended by a release; only SetCapture, ControlGone or FormDisabled end
// it.
void SetCapture(TControl* Control) {
  g_capture = Control;
  g_auto_capture = false;
}
TForm* DraggedForm() { return g_drag; }

}  // namespace uiinput
