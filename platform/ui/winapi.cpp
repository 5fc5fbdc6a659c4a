// The window-API stand-ins the system calls: messages sent and posted to
// windows, window state, focus, cursor and keys, and the system menu.
#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/uiinternal.h"

// ---------------------------------------------------------------------------
// Windows and messages
// ---------------------------------------------------------------------------

LRESULT SendMessage(HWND Window, unsigned Msg, WPARAM WParam, LPARAM LParam) {
  // A null window gives 0 and nothing is called; otherwise the message is handled at once through
  // Perform.
  if (!Window) return 0;
  return Window->Perform(Msg, WParam, LParam);
}

// The message is queued for the message loop, so true only means it was queued, not handled.
bool PostMessage(HWND Window, unsigned Msg, WPARAM WParam, LPARAM LParam) {
  if (!Window) return false;
  uiloop::Post(Window, Msg, WParam, LParam);
  return true;
}

// The result is whether the window was disabled before this call, not whether the state changed.
bool EnableWindow(HWND Window, bool Enable) {
  if (!Window) return false;
  bool was = !Window->WindowEnabled();
  Window->EnableWindowState(Enable);
  return was;
}

bool IsWindowEnabled(HWND Window) { return Window && Window->WindowEnabled(); }
bool IsWindowVisible(HWND Window) { return Window && Window->Showing(); }

uint32_t GetWindowLong(HWND Window, int Index) {
  if (!Window) return 0;
  // The handle is made first, so the styles read are those of a created window. Any index other
  // than GWL_EXSTYLE reads the plain style.
  Window->HandleNeeded();
  return Index == GWL_EXSTYLE ? Window->WindowExStyle() : Window->WindowStyle();
}

uint32_t SetWindowLong(HWND Window, int Index, uint32_t Value) {
  if (!Window) return 0;
  // The old value is read before the change so that it can be returned. For a form, the backend is
  // then told through FormGeometryChanged.
  uint32_t old = GetWindowLong(Window, Index);
  if (Index == GWL_EXSTYLE) Window->SetWindowExStyle(Value);
  else Window->SetWindowStyle(Value);
  if (auto* f = dynamic_cast<TForm*>(Window)) uiback::FormGeometryChanged(f);
  return old;
}

HWND GetFocus() {
  // The active control has the focus; without one, the active form has it. With no screen or no
  // active form, nothing has the focus.
  TForm* f = Screen ? Screen->ActiveForm() : nullptr;
  if (!f) return nullptr;
  return Screen->ActiveControl() ? Screen->ActiveControl() : f;
}

// A capturing control that is not a windowed control reads here as no capture.
HWND GetCapture() { return dynamic_cast<TWinControl*>(uiinput::CaptureControl()); }
void ReleaseCapture() { uiinput::SetCapture(nullptr); }

bool GetCursorPos(TPoint& Point) {
  Point = uiinput::CursorPos();
  return true;
}
void SetCursorPos(int X, int Y) { uiinput::SetCursorPosition({X, Y}); }

// Only these six keys are tracked from the current shift state; every other key reads as up. A
// pressed key is returned as -128, a negative value, so a test of < 0 sees it as down; a toggle
// state is never reported.
int16_t GetKeyState(int VirtKey) {
  TShiftState s = uiinput::CurrentShift();
  bool down = false;
  switch (VirtKey) {
    case VK_SHIFT: down = s.Contains(ssShift); break;
    case VK_CONTROL: down = s.Contains(ssCtrl); break;
    case VK_MENU: down = s.Contains(ssAlt); break;
    case VK_LBUTTON: down = s.Contains(ssLeft); break;
    case VK_RBUTTON: down = s.Contains(ssRight); break;
    case VK_MBUTTON: down = s.Contains(ssMiddle); break;
  }
  return down ? static_cast<int16_t>(-128) : 0;
}

// ---------------------------------------------------------------------------
// System menus
// ---------------------------------------------------------------------------

HMENU GetSystemMenu(HWND Window, bool Revert) {
  auto* f = dynamic_cast<TForm*>(Window);
  if (!f) return nullptr;
  f->HandleNeeded();
  // The menu is built on the first call and kept on the form; Revert throws the old one away and
  // builds it again.
  if (Revert || !f->system_menu_) f->BuildSystemMenu();
  return f->system_menu_.get();
}

bool ModifyMenu(HMENU Menu, unsigned Position, unsigned Flags, uintptr_t NewItem, const std::string& NewText) {
  if (!Menu) return false;
  // With MF_BYPOSITION the slot at Position is replaced. Otherwise Position is a command id, and
  // the first item with that id is replaced; the result is false when no item has it.
  if (Flags & MF_BYPOSITION) {
    if (Position >= Menu->Items.size()) return false;
    Menu->Items[Position] = {static_cast<unsigned>(NewItem), NewText};
    return true;
  }
  for (auto& it : Menu->Items)
    if (it.Id == Position) {
      it = {static_cast<unsigned>(NewItem), NewText};
      return true;
    }
  return false;
}

int GetMenuItemCount(HMENU Menu) { return Menu ? static_cast<int>(Menu->Items.size()) : -1; }

unsigned GetMenuItemID(HMENU Menu, int Position) {
  // 0xFFFFFFFF is returned for a null menu or a position out of range.
  if (!Menu || Position < 0 || Position >= static_cast<int>(Menu->Items.size())) return 0xFFFFFFFFu;
  return Menu->Items[Position].Id;
}

std::string GetMenuString(HMENU Menu, unsigned Item, unsigned Flags) {
  if (!Menu) return {};
  // An empty string means either an empty text or no such item; the two cannot be told apart.
  if (Flags & MF_BYPOSITION) return Item < Menu->Items.size() ? Menu->Items[Item].Text : std::string();
  for (const auto& it : Menu->Items)
    if (it.Id == Item) return it.Text;
  return {};
}
