// Standard controls: label, push button, edit line, combo box.
#include "platform/ui/stdctrls.h"

#include <algorithm>

#include "platform/rtl/sysutils.h"
#include "platform/ui/controlprops.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/uiinternal.h"

namespace {
// Name tables that pair enum values with the identifiers used for streaming. Publish uses them for
// the label's Layout and the combo box's Style.
const TEnumName<TTextLayout> kLayoutNames[] = {{tlTop, "tlTop"}, {tlCenter, "tlCenter"}, {tlBottom, "tlBottom"}};
const TEnumName<TComboBoxStyle> kComboStyleNames[] = {{csDropDown, "csDropDown"},
                                                     {csSimple, "csSimple"},
                                                     {csDropDownList, "csDropDownList"},
                                                     {csOwnerDrawFixed, "csOwnerDrawFixed"},
                                                     {csOwnerDrawVariable, "csOwnerDrawVariable"}};
// Turns a modal-result identifier such as "mrOk" into its number for the ModalResult property.
// Matching ignores case through SameText, and a name not in the table gives nullopt.
std::optional<int64_t> MrIdent(const std::string& s) {
  static const std::pair<const char*, int> kNames[] = {{"mrNone", mrNone},     {"mrOk", mrOk},   {"mrCancel", mrCancel},
                                                       {"mrAbort", mrAbort},   {"mrRetry", mrRetry},
                                                       {"mrIgnore", mrIgnore}, {"mrYes", mrYes}, {"mrNo", mrNo},
                                                       {"mrAll", mrAll}};
  for (const auto& [n, v] : kNames)
    if (SameText(n, s)) return v;
  return std::nullopt;
}

// UTF-8 helpers: positions count characters.
size_t ByteOf(const std::string& s, int chars) {
  size_t i = 0;
  for (int c = 0; c < chars && i < s.size(); ++c) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}
// Selection positions are kept in these character counts and are only turned into byte offsets,
// through ByteOf, when the string is cut.
int CharLen(const std::string& s) { return Utf8Length(s); }

// Draws a button bevel. A pressed face gets one shadow-over-highlight frame, so it looks sunk. A
// raised face gets two frames with the light edges top-left and the dark edges bottom-right.
void Raised(TCanvas* c, TRect r, bool pressed) {
  if (pressed) {
    Frame3D(c, r, clBtnShadow, clBtnHighlight, 1);
  } else {
    Frame3D(c, r, clBtnHighlight, cl3DDkShadow, 1);
    Frame3D(c, r, cl3DLight, clBtnShadow, 1);
  }
}

// A canvas on a context made elsewhere, for the standard controls' own painting.
struct DCCanvas {
  // Members are built in declaration order, so canvas exists before lend attaches DC to it, and
  // lend is destroyed first. Swapping the two members would hand the scope an unbuilt canvas.
  explicit DCCanvas(HDC DC) : lend(&canvas, DC) {}
  TCanvas canvas;
  TCanvasHandleScope lend;
};
}  // namespace

// ---------------------------------------------------------------------------
// TCustomLabel
// ---------------------------------------------------------------------------

void TLabel::Publish(TClassBuilder<TLabel>& c) {
  // The Default values given here match the member initializers in the class declaration.
  PublishControlProperties(c, {"Align"});
  c.Enum<TAlignment>("Alignment", &TCustomLabel::Alignment, &TCustomLabel::SetAlignment, kAlignmentNames)
      .Default("taLeftJustify");
  c.Boolean("AutoSize", &TCustomLabel::AutoSize, &TCustomLabel::SetAutoSize).Default(true);
  PublishControlProperties(c, {"Caption", "Color", "Enabled"});
  c.Reference<TWinControl>("FocusControl", &TCustomLabel::FocusControl, &TCustomLabel::SetFocusControl);
  PublishControlProperties(c, {"Font", "ParentColor", "ParentFont"});
  c.Boolean("ShowAccelChar", &TCustomLabel::ShowAccelChar, &TCustomLabel::SetShowAccelChar).Default(true);
  c.Boolean("Transparent", &TCustomLabel::Transparent, &TCustomLabel::SetTransparent).Default(false);
  c.Enum<TTextLayout>("Layout", &TCustomLabel::Layout, &TCustomLabel::SetLayout, kLayoutNames).Default("tlTop");
  PublishControlProperties(c, {"Visible"});
  c.Boolean("WordWrap", &TCustomLabel::WordWrap, &TCustomLabel::SetWordWrap).Default(false);
  PublishControlProperties(c, {"OnClick", "OnDblClick", "OnMouseDown", "OnMouseMove", "OnMouseUp"});
}

// The label starts opaque because Paint fills its background unless Transparent is set. Its
// starting size is 65 by 17.
TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetControlStyle(ControlStyle() + csOpaque + csReplicatable);
  SetBounds(0, 0, 65, 17);
}

void TCustomLabel::SetAlignment(TAlignment Value) {
  if (Value == alignment_) return;
  alignment_ = Value;
  Invalidate();
}
// Turning AutoSize on refits the label at once. Turning it off keeps the current size, because
// AdjustBounds returns early when auto_size_ is false.
void TCustomLabel::SetAutoSize(bool Value) {
  if (Value == auto_size_) return;
  auto_size_ = Value;
  AdjustBounds();
}
// There is no early return, so setting the same control again registers it again. FreeNotification
// makes Notification clear focus_control_ when that control is removed.
void TCustomLabel::SetFocusControl(TWinControl* Value) {
  focus_control_ = Value;
  if (Value) Value->FreeNotification(this);
}
// With the accelerator shown, "&" is a prefix and is not drawn, so toggling this can change the
// measured size as well as the painting.
void TCustomLabel::SetShowAccelChar(bool Value) {
  if (Value == show_accel_char_) return;
  show_accel_char_ = Value;
  AdjustBounds();
  Invalidate();
}
// Keeps csOpaque in step with Paint, which fills the background only when the label is not
// transparent.
void TCustomLabel::SetTransparent(bool Value) {
  if (Value == transparent_) return;
  transparent_ = Value;
  if (Value) SetControlStyle(ControlStyle() - csOpaque);
  else SetControlStyle(ControlStyle() + csOpaque);
  Invalidate();
}
void TCustomLabel::SetLayout(TTextLayout Value) {
  if (Value == layout_) return;
  layout_ = Value;
  Invalidate();
}
void TCustomLabel::SetWordWrap(bool Value) {
  if (Value == word_wrap_) return;
  word_wrap_ = Value;
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::DoDrawText(TRect& R, unsigned Flags) {
  std::string text = GetLabelText();
  // When measuring, an empty caption, or a lone "&" that draws nothing as a prefix, gets a space.
  // That keeps the calculated rectangle one line high instead of collapsing AutoSize to nothing.
  if ((Flags & DT_CALCRECT) && (text.empty() || (show_accel_char_ && text == "&"))) text += " ";
  if (!show_accel_char_) Flags |= DT_NOPREFIX;
  TCanvas* c = Canvas();
  c->SetFont(Font());
  // Disabled text is drawn twice for an etched look: a highlight copy one pixel right and down,
  // then a shadow copy at the original spot. R is shifted back before the second draw, and the
  // canvas font is left in clBtnShadow.
  if (!Enabled()) {
    OffsetRect(R, 1, 1);
    c->Font()->SetColor(clBtnHighlight);
    DrawText(c->Handle(), text, R, Flags);
    OffsetRect(R, -1, -1);
    c->Font()->SetColor(clBtnShadow);
    DrawText(c->Handle(), text, R, Flags);
  } else {
    DrawText(c->Handle(), text, R, Flags);
  }
}

void TCustomLabel::Paint() {
  TCanvas* c = Canvas();
  if (!transparent_) {
    c->Brush()->SetColor(Color());
    c->Brush()->SetStyle(bsSolid);
    c->FillRect(ClientRect());
  }
  c->Brush()->SetStyle(bsClear);
  TRect r = ClientRect();
  unsigned flags = DT_EXPANDTABS | (word_wrap_ ? DT_WORDBREAK : 0);
  flags |= alignment_ == taCenter ? DT_CENTER : alignment_ == taRightJustify ? DT_RIGHT : DT_LEFT;
  // For tlCenter and tlBottom, the caption is first measured on a copy of the rectangle and the
  // drawing top is moved down. With a client height of 40 and a text height of 16, dy is 24 for
  // tlBottom and 12 for tlCenter.
  if (layout_ != tlTop) {
    TRect calc = r;
    DoDrawText(calc, flags | DT_CALCRECT);
    int dy = layout_ == tlBottom ? r.Height() - calc.Height() : (r.Height() - calc.Height()) / 2;
    r.Top += dy;
  }
  DoDrawText(r, flags);
}

void TCustomLabel::AdjustBounds() {
  // Skipped while loading, since Loaded calls it again once every property has been read.
  // Measuring starts from the current client rectangle, so a word-wrapped caption keeps the
  // current width as its limit.
  if (ComponentState().Contains(csLoading) || !auto_size_) return;
  TRect r = ClientRect();
  DoDrawText(r, DT_EXPANDTABS | DT_CALCRECT | (word_wrap_ ? DT_WORDBREAK : 0));
  int x = Left();
  // Right-justified labels keep their right edge fixed. With Left 100, Width 80 and a measured
  // width of 50, x becomes 130, so the right edge stays at 180. r.Right and r.Bottom serve as the
  // new width and height.
  if (alignment_ == taRightJustify) x += Width() - r.Right;
  SetBounds(x, Top(), r.Right, r.Bottom);
}

void TCustomLabel::Loaded() {
  TGraphicControl::Loaded();
  AdjustBounds();
}

void TCustomLabel::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  // Drops the pointer when the watched control is removed, so CM_DIALOGCHAR never uses a freed
  // control.
  if (Operation == opRemove && AComponent == focus_control_) focus_control_ = nullptr;
}

void TCustomLabel::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case CM_TEXTCHANGED:
    case CM_FONTCHANGED:
      // A new caption or font both repaints the label and, with AutoSize on, refits it.
      Invalidate();
      AdjustBounds();
      return;
    case CM_DIALOGCHAR:
      // The accelerator only moves the focus to FocusControl. Result is set to 1, marking the key
      // as taken, only when that control could take the focus.
      if (focus_control_ && Enabled() && show_accel_char_ && IsAccel(static_cast<Word>(Message.WParam), Caption())) {
        if (focus_control_->CanFocus()) {
          focus_control_->SetFocus();
          Message.Result = 1;
        }
      }
      return;
    default:
      TGraphicControl::Dispatch(Message);
  }
}

// ---------------------------------------------------------------------------
// TButton
// ---------------------------------------------------------------------------

void TButton::Publish(TClassBuilder<TButton>& c) {
  c.Boolean("Cancel", &TButton::Cancel, &TButton::SetCancel).Default(false);
  PublishControlProperties(c, {"Caption"});
  c.Boolean("Default", &TButton::Default, &TButton::SetDefault).Default(false);
  PublishControlProperties(c, {"Enabled", "Font"});
  // Read through MrIdent, so streamed names such as mrCancel as well as numbers are accepted.
  c.IntIdent("ModalResult", &TButton::ModalResult, &TButton::SetModalResult, MrIdent).Default(0);
  PublishControlProperties(c, {"ParentFont", "TabOrder"});
  c.Boolean("TabStop", &TButton::TabStop, &TButton::SetTabStop).Default(true);
  PublishControlProperties(c, {"Visible", "OnClick", "OnEnter", "OnExit", "OnKeyDown", "OnKeyPress", "OnKeyUp",
                               "OnMouseDown", "OnMouseMove", "OnMouseUp"});
}

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {
  // This sets the control style outright, replacing the inherited set rather than adding to it.
  // The button starts at 75 by 25.
  SetControlStyle({csSetCaption, csDoubleClicks});
  SetBounds(0, 0, 75, 25);
  SetTabStop(true);
}

void TButton::SetDefault(bool Value) {
  if (Value == default_) return;
  default_ = Value;
  // The focus within this button's own form decides, not that of whichever
  // window is active: a box built while another window's button has the
  // focus still gets its default button.
  TForm* form = GetParentForm(this);
  TWinControl* focused = form ? form->FocusedControl() : nullptr;
  // If a button in the form holds the focus, CM_FOCUSCHANGED has already chosen the active button,
  // so only default_ changes here. Otherwise, including when there is no form, active_ follows
  // default_ and the look switches at once.
  if (!dynamic_cast<TButton*>(focused)) {
    active_ = default_;
    SetButtonStyle(active_);
  }
  Invalidate();
}

void TButton::SetButtonStyle(bool ADefault) {
  uint32_t st = WindowStyle();
  // Owner-drawn buttons keep their style, so their CN_DRAWITEM painting is not replaced. Otherwise
  // only the type bits change, switching between BS_DEFPUSHBUTTON and BS_PUSHBUTTON.
  if ((st & BS_TYPEMASK) == BS_OWNERDRAW) return;
  st = (st & ~BS_TYPEMASK) | (ADefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
  SetWindowStyle(st);
  Invalidate();
}

void TButton::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  // The window is created with the push-button type that matches default_. Later changes go
  // through SetButtonStyle.
  Params.Style |= default_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
}

void TButton::Click() {
  // The form's ModalResult is set before the inherited Click runs, even when it is mrNone. A
  // handler that runs there therefore sees, and can overwrite, that value.
  if (TForm* f = GetParentForm(this)) f->SetModalResult(modal_result_);
  TWinControl::Click();
}

void TButton::SetPushed(bool Value) {
  if (Value == pushed_) return;
  pushed_ = Value;
  Invalidate();
}

void TButton::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case CM_DIALOGKEY: {
      TShiftState s = uiinput::CurrentShift();
      // Return clicks only the active button and Escape only a Cancel button. Either key is
      // ignored while Shift, Ctrl or Alt is held, and an unhandled key goes on to the inherited
      // dispatch.
      bool plain = !s.Contains(ssShift) && !s.Contains(ssCtrl) && !s.Contains(ssAlt);
      if (((Message.WParam == VK_RETURN && active_) || (Message.WParam == VK_ESCAPE && cancel_)) && plain &&
          CanFocus()) {
        Click();
        Message.Result = 1;
        return;
      }
      TWinControl::Dispatch(Message);
      return;
    }
    case CM_DIALOGCHAR:
      // A matching accelerator clicks the button directly, without moving the focus to it first.
      if (IsAccel(static_cast<Word>(Message.WParam), Caption()) && CanFocus()) {
        Click();
        Message.Result = 1;
        return;
      }
      TWinControl::Dispatch(Message);
      return;
    case CM_FOCUSCHANGED: {
      // LParam carries the newly focused control. If it is a button, only that button is active.
      // Otherwise the Default button is. With OK as Default, focusing Cancel makes Cancel active
      // and OK plain, and focusing an edit makes OK active again.
      auto* sender = reinterpret_cast<TWinControl*>(Message.LParam);
      if (dynamic_cast<TButton*>(sender)) active_ = sender == this;
      else active_ = default_;
      SetButtonStyle(active_);
      Invalidate();
      return;
    }
    case CN_COMMAND:
      // Mouse release and space release both come through here, so every click path ends in Click.
      if (Message.WParamHi() == BN_CLICKED) Click();
      return;
    case WM_GETDLGCODE:
      // Tells the dialog code whether this button currently takes Return, through the DEF/UNDEF
      // push-button flags.
      Message.Result = DLGC_BUTTON | (active_ ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
      return;
    default:
      TWinControl::Dispatch(Message);
  }
}

void TButton::DefaultHandler(TMessage& Message) {
  switch (Message.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // Pressing focuses the button and captures the mouse, so the release arrives here even
      // outside the button. While the button stays down, moving in and out toggles the pushed
      // look.
      mouse_down_ = true;
      if (CanFocus() && !Focused()) SetFocus();
      SetMouseCapture(true);
      SetPushed(true);
      return;
    case WM_MOUSEMOVE:
      if (mouse_down_) SetPushed(ClientRect().Contains(Message.Pos()));
      return;
    case WM_LBUTTONUP:
      if (mouse_down_) {
        bool inside = ClientRect().Contains(Message.Pos());
        mouse_down_ = false;
        SetMouseCapture(false);
        SetPushed(false);
        // A click happens only when the button is released inside. Releasing outside just restores
        // the raised look.
        if (inside) Perform(CN_COMMAND, MakeLong(0, BN_CLICKED), 0);
      }
      return;
    case WM_KEYDOWN:
      // Space pushes the button on key down and clicks on key up, but only if that same button saw
      // the space go down.
      if (Message.WParam == VK_SPACE) {
        space_down_ = true;
        SetPushed(true);
      }
      return;
    case WM_KEYUP:
      if (Message.WParam == VK_SPACE && space_down_) {
        space_down_ = false;
        SetPushed(false);
        Perform(CN_COMMAND, MakeLong(0, BN_CLICKED), 0);
      }
      return;
    case WM_KILLFOCUS:
      // Losing the focus cancels a pending space click. A mouse press keeps its pushed look until
      // the button is released.
      space_down_ = false;
      if (!mouse_down_) SetPushed(false);
      return;
    default:
      TWinControl::DefaultHandler(Message);
  }
}

void TButton::PaintWindow(HDC DC) {
  // The window must exist so that WindowStyle reports its real type bits. An owner-drawn button
  // receives a record with the pressed, focused and disabled state and paints itself through
  // CN_DRAWITEM.
  HandleNeeded();
  if ((WindowStyle() & BS_TYPEMASK) == BS_OWNERDRAW) {
    TDrawItemStruct dis;
    dis.CtlType = ODT_BUTTON;
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = (pushed_ ? ODS_SELECTED : 0) | (Focused() ? ODS_FOCUS : 0) | (WindowEnabled() ? 0 : ODS_DISABLED);
    dis.hwndItem = this;
    dis.hDC = DC;
    dis.rcItem = ClientRect();
    Perform(CN_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
    return;
  }
  // The classic push button.
  DCCanvas dc(DC);
  TCanvas* c = &dc.canvas;
  TRect r = ClientRect();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(r);
  // The active button gets an extra dark outline, and its bevel is drawn one pixel further in.
  if (active_) {
    c->Brush()->SetColor(clWindowFrame);
    c->FrameRect(r);
    InflateRect(r, -1, -1);
  }
  Raised(c, r, pushed_);
  c->SetFont(Font());
  c->Brush()->SetStyle(bsClear);
  TRect tr = ClientRect();
  // The caption shifts one pixel right and down while pressed, following the sunken face. A
  // disabled caption is etched the same way as in the label.
  if (pushed_) OffsetRect(tr, 1, 1);
  if (!Enabled()) {
    TRect sr = tr;
    OffsetRect(sr, 1, 1);
    c->Font()->SetColor(clBtnHighlight);
    DrawText(c->Handle(), Caption(), sr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    c->Font()->SetColor(clBtnShadow);
  }
  DrawText(c->Handle(), Caption(), tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (Focused()) {
    TRect fr = ClientRect();
    // The focus rectangle sits 4 pixels inside the client edge.
    InflateRect(fr, -4, -4);
    c->DrawFocusRect(fr);
  }
}

// ---------------------------------------------------------------------------
// TCustomEdit
// ---------------------------------------------------------------------------

void TEdit::Publish(TClassBuilder<TEdit>& c) {
  c.Boolean("AutoSelect", &TCustomEdit::AutoSelect, &TCustomEdit::SetAutoSelect).Default(true);
  PublishControlProperties(c, {"Color", "Ctl3D", "Enabled", "Font"});
  c.Integer("MaxLength", &TCustomEdit::MaxLength, &TCustomEdit::SetMaxLength).Default(0);
  PublishControlProperties(c, {"ParentColor", "ParentCtl3D", "ParentFont"});
  c.Boolean("ReadOnly", &TCustomEdit::ReadOnly, &TCustomEdit::SetReadOnly).Default(false);
  PublishControlProperties(c, {"TabOrder"});
  c.Boolean("TabStop", &TCustomEdit::TabStop, &TCustomEdit::SetTabStop).Default(true);
  c.String("Text", &TCustomEdit::Text, &TCustomEdit::SetText);
  PublishControlProperties(c, {"Visible"});
  c.Event("OnChange", static_cast<TNotifyEvent TEdit::*>(&TCustomEdit::OnChange));
  PublishControlProperties(c, {"OnClick", "OnDblClick", "OnEnter", "OnExit", "OnKeyDown", "OnKeyPress", "OnKeyUp",
                               "OnMouseDown", "OnMouseMove", "OnMouseUp"});
}

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner) {
  // csFixedHeight keeps the line's height fixed. The edit starts at 121 by 21 with the window
  // colour and an I-beam cursor.
  SetControlStyle({csClickEvents, csSetCaption, csDoubleClicks, csFixedHeight});
  SetBounds(0, 0, 121, 21);
  SetTabStop(true);
  SetColor(clWindow);
  SetCursor(crIBeam);
}

void TCustomEdit::SetText(const std::string& Value) {
  // Setting the same text again does nothing. New text puts the caret at the start, clears the
  // selection and Modified, and raises Change, except in a combo box, which raises Change from its
  // own notifications.
  if (Value == Text()) return;
  TWinControl::SetText(Value);
  sel_start_ = 0;
  sel_length_ = 0;
  anchor_ = 0;
  modified_ = false;
  if (!dynamic_cast<TCustomComboBox*>(this)) Change();
}

void TCustomEdit::SetSelStart(int Value) {
  // Clamped to the text's character count, and any selection collapses. With 5 characters,
  // SetSelStart(9) puts the caret at 5.
  sel_start_ = std::clamp(Value, 0, CharLen(Text()));
  sel_length_ = 0;
  anchor_ = sel_start_;
  Invalidate();
}

void TCustomEdit::SetSelLength(int Value) {
  // Clamped to the characters after SelStart. With 5 characters and SelStart 3, SetSelLength(10)
  // gives 2.
  sel_length_ = std::clamp(Value, 0, CharLen(Text()) - sel_start_);
  Invalidate();
}

std::string TCustomEdit::SelText() const {
  const std::string& t = Text();
  // Character positions become byte offsets before cutting, so multi-byte characters are never
  // split.
  size_t a = ByteOf(t, sel_start_), b = ByteOf(t, sel_start_ + sel_length_);
  return t.substr(a, b - a);
}

void TCustomEdit::SetSelText(const std::string& Value) { ReplaceSelection(Value, false); }

void TCustomEdit::ReplaceSelection(const std::string& Value, bool Notify) {
  std::string t = Text();
  size_t a = ByteOf(t, sel_start_), b = ByteOf(t, sel_start_ + sel_length_);
  std::string v = Value;
  // MaxLength counts characters, with 0 meaning no limit. The room left is the limit minus the
  // characters that stay. With a limit of 10, 8 characters and 2 selected, the room is 4, so
  // typing 6 characters keeps only the first 4. A negative room inserts nothing.
  if (max_length_ > 0) {
    int room = max_length_ - (CharLen(t) - sel_length_);
    if (room < CharLen(v)) v = v.substr(0, ByteOf(v, std::max(0, room)));
  }
  t.replace(a, b - a, v);
  int caret = sel_start_ + CharLen(v);
  TWinControl::SetText(t);
  // After the replacement the caret sits just after the inserted text, with no selection, and the
  // text counts as modified.
  sel_start_ = anchor_ = caret;
  sel_length_ = 0;
  modified_ = true;
  Invalidate();
  // Notify is true for typed edits. SetSelText passes false, so a combo box raises Change only for
  // typing, while a plain edit always does.
  if (Notify || !dynamic_cast<TCustomComboBox*>(this)) Change();
}

void TCustomEdit::SelectAll() {
  sel_start_ = 0;
  anchor_ = 0;
  sel_length_ = CharLen(Text());
  Invalidate();
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

// The text is inset 3 pixels left and right and 2 pixels top and bottom, inside the border.
TRect TCustomEdit::TextArea() const {
  TRect r = ClientRect();
  InflateRect(r, -3, -2);
  return r;
}

// Finds the insertion point nearest X by measuring each prefix and comparing X with the midpoint
// of each character. If the first character spans 0 to 8 pixels, clicks left of x0+4 give 0. X
// past every midpoint gives the character count.
int TCustomEdit::CharAtX(int X) {
  TCanvas c;
  c.SetFont(Font());
  const std::string& t = Text();
  int x0 = TextArea().Left;
  int n = CharLen(t);
  for (int i = 0; i < n; ++i) {
    int w0 = c.TextWidth(t.substr(0, ByteOf(t, i)));
    int w1 = c.TextWidth(t.substr(0, ByteOf(t, i + 1)));
    if (X < x0 + (w0 + w1) / 2) return i;
  }
  return n;
}

void TCustomEdit::EditKey(Word& Key, TShiftState Shift) {
  int n = CharLen(Text());
  // anchor_ is the fixed end of the selection. When the selection starts at the anchor it grows
  // rightward and the caret is at its end, otherwise the caret is at its start. Anchor 5 after
  // Shift+Left twice gives start 3, length 2, caret 3.
  int caret = sel_start_ == anchor_ ? sel_start_ + sel_length_ : sel_start_;
  auto move = [&](int to) {
    to = std::clamp(to, 0, n);
    // With Shift held the selection spans from the anchor to the new position. Without Shift it
    // collapses there and the anchor moves too.
    if (Shift.Contains(ssShift)) {
      sel_start_ = std::min(anchor_, to);
      sel_length_ = std::abs(to - anchor_);
    } else {
      sel_start_ = anchor_ = to;
      sel_length_ = 0;
    }
    Invalidate();
  };
  switch (Key) {
    case VK_LEFT:
      // Left or Right without Shift on a selection collapses it to its near edge instead of moving
      // the caret one character further.
      if (!Shift.Contains(ssShift) && sel_length_ > 0) move(sel_start_);
      else move(caret - 1);
      break;
    case VK_RIGHT:
      if (!Shift.Contains(ssShift) && sel_length_ > 0) move(sel_start_ + sel_length_);
      else move(caret + 1);
      break;
    case VK_HOME: move(0); break;
    case VK_END: move(n); break;
    case VK_DELETE:
      if (read_only_) break;
      // With no selection, Delete removes the character after the caret. At the end of the text it
      // does nothing.
      if (sel_length_ == 0 && sel_start_ < n) sel_length_ = 1;
      if (sel_length_ > 0) ReplaceSelection("", true);
      break;
    default: break;
  }
}

void TCustomEdit::EditChar(char& Key) {
  unsigned char ch = static_cast<unsigned char>(Key);
  if (read_only_) return;
  // Backspace (8) deletes the selection, or else the character before the caret. Other control
  // characters and DEL (127) are dropped, and anything else replaces the selection one byte at a
  // time.
  if (ch == 8) {
    if (sel_length_ == 0) {
      if (sel_start_ == 0) return;
      sel_start_ -= 1;
      sel_length_ = 1;
    }
    ReplaceSelection("", true);
    return;
  }
  if (ch < 32 || ch == 127) return;
  ReplaceSelection(std::string(1, Key), true);
}

void TCustomEdit::DefaultHandler(TMessage& Message) {
  switch (Message.Msg) {
    case WM_KEYDOWN: {
      Word k = static_cast<Word>(Message.WParam);
      EditKey(k, KeyDataToShiftState(Message.LParam));
      return;
    }
    case WM_CHAR: {
      char ch = static_cast<char>(Message.WParam);
      EditChar(ch);
      return;
    }
    case WM_GETDLGCODE:
      Message.Result = DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
      return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // AutoSelect is switched off while SetFocus runs, so DoEnter's select-all does not override
      // the caret placed by the click. It is restored afterwards.
      if (CanFocus() && !Focused()) {
        bool sel = auto_select_;
        auto_select_ = false;
        SetFocus();
        auto_select_ = sel;
      }
      // The click places the caret and the anchor, and starts a drag selection that WM_MOUSEMOVE
      // extends until the button is released.
      int i = CharAtX(Message.LParamLo());
      sel_start_ = anchor_ = i;
      sel_length_ = 0;
      selecting_ = true;
      Invalidate();
      return;
    }
    case WM_MOUSEMOVE:
      if (selecting_) {
        int i = CharAtX(Message.LParamLo());
        sel_start_ = std::min(anchor_, i);
        sel_length_ = std::abs(i - anchor_);
        Invalidate();
      }
      return;
    case WM_LBUTTONUP:
      selecting_ = false;
      return;
    default:
      TWinControl::DefaultHandler(Message);
  }
}

void TCustomEdit::Dispatch(TMessage& Message) { TWinControl::Dispatch(Message); }

void TCustomEdit::DoEnter() {
  // Selecting everything on entry is skipped while the left mouse button is down, so focusing by
  // mouse keeps the clicked caret.
  if (auto_select_ && !uiinput::CurrentShift().Contains(ssLeft)) SelectAll();
  TWinControl::DoEnter();
}

void TCustomEdit::PaintWindow(HDC DC) {
  DCCanvas dc(DC);
  TCanvas* c = &dc.canvas;
  TRect r = ClientRect();
  c->Brush()->SetColor(Color());
  c->FillRect(r);
  if (Ctl3D()) {
    Frame3D(c, r, clBtnShadow, clBtnHighlight, 1);
    Frame3D(c, r, cl3DDkShadow, cl3DLight, 1);
  }
  TRect ta = TextArea();
  c->SetFont(Font());
  const std::string& t = Text();
  TCanvas* cc = c;
  TTextMetric tm;
  GetTextMetrics(cc->Handle(), tm);
  // The line is centred vertically in the text area. A 17-pixel area with a 13-pixel font gives y
  // = Top + 2.
  int y = ta.Top + (ta.Height() - tm.tmHeight) / 2;
  HDC h = cc->Handle();
  SetBkMode(h, TRANSPARENT);
  SetTextColor(h, ColorToRGB(Enabled() ? Font()->Color() : clGrayText));
  TRect line = ta;
  line.Top = y;
  line.Bottom = y + tm.tmHeight;
  DrawText(h, t, line, DT_SINGLELINE | DT_NOPREFIX | DT_LEFT);
  bool focused = Focused();
  // The selection band and the caret are drawn only while focused. The band's edges come from the
  // widths of the text before its start and end, and the selected text is drawn again over it in
  // the highlight colour.
  if (sel_length_ > 0 && focused) {
    int x0 = ta.Left + cc->TextWidth(t.substr(0, ByteOf(t, sel_start_)));
    int x1 = ta.Left + cc->TextWidth(t.substr(0, ByteOf(t, sel_start_ + sel_length_)));
    TRect sr = Rect(x0, y, x1, y + tm.tmHeight);
    c->Brush()->SetColor(clHighlight);
    c->FillRect(sr);
    h = cc->Handle();
    SetBkMode(h, TRANSPARENT);
    SetTextColor(h, ColorToRGB(clHighlightText));
    DrawText(h, SelText(), sr, DT_SINGLELINE | DT_NOPREFIX | DT_LEFT);
  }
  if (focused) {
    // The caret is a one-pixel bar in the font colour, placed by the same rule as in EditKey.
    int caret = sel_start_ == anchor_ ? sel_start_ + sel_length_ : sel_start_;
    int x = ta.Left + cc->TextWidth(t.substr(0, ByteOf(t, caret)));
    c->Brush()->SetColor(Font()->Color());
    c->FillRect(Rect(x, y, x + 1, y + tm.tmHeight));
  }
}

// ---------------------------------------------------------------------------
// TCustomComboBox
// ---------------------------------------------------------------------------

namespace {
// The drop-down button's width. It is also taken out of the text area and used to hit-test clicks.
constexpr int kButtonWidth = 17;
}

void TComboBox::Publish(TClassBuilder<TComboBox>& c) {
  c.Enum<TComboBoxStyle>("Style", &TCustomComboBox::Style, &TCustomComboBox::SetStyle, kComboStyleNames)
      .Default("csDropDown");
  PublishControlProperties(c, {"Color", "Ctl3D"});
  c.Integer("DropDownCount", &TCustomComboBox::DropDownCount, &TCustomComboBox::SetDropDownCount).Default(8);
  PublishControlProperties(c, {"Enabled", "Font"});
  c.Integer("ItemHeight", &TCustomComboBox::ItemHeight, &TCustomComboBox::SetItemHeight).Default(16);
  c.Integer("MaxLength", &TCustomEdit::MaxLength, &TCustomEdit::SetMaxLength).Default(0);
  PublishControlProperties(c, {"ParentColor", "ParentCtl3D", "ParentFont", "TabOrder"});
  c.Boolean("TabStop", &TCustomEdit::TabStop, &TCustomEdit::SetTabStop).Default(true);
  c.String("Text", &TCustomEdit::Text, &TCustomEdit::SetText);
  PublishControlProperties(c, {"Visible"});
  c.Event("OnChange", static_cast<TNotifyEvent TComboBox::*>(&TCustomEdit::OnChange));
  PublishControlProperties(c, {"OnClick", "OnDblClick"});
  c.Event("OnDropDown", static_cast<TNotifyEvent TComboBox::*>(&TCustomComboBox::OnDropDown));
  PublishControlProperties(c, {"OnEnter", "OnExit", "OnKeyDown", "OnKeyPress", "OnKeyUp"});
  c.Event("OnSelect", static_cast<TNotifyEvent TComboBox::*>(&TCustomComboBox::OnSelect));
  // Items is published as an object, so its strings stream as a nested list.
  c.Object("Items", [](TComboBox& x) -> TPersistent* { return x.Items(); });
}

// The combo box owns its item list. It uses the default cursor instead of the edit's I-beam.
TCustomComboBox::TCustomComboBox(TComponent* AOwner) : TCustomEdit(AOwner), items_(new TStringList) {
  SetBounds(0, 0, 145, 21);
  SetCursor(crDefault);
}

TCustomComboBox::~TCustomComboBox() {
  // An open list holds the mouse capture, which is released here so capture does not point at a
  // destroyed control.
  if (dropped_down_ && uiinput::CaptureControl() == this) uiinput::SetCapture(nullptr);
}

TStrings* TCustomComboBox::Items() const { return items_.get(); }
// Copies the strings through Assign. The combo box keeps its own list and does not take Value.
void TCustomComboBox::SetItems(TStrings* Value) { items_->Assign(Value); }

void TCustomComboBox::SetItemIndex(int Value) {
  // Out-of-range values become -1. With 3 items, SetItemIndex(5) gives -1. At -1 the text is left
  // as it is, and no change notification is sent either way.
  if (Value < -1 || Value >= items_->Count()) Value = -1;
  item_index_ = Value;
  if (Value >= 0) {
    TWinControl::SetText(items_->Strings(Value));
    SelectAll();
  }
  Invalidate();
}

// Sends CN_COMMAND to itself, so every CBN code is handled in Dispatch, whatever its source.
void TCustomComboBox::Notify(int Code) { Perform(CN_COMMAND, MakeLong(0, Code), 0); }

TRect TCustomComboBox::DropDownRect() const {
  TForm* f = GetParentForm(this);
  TPoint o = f ? f->ScreenToClient(ClientOrigin()) : TPoint{Left(), Top()};
  // The list sits just below the control in form coordinates. Its rows are the item count limited
  // to DropDownCount, but at least 1. With 20 items, DropDownCount 8 and ItemHeight 16 the height
  // is 8*16+2 = 130. With no items it is 18.
  int n = std::max(1, std::min(items_->Count(), drop_down_count_));
  return Bounds(o.X, o.Y + Height(), Width(), n * item_height_ + 2);
}

void TCustomComboBox::SetDroppedDown(bool Value) {
  if (Value == dropped_down_) return;
  TForm* f = GetParentForm(this);
  // When closing, the old list area on the form is invalidated so the form repaints over it. The
  // hot item starts at the current item on every open or close.
  if (dropped_down_ && f) uiback::InvalidateForm(f, DropDownRect());
  dropped_down_ = Value;
  hot_item_ = item_index_;
  if (Value) {
    // OnDropDown runs before CBN_DROPDOWN. The mouse is captured so clicks outside the list reach
    // this control and close it.
    if (OnDropDown) OnDropDown(this);
    Notify(CBN_DROPDOWN);
    uiinput::SetCapture(this);
    if (f) uiback::InvalidateForm(f, DropDownRect());
  } else {
    if (uiinput::CaptureControl() == this) uiinput::SetCapture(nullptr);
    Notify(CBN_CLOSEUP);
  }
  Invalidate();
}

void TCustomComboBox::PickItem(int Index) {
  // An index outside the items, including -1 from a hot item never set, only closes the list.
  if (Index < 0 || Index >= items_->Count()) {
    SetDroppedDown(false);
    return;
  }
  item_index_ = Index;
  // The text is set without SetText, so the edit's reset and Change do not run there.
  // CBN_SELCHANGE, sent after closing, becomes Click, OnSelect and Change in Dispatch.
  TWinControl::SetText(items_->Strings(Index));
  SelectAll();
  SetDroppedDown(false);
  Notify(CBN_SELCHANGE);
}

void TCustomComboBox::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case CN_COMMAND:
      // CBN_DROPDOWN and CBN_CLOSEUP reach the default branch and do nothing. Every CN_COMMAND
      // stops here.
      switch (Message.WParamHi()) {
        case CBN_EDITCHANGE: Change(); break;
        case CBN_SELCHANGE:
          Click();
          if (OnSelect) OnSelect(this);
          Change();
          break;
        case CBN_DBLCLK: DblClick(); break;
        default: break;
      }
      return;
    case WM_GETDLGCODE:
      // While the list is open every key is wanted, so Return and Escape reach the list instead of
      // the form's Default and Cancel buttons.
      Message.Result = DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL | (dropped_down_ ? DLGC_WANTALLKEYS : 0);
      return;
    default:
      TCustomEdit::Dispatch(Message);
  }
}

void TCustomComboBox::DefaultHandler(TMessage& Message) {
  switch (Message.Msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      Word k = static_cast<Word>(Message.WParam);
      TShiftState s = KeyDataToShiftState(Message.LParam);
      // F4, or Alt with Up or Down, toggles the list.
      if (k == VK_F4 || ((k == VK_DOWN || k == VK_UP) && s.Contains(ssAlt))) {
        SetDroppedDown(!dropped_down_);
        return;
      }
      // While the list is open, the arrows move the hot item within the items, Return picks it and
      // Escape closes the list. Every key is swallowed, and the list area is repainted.
      if (dropped_down_) {
        int n = items_->Count();
        if (k == VK_DOWN && hot_item_ + 1 < n) ++hot_item_;
        else if (k == VK_UP && hot_item_ > 0) --hot_item_;
        else if (k == VK_RETURN) PickItem(hot_item_);
        else if (k == VK_ESCAPE) SetDroppedDown(false);
        if (TForm* f = GetParentForm(this)) uiback::InvalidateForm(f, DropDownRect());
        return;
      }
      if (k == VK_DOWN || k == VK_UP) {
        // With the list closed, the arrows step ItemIndex without wrapping. From -1, Down selects
        // item 0 and Up does nothing.
        int i = item_index_ + (k == VK_DOWN ? 1 : -1);
        if (i >= 0 && i < items_->Count()) {
          item_index_ = i;
          TWinControl::SetText(items_->Strings(i));
          SelectAll();
          Notify(CBN_SELCHANGE);
        }
        return;
      }
      // Other Alt keys go to the inherited handler instead of the edit keys.
      if (Message.Msg == WM_SYSKEYDOWN) {
        TCustomEdit::DefaultHandler(Message);
        return;
      }
      EditKey(k, s);
      return;
    }
    case WM_CHAR: {
      char ch = static_cast<char>(Message.WParam);
      if (dropped_down_ && (ch == '\r' || ch == 27)) return;
      // Return, Escape and Tab are never inserted into the line.
      if (ch == '\r' || ch == 27 || ch == '\t') return;
      std::string before = Text();
      EditChar(ch);
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      TPoint p = Message.Pos();
      if (dropped_down_) {
        TForm* f = GetParentForm(this);
        TRect list = DropDownRect();
        // The click point is moved from control coordinates to form coordinates through the
        // screen, to match DropDownRect. The row skips the 1-pixel frame: with the list top at
        // 100, a 16-pixel height and y 120, (120-100-1)/16 gives row 1.
        TPoint fp = f ? f->ScreenToClient(ClientToScreen(p)) : p;
        if (list.Contains(fp)) PickItem((fp.Y - list.Top - 1) / item_height_);
        else SetDroppedDown(false);
        return;
      }
      // A click in the button strip at the right edge focuses the control and opens the list.
      // Clicks elsewhere edit the line.
      if (p.X >= Width() - kButtonWidth - 2 && ClientRect().Contains(p)) {
        if (CanFocus() && !Focused()) SetFocus();
        SetDroppedDown(true);
        return;
      }
      TCustomEdit::DefaultHandler(Message);
      return;
    }
    case WM_MOUSEMOVE:
      if (dropped_down_) {
        TForm* f = GetParentForm(this);
        TRect list = DropDownRect();
        TPoint fp = f ? f->ScreenToClient(ClientToScreen(Message.Pos())) : Message.Pos();
        if (list.Contains(fp)) {
          // Hot tracking repaints the list only when the row under the mouse changes.
          int i = (fp.Y - list.Top - 1) / item_height_;
          if (i != hot_item_ && i < items_->Count()) {
            hot_item_ = i;
            if (f) uiback::InvalidateForm(f, list);
          }
        }
        return;
      }
      TCustomEdit::DefaultHandler(Message);
      return;
    case WM_LBUTTONUP:
      if (dropped_down_) {
        // Releasing the mouse while the list is open takes the capture again, so the open list
        // keeps receiving the mouse.
        uiinput::SetCapture(this);
        return;
      }
      TCustomEdit::DefaultHandler(Message);
      return;
    default:
      TCustomEdit::DefaultHandler(Message);
  }
}

void TCustomComboBox::DoExit() {
  // Leaving the control always closes the list.
  SetDroppedDown(false);
  TCustomEdit::DoExit();
}

TRect TCustomComboBox::TextArea() const {
  TRect r = TCustomEdit::TextArea();
  r.Right -= kButtonWidth;
  return r;
}

void TCustomComboBox::PaintWindow(HDC DC) {
  TCustomEdit::PaintWindow(DC);
  DCCanvas dc(DC);
  TCanvas* c = &dc.canvas;
  // The button is inset 2 pixels from the right, top and bottom edges. With Width 145 it spans x
  // 126 to 143.
  TRect b = Rect(Width() - kButtonWidth - 2, 2, Width() - 2, Height() - 2);
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(b);
  Raised(c, b, dropped_down_);
  // The arrow.
  int cx = (b.Left + b.Right) / 2 + (dropped_down_ ? 1 : 0), cy = (b.Top + b.Bottom) / 2 - 1 + (dropped_down_ ? 1 : 0);
  c->Brush()->SetColor(Enabled() ? clBtnText : clGrayText);
  // Four rows that are 7, 5, 3 and 1 pixels wide form a downward triangle.
  for (int i = 0; i < 4; ++i) c->FillRect(Rect(cx - 3 + i, cy + i - 1, cx + 4 - i, cy + i));
}

void TCustomComboBox::PaintList(HDC DC) {
  DCCanvas dc(DC);
  TCanvas* c = &dc.canvas;
  // Drawn in the list's own coordinates, with the origin at its top-left corner. Only the first
  // min(Count, DropDownCount) items are painted, each row starting 1 pixel inside the frame, and
  // the hot row is highlighted.
  TRect r = DropDownRect();
  TRect all = Rect(0, 0, r.Width(), r.Height());
  c->Brush()->SetColor(clWindow);
  c->FillRect(all);
  c->Brush()->SetColor(clWindowFrame);
  c->FrameRect(all);
  c->SetFont(Font());
  int n = std::min(items_->Count(), drop_down_count_);
  for (int i = 0; i < n; ++i) {
    TRect ir = Rect(1, 1 + i * item_height_, r.Width() - 1, 1 + (i + 1) * item_height_);
    bool hot = i == hot_item_;
    c->Brush()->SetColor(hot ? clHighlight : clWindow);
    c->FillRect(ir);
    HDC h = c->Handle();
    SetBkMode(h, TRANSPARENT);
    SetTextColor(h, ColorToRGB(hot ? clHighlightText : Font()->Color()));
    TRect tr = ir;
    tr.Left += 2;
    DrawText(h, items_->Strings(i), tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
}
