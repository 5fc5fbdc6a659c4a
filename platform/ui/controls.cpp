// Controls: the control tree, bounds and alignment, colours and fonts that
// follow the parent, focus and tab order, messages.
#include "platform/ui/controls.h"

#include <algorithm>

#include "platform/base/scopeguard.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/forms.h"
#include "platform/ui/uiinternal.h"

const TEnumName<TAlign> kAlignNames[6] = {{alNone, "alNone"},     {alTop, "alTop"},     {alBottom, "alBottom"},
                                          {alLeft, "alLeft"},     {alRight, "alRight"}, {alClient, "alClient"}};
const TEnumName<TAlignment> kAlignmentNames[3] = {
    {taLeftJustify, "taLeftJustify"}, {taRightJustify, "taRightJustify"}, {taCenter, "taCenter"}};

namespace {
std::optional<int64_t> CursorIdent(const std::string& s) {
  static const std::pair<const char*, int> kNames[] = {
      {"crDefault", crDefault}, {"crNone", crNone},       {"crArrow", crArrow},         {"crCross", crCross},
      {"crIBeam", crIBeam},     {"crSizeAll", crSizeAll}, {"crHourGlass", crHourGlass}, {"crNo", crNo},
      {"crHandPoint", crHandPoint}};
  for (const auto& [n, v] : kNames)
    if (SameText(n, s)) return v;
  return std::nullopt;
}
}  // namespace

// ---------------------------------------------------------------------------
// TControl
// ---------------------------------------------------------------------------

// What every control publishes; the rest of its properties each class
// publishes for itself (platform/ui/controlprops.h).
void TControl::Publish(TClassBuilder<TControl>& c) {
  c.Integer("Left", &TControl::Left, &TControl::SetLeft);
  c.Integer("Top", &TControl::Top, &TControl::SetTop);
  c.Integer("Width", &TControl::Width, &TControl::SetWidth);
  c.Integer("Height", &TControl::Height, &TControl::SetHeight);
  c.IntIdent("Cursor", &TControl::Cursor, &TControl::SetCursor, CursorIdent).Default(0);
  c.String("Hint", &TControl::Hint, &TControl::SetHint).Default(TLayoutValue::Str(""));
}

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), font_(new TFont) {
  control_style_ = {csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  font_->OnChange = [this](TObject*) { FontChanged(); };
}

TControl::~TControl() {
  uiinput::ControlGone(this);
  if (parent_) parent_->RemoveControl(this);
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == parent_) return;
  if (AParent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (parent_) parent_->RemoveControl(this);
  if (AParent) AParent->InsertControl(this);
}

// Negative sizes clamp to zero, so SetBounds(0, 0, -5, 10) stores width 0. Nothing happens when
// all four values are unchanged. The old and the new rectangles are both invalidated, so the area
// the control leaves and the area it takes are both repainted.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if (AWidth < 0) AWidth = 0;
  if (AHeight < 0) AHeight = 0;
  if (ALeft == left_ && ATop == top_ && AWidth == width_ && AHeight == height_) return;
  // Worked out before the fields are overwritten: a pure move leaves sized false, so no WM_SIZE is
  // sent and the control's own children are not realigned.
  bool sized = AWidth != width_ || AHeight != height_;
  Invalidate();
  left_ = ALeft;
  top_ = ATop;
  width_ = AWidth;
  height_ = AHeight;
  Invalidate();
  if (sized) {
    if (auto* w = dynamic_cast<TWinControl*>(this)) {
      // Forms are skipped here. Other windowed controls get the new client size, width in the low
      // word and height in the high word.
      if (!dynamic_cast<TForm*>(this)) w->Perform(WM_SIZE, 0, MakeLong(ClientWidth(), ClientHeight()));
      w->Realign();
    }
  }
  // The parent is asked to realign even after a pure move, so an aligned control dragged elsewhere
  // is put back in its slot.
  RequestAlign();
}

TRect TControl::ClientRect() const { return Rect(0, 0, width_, height_); }

// The frame around the client area is kept. With width 100, ClientWidth 96 and Value 200, the new
// width is 100 - 96 + 200 = 204.
void TControl::SetClientWidth(int Value) {
  SetBounds(left_, top_, width_ - ClientWidth() + Value, height_);
}
void TControl::SetClientHeight(int Value) {
  SetBounds(left_, top_, width_, height_ - ClientHeight() + Value);
}

// Adds each control's Left and Top up the parent chain; a control with no parent counts its own
// Left and Top as the origin. A form at (100,50), a panel at (10,20) and a button at (5,5) give
// the button an origin of (115,75).
TPoint TControl::ClientOrigin() const {
  if (!parent_) return {left_, top_};
  TPoint p = parent_->ClientOrigin();
  return {p.X + left_, p.Y + top_};
}

TPoint TControl::ClientToScreen(TPoint P) const {
  TPoint o = ClientOrigin();
  return {P.X + o.X, P.Y + o.Y};
}

TPoint TControl::ScreenToClient(TPoint P) const {
  TPoint o = ClientOrigin();
  return {P.X - o.X, P.Y - o.Y};
}

// Moving to alNone asks nothing of the parent, because RequestAlign skips unaligned controls. The
// control keeps the bounds it was last given.
void TControl::SetAlign(TAlign Value) {
  if (Value == align_) return;
  align_ = Value;
  RequestAlign();
}

void TControl::RequestAlign() {
  if (parent_ && align_ != alNone) parent_->Realign();
}

// When hiding, the control invalidates before visible_ is cleared, because Invalidate returns
// early for a hidden control. When showing, it invalidates after. The parent realigns because
// AlignControls places only visible controls.
void TControl::SetVisible(bool Value) {
  if (Value == visible_) return;
  if (!Value) Invalidate();
  visible_ = Value;
  Perform(CM_VISIBLECHANGED, Value, 0);
  if (Value) Invalidate();
  if (!Value) uiinput::ControlGone(this);
  if (parent_ && align_ != alNone) parent_->Realign();
}

// The answer recurses up to the root. A control with no parent answers false here, so the root's
// own Showing decides for the whole chain.
bool TControl::Showing() const {
  if (!visible_) return false;
  return parent_ ? parent_->Showing() : false;
}

void TControl::SetEnabled(bool Value) {
  if (Value == enabled_) return;
  enabled_ = Value;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

// While ParentColor is on, even setting the same colour goes through, so the call always breaks
// the link to the parent's colour and sends CM_COLORCHANGED.
void TControl::SetColor(TColor Value) {
  if (Value == color_ && !parent_color_) return;
  color_ = Value;
  parent_color_ = false;
  Perform(CM_COLORCHANGED, 0, 0);
}

// Turning ParentColor on takes the parent's colour at once through CM_PARENTCOLORCHANGED. Turning
// it off keeps the colour the control has.
void TControl::SetParentColor(bool Value) {
  if (Value == parent_color_) return;
  parent_color_ = Value;
  if (Value && parent_) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

// The colour is written straight to color_ and not through SetColor, which would clear
// parent_color_. Nothing is sent when the colours already match. A windowed control passes
// CM_COLORCHANGED on to its children, so the colour flows down the tree.
void TControl::ParentColorChanged() {
  if (parent_color_ && parent_ && color_ != parent_->color_) {
    color_ = parent_->color_;
    parent_color_ = true;
    Perform(CM_COLORCHANGED, 0, 0);
  }
}

void TControl::SetParentFont(bool Value) {
  if (Value == parent_font_) return;
  parent_font_ = Value;
  if (Value && parent_) Perform(CM_PARENTFONTCHANGED, 0, 0);
}

// font_from_parent_ is set around Assign so that a font OnChange raised by the copy reaches
// FontChanged without clearing parent_font_.
void TControl::ParentFontChanged() {
  if (!parent_font_ || !parent_) return;
  font_from_parent_ = true;
  font_->Assign(parent_->Font());
  font_from_parent_ = false;
  parent_font_ = true;
}

// Any font change that does not come from the parent turns ParentFont off, including direct edits
// through Font().
void TControl::FontChanged() {
  if (!font_from_parent_) parent_font_ = false;
  Perform(CM_FONTCHANGED, 0, 0);
}

void TControl::SetText(const std::string& Value) {
  if (Value == text_) return;
  text_ = Value;
  Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::SetCursor(TCursor Value) {
  if (Value == cursor_) return;
  cursor_ = Value;
  Perform(CM_CURSORCHANGED, 0, 0);
}

bool TControl::MouseCapture() const { return uiinput::CaptureControl() == this; }

// Releasing clears the capture only if this control holds it, so it never takes the capture away
// from another control.
void TControl::SetMouseCapture(bool Value) {
  if (Value) uiinput::SetCapture(this);
  else if (uiinput::CaptureControl() == this) uiinput::SetCapture(nullptr);
}

TRect TControl::VisibleRectInForm() const {
  // The control's rectangle in its form's client coordinates, clipped by its parents.
  TRect r = Rect(0, 0, width_, height_);
  const TControl* c = this;
  // Each step offsets the rectangle into the parent's client space and clips it to the parent's
  // ClientRect, stopping at the form. A 50x20 button at (90,5) in a panel 100 wide becomes
  // (90,5)-(100,25) before the panel's own offset is added. An empty overlap at any level gives an
  // empty rectangle.
  while (c->parent_ && !dynamic_cast<const TForm*>(c)) {
    OffsetRect(r, c->left_, c->top_);
    TRect pr = c->parent_->ClientRect();
    if (!IntersectRect(r, r, pr)) return {};
    c = c->parent_;
  }
  return r;
}

void TControl::Invalidate() {
  // A control outside any form's tree, or one that is itself hidden, has nothing to repaint.
  TForm* f = GetParentForm(this);
  if (!f || !visible_) return;
  // A form never shown keeps no surface to mark (hidden forms such as a picture store).
  if (!f->Visible() && !uiback::HasWindow(f)) return;
  // A form marks its whole client area, so no clipping walk is needed.
  if (f == this) {
    uiback::InvalidateForm(f, ClientRect());
    return;
  }
  // Hidden parents hide the control.
  for (const TControl* c = parent_; c && c != f; c = c->parent_)
    if (!c->visible_) return;
  TRect r = VisibleRectInForm();
  if (!r.IsEmpty()) uiback::InvalidateForm(f, r);
}

// Update flushes the whole form's pending painting, not only this control's.
void TControl::Update() {
  if (TForm* f = GetParentForm(this)) uiback::UpdateForm(f);
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

namespace {
// The end of the vector is the front: ControlAtPos tests children from the end, so the last entry
// wins a hit. An item not found in the list leaves the list unchanged.
template <class T>
void MoveInList(std::vector<T*>& list, T* item, bool front) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return;
  list.erase(it);
  if (front) list.push_back(item);
  else list.insert(list.begin(), item);
}
}  // namespace

void TControl::BringToFront() {
  if (!parent_) return;
  // Windowed controls are reordered only among win_controls_, and graphic ones only among
  // controls_. ControlAtPos tests windowed children first, so a graphic control brought to front
  // still loses hits to windowed siblings. tab_list_ is not touched, so the tab order stays as it
  // was.
  if (auto* w = dynamic_cast<TWinControl*>(this)) MoveInList(parent_->win_controls_, w, true);
  else MoveInList(parent_->controls_, static_cast<TControl*>(this), true);
  Invalidate();
}

void TControl::SendToBack() {
  if (!parent_) return;
  if (auto* w = dynamic_cast<TWinControl*>(this)) MoveInList(parent_->win_controls_, w, false);
  else MoveInList(parent_->controls_, static_cast<TControl*>(this), false);
  Invalidate();
}

// Builds a message and passes it through the virtual WndProc, so subclasses can intercept it, then
// returns whatever Result the handlers left.
LRESULT TControl::Perform(unsigned Msg, WPARAM WParam, LPARAM LParam) {
  TMessage m;
  m.Msg = Msg;
  m.WParam = WParam;
  m.LParam = LParam;
  WndProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage& Message) { Dispatch(Message); }

namespace {
// The mouse key flags carry no Alt state, so Alt is taken from uiinput's current shift state.
TShiftState MouseShift(WPARAM w) {
  TShiftState s;
  if (w & MK_SHIFT) s.Include(ssShift);
  if (w & MK_CONTROL) s.Include(ssCtrl);
  if (w & MK_LBUTTON) s.Include(ssLeft);
  if (w & MK_RBUTTON) s.Include(ssRight);
  if (w & MK_MBUTTON) s.Include(ssMiddle);
  if (uiinput::CurrentShift().Contains(ssAlt)) s.Include(ssAlt);
  return s;
}
}  // namespace

void TControl::Dispatch(TMessage& Message) {
  // The window's own handling of a mouse message comes before the events.
  if (Message.Msg >= WM_MOUSEMOVE && Message.Msg <= WM_MBUTTONDBLCLK) DefaultHandler(Message);
  switch (Message.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // With csClickEvents, a left press, including the press of a double-click, arms clicked_ for
      // the next left release. A double-click fires DblClick before MouseDown, and its release can
      // still fire Click.
      if (control_style_.Contains(csClickEvents)) clicked_ = true;
      if (Message.Msg == WM_LBUTTONDBLCLK && control_style_.Contains(csDoubleClicks)) DblClick();
      MouseDown(mbLeft, MouseShift(Message.WParam), Message.LParamLo(), Message.LParamHi());
      return;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      MouseDown(mbRight, MouseShift(Message.WParam), Message.LParamLo(), Message.LParamHi());
      return;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      MouseDown(mbMiddle, MouseShift(Message.WParam), Message.LParamLo(), Message.LParamHi());
      return;
    case WM_LBUTTONUP:
      if (clicked_) {
        clicked_ = false;
        // Releasing outside the client rectangle, as after dragging off the control, disarms the
        // click without firing Click. MouseUp is still sent.
        if (ClientRect().Contains(Message.Pos())) Click();
      }
      MouseUp(mbLeft, MouseShift(Message.WParam), Message.LParamLo(), Message.LParamHi());
      return;
    case WM_RBUTTONUP:
      MouseUp(mbRight, MouseShift(Message.WParam), Message.LParamLo(), Message.LParamHi());
      return;
    case WM_MBUTTONUP:
      MouseUp(mbMiddle, MouseShift(Message.WParam), Message.LParamLo(), Message.LParamHi());
      return;
    case WM_MOUSEMOVE:
      MouseMove(MouseShift(Message.WParam), Message.LParamLo(), Message.LParamHi());
      return;
    case CM_ENABLEDCHANGED:
    case CM_COLORCHANGED:
    case CM_FONTCHANGED:
    case CM_TEXTCHANGED:
      Invalidate();
      return;
    case CM_PARENTCOLORCHANGED:
      ParentColorChanged();
      return;
    case CM_PARENTFONTCHANGED:
      ParentFontChanged();
      return;
    case CM_HITTEST:
      // A non-zero answer makes ControlAtPos count every point inside the bounds as a hit. A
      // subclass can answer 0 to let points through.
      Message.Result = HTCLIENT;
      return;
    default:
      DefaultHandler(Message);
  }
}

void TControl::DefaultHandler(TMessage& Message) {
  // Only WM_NCHITTEST gets an answer. Any other message is ignored and its Result is left as it
  // was.
  if (Message.Msg == WM_NCHITTEST) Message.Result = HTCLIENT;
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}
void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}
void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

// Both edges are scaled and the size is taken as their difference, so controls that touched still
// touch. With M=3 and D=2, left 10 and width 20 become left 15, right 45, width 30. A font taken
// from the parent is not scaled here; it arrives already scaled from the parent.
void TControl::ChangeScale(int M, int D) {
  if (M == D) return;
  SetBounds(MulDiv(left_, M, D), MulDiv(top_, M, D), MulDiv(left_ + width_, M, D) - MulDiv(left_, M, D),
            MulDiv(top_ + height_, M, D) - MulDiv(top_, M, D));
  if (!parent_font_) {
    font_->SetHeight(MulDiv(font_->Height(), M, D));
    parent_font_ = false;
  }
}

// InsertControl made a plain copy during loading, holding only what the parent had when the child
// joined. Once loading is done, colour and font are taken again through the normal path.
void TControl::Loaded() {
  TComponent::Loaded();
  if (parent_) {
    if (parent_color_) ParentColorChanged();
    if (parent_font_) ParentFontChanged();
  }
}

void TControl::NameChanged(const std::string& OldName, const std::string& NewName) {
  // The caption follows the name only when csSetCaption is set, when neither this control nor an
  // owning control is loading, and when the caption still equals the old name. Renaming Button1 to
  // OkButton turns the caption "Button1" into "OkButton" but leaves "OK" unchanged.
  if (!control_style_.Contains(csSetCaption) || ComponentState().Contains(csLoading)) return;
  if (text_ != OldName) return;
  if (auto* o = dynamic_cast<TControl*>(Owner()); o && o->ComponentState().Contains(csLoading)) return;
  SetText(NewName);
}

// ---------------------------------------------------------------------------
// TWinControl
// ---------------------------------------------------------------------------

void TWinControl::Publish(TClassBuilder<TWinControl>& c) {
  c.Integer("HelpContext", &TWinControl::HelpContext, &TWinControl::SetHelpContext).Default(0);
}

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
  // Leave the parent while still known as a window.
  if (Parent()) Parent()->RemoveControl(this);
  // Children go with their parent window.
  while (!win_controls_.empty() || !controls_.empty()) {
    // Windowed children go first, each taken from the back. Each child's destructor calls
    // RemoveControl on this control, and that removal from the lists is what lets the loop end.
    TControl* c = !win_controls_.empty() ? static_cast<TControl*>(win_controls_.back()) : controls_.back();
    delete c;
  }
  // Runs after every child is gone and this control has left its parent.
  uiloop::Purge(this);
}

int TWinControl::ControlCount() const { return static_cast<int>(controls_.size() + win_controls_.size()); }

// Indices cover graphic children first, then windowed ones. With 2 graphic and 3 windowed
// children, index 3 is win_controls_[1]. A negative or too large index throws std::out_of_range
// from at().
TControl* TWinControl::Controls(int Index) const {
  if (Index < static_cast<int>(controls_.size())) return controls_.at(Index);
  return win_controls_.at(Index - controls_.size());
}

// Duplicates are not checked; SetParent removes the control from its old parent first. A new
// windowed child is appended to tab_list_, so it comes last in the tab order.
void TWinControl::InsertControl(TControl* AControl) {
  AControl->parent_ = this;
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    win_controls_.push_back(w);
    tab_list_.push_back(w);
  } else {
    controls_.push_back(AControl);
  }
  // Outside loading, the child takes the parent's colour and font through the usual messages.
  // While loading, they are copied directly and no messages are sent, with font_from_parent_
  // keeping parent_font_ set.
  if (!AControl->ComponentState().Contains(csLoading)) {
    AControl->Perform(CM_PARENTCOLORCHANGED, 0, 0);
    AControl->Perform(CM_PARENTFONTCHANGED, 0, 0);
  } else {
    if (AControl->parent_color_) AControl->color_ = color_;
    if (AControl->parent_font_) {
      AControl->font_from_parent_ = true;
      AControl->font_->Assign(font_.get());
      AControl->font_from_parent_ = false;
      AControl->parent_font_ = true;
    }
  }
  AControl->Invalidate();
  if (AControl->align_ != alNone) Realign();
}

void TWinControl::RemoveControl(TControl* AControl) {
  // Invalidates while the child is still attached, because Invalidate needs the parent chain to
  // find the form.
  AControl->Invalidate();
  if (TForm* f = GetParentForm(this)) {
    if (auto* w = dynamic_cast<TWinControl*>(AControl)) f->DefocusControl(w, true);
  }
  uiinput::ControlGone(AControl);
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    win_controls_.erase(std::remove(win_controls_.begin(), win_controls_.end(), w), win_controls_.end());
    tab_list_.erase(std::remove(tab_list_.begin(), tab_list_.end(), w), tab_list_.end());
  } else {
    controls_.erase(std::remove(controls_.begin(), controls_.end(), AControl), controls_.end());
  }
  // parent_ is cleared last, after the form has moved focus away and the lists no longer hold the
  // child.
  AControl->parent_ = nullptr;
  if (AControl->align_ != alNone) Realign();
}

bool TWinControl::ContainsControl(const TControl* Control) const {
  // Walks up from Control, so a control counts as containing itself. Null gives false.
  for (const TControl* c = Control; c; c = c->Parent())
    if (c == this) return true;
  return false;
}

// Pos is in this control's client coordinates; each child's Left and Top turn it into that child's
// coordinates. Hidden children never count, and disabled ones count only with AllowDisabled. The
// child has the last word through CM_HITTEST.
TControl* TWinControl::ControlAtPos(TPoint Pos, bool AllowDisabled, bool AllowWinControls) const {
  auto hit = [&](TControl* c) {
    if (!c->Visible() || (!c->Enabled() && !AllowDisabled)) return false;
    TPoint p{Pos.X - c->Left(), Pos.Y - c->Top()};
    if (!Rect(0, 0, c->Width(), c->Height()).Contains(p)) return false;
    return c->Perform(CM_HITTEST, 0, PointToLParam(p)) != 0;
  };
  if (AllowWinControls)
    for (auto it = win_controls_.rbegin(); it != win_controls_.rend(); ++it)
      if (hit(*it)) return *it;
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
    if (hit(*it)) return *it;
  return nullptr;
}

int TWinControl::TabOrder() const {
  // Gives -1 for a control with no parent, and for one missing from its parent's tab list.
  if (!Parent()) return -1;
  const auto& l = Parent()->tab_list_;
  auto it = std::find(l.begin(), l.end(), this);
  return it == l.end() ? -1 : static_cast<int>(it - l.begin());
}

void TWinControl::SetTabOrder(int Value) {
  if (!Parent()) return;
  auto& l = Parent()->tab_list_;
  auto it = std::find(l.begin(), l.end(), this);
  if (it == l.end()) return;
  l.erase(it);
  // Clamping counts the siblings left after the removal. With three siblings, SetTabOrder(10) puts
  // the control last at position 2, and -4 puts it first.
  Value = std::clamp(Value, 0, static_cast<int>(l.size()));
  l.insert(l.begin() + Value, this);
}

// Depth first: each child is followed at once by its own descendants. A panel P holding A and B,
// then a button C, gives P, A, B, C.
std::vector<TWinControl*> TWinControl::GetTabOrderList() const {
  std::vector<TWinControl*> out;
  for (TWinControl* w : tab_list_) {
    out.push_back(w);
    auto sub = w->GetTabOrderList();
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

bool TWinControl::CanFocus() const {
  const TForm* f = GetParentForm(this);
  if (!f) return false;
  // Every control from this one up to the form, but not the form itself, must be visible and
  // enabled. Being outside any form also means no focus.
  for (const TControl* c = this; c && c != f; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

bool TWinControl::Focused() const { return GetFocus() == this; }

void TWinControl::SetFocus() { ValidParentForm(this)->FocusControl(this); }

TWinControl* TWinControl::FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop,
                                          bool CheckParent) const {
  std::vector<TWinControl*> list = GetTabOrderList();
  if (list.empty()) return nullptr;
  int n = static_cast<int>(list.size());
  int start = -1;
  for (int i = 0; i < n; ++i)
    if (list[i] == CurControl) start = i;
  // An unknown current control starts just outside the list. Forward starts at n-1, so the first
  // step wraps to 0; backward starts at 0, so the first step goes to n-1.
  if (start < 0) start = GoForward ? n - 1 : 0;
  int i = start;
  // Tries at most n entries, the current control last. With n = 4 going forward from 1, the order
  // is 2, 3, 0, 1, and the first that passes the filters wins.
  for (int k = 0; k < n; ++k) {
    i = GoForward ? (i + 1) % n : (i - 1 + n) % n;
    TWinControl* c = list[i];
    if ((!CheckTabStop || c->TabStop()) && (!CheckParent || c->Parent() == this) && c->CanFocus()) return c;
  }
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop) {
  // CheckParent is the inverse of CheckTabStop: when tab stops are not required, only direct
  // children qualify.
  TWinControl* next = FindNextControl(CurControl, GoForward, CheckTabStop, !CheckTabStop);
  if (next) next->SetFocus();
}

// The handle is made lazily on the first call. The HWND returned is the control itself.
HWND TWinControl::Handle() {
  if (!handle_allocated_) CreateHandle();
  return this;
}

void TWinControl::CreateParams(TCreateParams& Params) {
  Params.Style = WS_CHILD | WS_CLIPSIBLINGS;
  if (tab_stop_) Params.Style |= WS_TABSTOP;
  if (Visible()) Params.Style |= WS_VISIBLE;
  if (!Enabled()) Params.Style |= WS_DISABLED;
  Params.X = Left();
  Params.Y = Top();
  Params.Width = Width();
  Params.Height = Height();
}

void TWinControl::CreateHandle() {
  TCreateParams p;
  CreateParams(p);
  style_ = p.Style;
  ex_style_ = p.ExStyle;
  // Set before the creation messages, so a handler that calls Handle() does not create the handle
  // again.
  handle_allocated_ = true;
  Perform(WM_NCCREATE, 0, 0);
  Perform(WM_CREATE, 0, 0);
}

void TWinControl::SetCtl3D(bool Value) {
  if (Value == ctl3d_) return;
  ctl3d_ = Value;
  Invalidate();
}

// Stops at the first child that leaves a non-zero Result, so one child can consume a dialog key or
// character. Every child gets the same message object, Result included.
void TWinControl::Broadcast(TMessage& Message) {
  for (int i = 0; i < ControlCount(); ++i) {
    Controls(i)->WndProc(Message);
    if (Message.Result != 0) return;
  }
}

// Kept apart from enabled_, as window state. An unchanged value sends nothing.
void TWinControl::EnableWindowState(bool Value) {
  if (window_enabled_ == Value) return;
  // A form lets go of the mouse as it is disabled (capture, drag, the control under it).
  if (auto* f = dynamic_cast<TForm*>(this); f && !Value) uiinput::FormDisabled(f);
  window_enabled_ = Value;
  Perform(WM_ENABLE, Value ? 1 : 0, 0);
  Invalidate();
}

void TWinControl::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case CM_DIALOGKEY:
    case CM_DIALOGCHAR:
      Broadcast(Message);
      return;
    case CM_FOCUSCHANGED:
      // Every control of the form hears of it, also those on panels.
      Broadcast(Message);
      Message.Result = 0;
      return;
    case CM_ENABLEDCHANGED:
      // A windowed control being disabled first loses focus on its form; a form disabling itself
      // skips this step.
      if (!Enabled()) {
        if (TForm* f = GetParentForm(this); f && f != this) f->DefocusControl(this, false);
      }
      EnableWindowState(Enabled());
      Invalidate();
      return;
    case CM_COLORCHANGED:
    case CM_FONTCHANGED: {
      Invalidate();
      unsigned m = Message.Msg == CM_COLORCHANGED ? CM_PARENTCOLORCHANGED : CM_PARENTFONTCHANGED;
      // Each child with ParentColor or ParentFont copies the new value. A windowed child then
      // repeats this step for its own children, so the change flows down the whole subtree.
      for (int i = 0; i < ControlCount(); ++i) Controls(i)->Perform(m, 0, 0);
      return;
    }
    case CM_ENTER:
      DoEnter();
      return;
    case CM_EXIT:
      DoExit();
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      Invalidate();
      return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      Word key = static_cast<Word>(Message.WParam);
      TShiftState shift = KeyDataToShiftState(Message.LParam);
      TForm* f = GetParentForm(this);
      // A form with KeyPreview sees the key before the control. A handler that sets the key to 0
      // swallows it and sets Result to 1, so the control never sees it.
      if (f && f != this && f->KeyPreview()) {
        f->KeyDown(key, shift);
        if (key == 0) {
          Message.Result = 1;
          return;
        }
      }
      KeyDown(key, shift);
      if (key == 0) {
        Message.Result = 1;
        return;
      }
      // The key, possibly changed by a handler, is written back, so DefaultHandler acts on the new
      // key.
      Message.WParam = key;
      DefaultHandler(Message);
      return;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      Word key = static_cast<Word>(Message.WParam);
      TShiftState shift = KeyDataToShiftState(Message.LParam);
      TForm* f = GetParentForm(this);
      if (f && f != this && f->KeyPreview()) {
        f->KeyUp(key, shift);
        // A swallowed key release returns without setting Result, unlike key down.
        if (key == 0) return;
      }
      KeyUp(key, shift);
      if (key == 0) return;
      Message.WParam = key;
      DefaultHandler(Message);
      return;
    }
    case WM_CHAR: {
      char ch = static_cast<char>(Message.WParam);
      TForm* f = GetParentForm(this);
      if (f && f != this && f->KeyPreview()) {
        f->KeyPress(ch);
        if (ch == 0) {
          Message.Result = 1;
          return;
        }
      }
      KeyPress(ch);
      if (ch == 0) {
        Message.Result = 1;
        return;
      }
      // Written back as unsigned char, so a character stored as -23 in a char goes back as 233 and
      // not as a sign-extended value.
      Message.WParam = static_cast<unsigned char>(ch);
      DefaultHandler(Message);
      return;
    }
    default:
      TControl::Dispatch(Message);
  }
}

void TWinControl::DefaultHandler(TMessage& Message) {
  switch (Message.Msg) {
    case WM_NCHITTEST:
      Message.Result = HTCLIENT;
      return;
    case WM_SETCURSOR:
      // The parent window is asked first; a non-zero answer ends it.
      if (Parent()) Message.Result = Parent()->Perform(WM_SETCURSOR, Message.WParam, Message.LParam);
      return;
    case WM_GETDLGCODE:
      Message.Result = 0;
      return;
    case WM_SYSKEYDOWN:
      // Alt+F4 closes the window.
      if (Message.WParam == VK_F4)
        if (TForm* f = GetParentForm(this)) f->Perform(WM_SYSCOMMAND, SC_CLOSE, 0);
      return;
    default:
      TControl::DefaultHandler(Message);
  }
}

void TWinControl::SetEnabled(bool Value) { TControl::SetEnabled(Value); }

void TWinControl::Invalidate() { TControl::Invalidate(); }

void TWinControl::ChangeScale(int M, int D) {
  if (M == D) return;
  // Alignment is held off while the children and this control are scaled, so the layout is redone
  // once at EnableAlign and not after each SetBounds.
  DisableAlign();
  for (int i = 0; i < ControlCount(); ++i) Controls(i)->ChangeScale(M, D);
  TControl::ChangeScale(M, D);
  EnableAlign();
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TWinControl::SetParent(TWinControl* AParent) { TControl::SetParent(AParent); }

void TWinControl::EnableAlign() {
  // Nested DisableAlign and EnableAlign pairs count in align_disabled_; only the outermost
  // EnableAlign realigns. An extra call at zero does nothing.
  if (align_disabled_ > 0 && --align_disabled_ == 0) Realign();
}

void TWinControl::Realign() {
  // AlignControls calls SetBounds on children, which ask this control to realign again through
  // RequestAlign. aligning_ stops that re-entry. ScopeExit clears it even if an exception leaves
  // the call.
  if (align_disabled_ > 0 || aligning_) return;
  aligning_ = true;
  base::ScopeExit aligned([this] { aligning_ = false; });
  TRect r = ClientRect();
  AlignControls(nullptr, r);
}

// The groups are placed top, bottom, left, right, then client, each taking its strip off R. In a
// 200x100 client area, a top child of height 20 and a left child of width 30 leave alClient
// children at (30,20) with size 170x80. Every alClient child gets that same rectangle.
void TWinControl::AlignControls(TControl*, TRect& R) {
  auto place = [&](TAlign a) {
    std::vector<TControl*> list;
    for (int i = 0; i < ControlCount(); ++i) {
      TControl* c = Controls(i);
      if (c->Align() == a && c->Visible()) list.push_back(c);
    }
    // Keep the order of their positions, as placed by the layout.
    std::stable_sort(list.begin(), list.end(), [a](TControl* x, TControl* y) {
      switch (a) {
        case alTop: return x->Top() < y->Top();
        case alBottom: return x->Top() + x->Height() > y->Top() + y->Height();
        case alLeft: return x->Left() < y->Left();
        case alRight: return x->Left() + x->Width() > y->Left() + y->Width();
        default: return false;
      }
    });
    for (TControl* c : list) {
      switch (a) {
        case alTop:
          c->SetBounds(R.Left, R.Top, R.Width(), c->Height());
          R.Top += c->Height();
          break;
        case alBottom:
          c->SetBounds(R.Left, R.Bottom - c->Height(), R.Width(), c->Height());
          R.Bottom -= c->Height();
          break;
        case alLeft:
          c->SetBounds(R.Left, R.Top, c->Width(), R.Height());
          R.Left += c->Width();
          break;
        case alRight:
          c->SetBounds(R.Right - c->Width(), R.Top, c->Width(), R.Height());
          R.Right -= c->Width();
          break;
        case alClient:
          c->SetBounds(R.Left, R.Top, R.Width(), R.Height());
          break;
        default: break;
      }
    }
  };
  place(alTop);
  place(alBottom);
  place(alLeft);
  place(alRight);
  place(alClient);
}

void TWinControl::KeyDown(Word& Key, TShiftState Shift) {
  // Key is passed by reference, so a handler can change it or set it to 0 to swallow it in
  // Dispatch.
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}
void TWinControl::KeyPress(char& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}
void TWinControl::KeyUp(Word& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}
void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

void TWinControl::PaintWindow(HDC) {}

void TWinControl::PaintControl(HDC DC) { uiback::PaintTree(this, DC); }

void TWinControl::Loaded() {
  TControl::Loaded();
  Realign();
}

void TWinControl::LayoutAdoptChild(TComponent* Child) {
  // A component that is not a control is left alone.
  if (auto* c = dynamic_cast<TControl*>(Child)) c->SetParent(this);
}

void TWinControl::LayoutGetChildren(const std::function<void(TPersistent* Child)>& Proc, TPersistent* Root) {
  // Children come first, then, only for the root, owned components that are not controls, such as
  // non-visual ones.
  for (int i = 0; i < ControlCount(); ++i) Proc(Controls(i));
  if (Root == this)
    for (int i = 0; i < ComponentCount(); ++i)
      if (!dynamic_cast<TControl*>(Components(i))) Proc(Components(i));
}

// ---------------------------------------------------------------------------
// Graphic and custom controls
// ---------------------------------------------------------------------------

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner), canvas_(new TControlCanvas(this)) {}
TGraphicControl::~TGraphicControl() = default;
TCanvas* TGraphicControl::Canvas() const { return canvas_.get(); }

void TGraphicControl::PaintControl(HDC DC) {
  // The scope object binds the DC to the canvas for the whole Paint call.
  TCanvasHandleScope lend(canvas_.get(), DC);
  Paint();
}

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner), canvas_(new TControlCanvas(this)) {}
TCustomControl::~TCustomControl() = default;
TCanvas* TCustomControl::Canvas() const { return canvas_.get(); }

void TCustomControl::PaintWindow(HDC DC) {
  TCanvasHandleScope lend(canvas_.get(), DC);
  Paint();
}

void TControlCanvas::CreateHandle() {
  // made_ records the DC this canvas made itself, so PrepareHandle prepares only that DC and
  // leaves a DC lent for painting untouched.
  made_ = uiback::MakeControlDC(control_);
  AdoptHandle(made_);
}

void TControlCanvas::PrepareHandle() {
  if (RawHandle() && RawHandle() == made_) uiback::PrepareControlDC(control_, made_);
}

// ---------------------------------------------------------------------------
// Free functions
// ---------------------------------------------------------------------------

TForm* GetParentForm(const TControl* Control) {
  // Walks to the topmost ancestor and returns it only if it is a form. A control inside a panel
  // that is on no form gives null.
  const TControl* c = Control;
  while (c && c->Parent()) c = c->Parent();
  return const_cast<TForm*>(dynamic_cast<const TForm*>(c));
}

TForm* ValidParentForm(const TControl* Control) {
  TForm* f = GetParentForm(Control);
  // A null control still gets a message, with an empty name.
  if (!f) throw EInvalidOperation(Format("Control '%s' has no parent window", Control ? Control->Name() : ""));
  return f;
}

// A doubled "&&" is a literal ampersand and is skipped; the first single '&' decides, folding
// ASCII case. "&Save" matches 's', and "A && &B" matches 'B'. A final '&' is never read, because
// the loop stops one character early.
bool IsAccel(Word C, const std::string& Text) {
  auto up = [](unsigned x) { return (x >= 'a' && x <= 'z') ? x - 'a' + 'A' : x; };
  for (size_t i = 0; i + 1 < Text.size(); ++i) {
    if (Text[i] != '&') continue;
    if (Text[i + 1] == '&') {
      ++i;
      continue;
    }
    return up(static_cast<unsigned char>(Text[i + 1])) == up(C);
  }
  return false;
}

TShiftState KeyDataToShiftState(LPARAM KeyData) {
  TShiftState s;
  // Bit 29 of the key data sets ssAlt. Shift, Ctrl, Alt and the held mouse buttons are then added
  // from uiinput's current shift state.
  if (KeyData & (1 << 29)) s.Include(ssAlt);
  TShiftState cur = uiinput::CurrentShift();
  if (cur.Contains(ssShift)) s.Include(ssShift);
  if (cur.Contains(ssCtrl)) s.Include(ssCtrl);
  if (cur.Contains(ssAlt)) s.Include(ssAlt);
  // The mouse buttons held while the key goes down.
  for (auto b : {ssLeft, ssRight, ssMiddle})
    if (cur.Contains(b)) s.Include(b);
  return s;
}
