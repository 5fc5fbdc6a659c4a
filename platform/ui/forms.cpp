// Forms, focus, modal loops, the system menu, the screen and the platform message box.
#include "platform/ui/forms.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/base/scopeguard.h"
#include "platform/rtl/layout.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/system.h"
#include "platform/ui/controlprops.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/gauges.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/uiinternal.h"
#include "resources/resources.h"

// Names for the six form border styles, used when a layout's BorderStyle value is read or written;
// bsSizeable is the published default.
const TEnumName<TFormBorderStyle> kFormBorderStyleNames[6] = {
    {bsNone, "bsNone"},     {bsSingle, "bsSingle"},         {bsSizeable, "bsSizeable"},
    {bsDialog, "bsDialog"}, {bsToolWindow, "bsToolWindow"}, {bsSizeToolWin, "bsSizeToolWin"}};

namespace {
// Names for the BorderIcons set; a layout lists any subset of these four.
const TEnumName<TBorderIcon> kBorderIconNames[] = {
    {biSystemMenu, "biSystemMenu"}, {biMinimize, "biMinimize"}, {biMaximize, "biMaximize"}, {biHelp, "biHelp"}};
// Position names. Of these, only poScreenCenter and poDesktopCenter change the form's bounds, in
// PlaceOnShow.
const TEnumName<TPosition> kPositionNames[] = {{poDesigned, "poDesigned"},
                                               {poDefault, "poDefault"},
                                               {poDefaultPosOnly, "poDefaultPosOnly"},
                                               {poDefaultSizeOnly, "poDefaultSizeOnly"},
                                               {poScreenCenter, "poScreenCenter"},
                                               {poDesktopCenter, "poDesktopCenter"}};
const TEnumName<TWindowState> kWindowStateNames[] = {
    {wsNormal, "wsNormal"}, {wsMinimized, "wsMinimized"}, {wsMaximized, "wsMaximized"}};
// Thrown by SetActiveControl for a control that cannot take focus, and by SetFocus for a form that
// is hidden or disabled.
constexpr const char* kCannotFocus = "Cannot focus a disabled or invisible window";
}  // namespace

// ---------------------------------------------------------------------------
// TForm
// ---------------------------------------------------------------------------

void TForm::Publish(TClassBuilder<TForm>& c) {
  PublishControlProperties(c, {"Align"});
  c.Set<TBorderIcon>("BorderIcons", &TForm::BorderIcons, &TForm::SetBorderIcons, kBorderIconNames);
  c.Enum<TFormBorderStyle>("BorderStyle", &TForm::BorderStyle, &TForm::SetBorderStyle, kFormBorderStyleNames)
      .Default("bsSizeable");
  PublishControlProperties(c, {"Caption"});
  c.Integer("ClientWidth", &TForm::ClientWidth, &TForm::SetClientWidth);
  c.Integer("ClientHeight", &TForm::ClientHeight, &TForm::SetClientHeight);
  PublishControlProperties(c, {"Color", "Ctl3D", "Enabled", "ParentFont", "Font"});
  c.Boolean("KeyPreview", &TForm::KeyPreview, &TForm::SetKeyPreview).Default(false);
  c.Enum<TPosition>("Position", &TForm::Position, &TForm::SetPosition, kPositionNames).Default("poDesigned");
  c.Integer("PixelsPerInch", &TForm::PixelsPerInch, &TForm::SetPixelsPerInch);
  c.Boolean("Scaled", &TForm::Scaled, &TForm::SetScaled).Default(true);
  c.Enum<TWindowState>("WindowState", &TForm::WindowState, &TForm::SetWindowState, kWindowStateNames)
      .Default("wsNormal");
  // While the layout loads, Visible only records fsVisible and does not show the form.
  // AfterConstruction shows it once OnCreate has run.
  c.Boolean(
       "Visible", [](const TForm& f) { return f.Visible(); },
       [](TForm& f, bool v) {
         if (f.ComponentState().Contains(csLoading)) {
           if (v) f.form_state_.Include(fsVisible);
           else f.form_state_.Exclude(fsVisible);
         } else {
           f.SetVisible(v);
         }
       })
      .Default(false);
  // ActiveControl accepts a control that cannot focus yet while csLoading is set, because its
  // siblings and parents may still be loading.
  c.Reference<TWinControl>("ActiveControl", &TForm::ActiveControl, &TForm::SetActiveControl);
  // Stored by the designer; nothing here reads them.
  c.Custom("OldCreateOrder", [](TForm&, const TLayoutValue& v) { (void)v.AsBoolean(); });
  // TextHeight is read so that a layout holding a value of the wrong type still fails, but the
  // value is dropped.
  c.Custom("TextHeight", [](TForm&, const TLayoutValue& v) { (void)v.AsInteger(); });
  c.Event("OnCreate", &TForm::OnCreate);
  c.Event("OnShow", &TForm::OnShow);
  c.Event("OnHide", &TForm::OnHide);
  c.Event("OnActivate", &TForm::OnActivate);
  c.Event("OnDeactivate", &TForm::OnDeactivate);
  c.Event("OnPaint", &TForm::OnPaint);
  c.Event("OnClose", &TForm::OnClose);
  c.Event("OnCloseQuery", &TForm::OnCloseQuery);
  PublishControlProperties(c, {"OnClick", "OnDblClick", "OnKeyDown", "OnKeyPress", "OnKeyUp", "OnMouseDown",
                               "OnMouseMove", "OnMouseUp"});
}

// Each form adds itself to Screen's list in creation order. ActivateAnother and ShowModal scan
// that list.
TForm::TForm(TComponent* AOwner) : TWinControl(AOwner), canvas_(new TControlCanvas(this)) {
  visible_ = false;
  color_ = clBtnFace;
  parent_color_ = false;
  parent_font_ = false;
  left_ = 0;
  top_ = 0;
  width_ = 320;
  height_ = 240;
  if (Screen) Screen->forms_.push_back(this);
}

// If ShowModal is running for this form, its local flag is set here so the loop stops touching the
// freed form.
TForm::~TForm() {
  if (modal_gone_) *modal_gone_ = true;
  uiinput::ControlGone(this);
  if (Screen) {
    auto& l = Screen->forms_;
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
    // An active form that is freed clears the screen's active form and active control before
    // handing the keyboard on.
    if (Screen->active_form_ == this) {
      Screen->active_form_ = nullptr;
      Screen->active_control_ = nullptr;
      active_ = false;
      // A shown form that goes away while active leaves the keyboard to
      // another, as one that is hidden does.
      if (visible_) ActivateAnother();
    }
  }
  // When the main form is freed, Application no longer points at it.
  if (Application && Application->main_form_ == this) Application->main_form_ = nullptr;
  // Children go before the window that shows them.
  while (ControlCount() > 0) delete Controls(ControlCount() - 1);
  uiback::FormDestroyed(this);
}

// The chain is built from the class up to TForm and then read root-first. For a TMyForm derived
// from TBaseForm, the TBASEFORM layout loads before TMYFORM, so the derived layout overrides the
// base one.
void TForm::Create() {
  // The layouts of the class and of its ancestors below TForm, ancestors
  // first; a class without any stays an empty form.
  std::vector<TClass> chain;
  for (TClass c = ClassType(); c && c != TForm::StaticClass(); c = c->Parent()) chain.push_back(c);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    std::string name = UpperCase((*it)->Name());
    if (!FindResource(name).empty()) ReadLayoutResource(this, name);
  }
}

// OnCreate runs before a form the layout marked Visible is shown. The flag is cleared first, so it
// is acted on only once.
void TForm::AfterConstruction() {
  if (OnCreate) OnCreate(this);
  if (form_state_.Contains(fsVisible)) {
    form_state_.Exclude(fsVisible);
    Show();
  }
}

TCanvas* TForm::Canvas() const { return canvas_.get(); }

// A change of frame recreates the handle so the new styles apply. CreateHandle keeps the client
// size.
void TForm::SetBorderStyle(TFormBorderStyle Value) {
  if (Value == border_style_) return;
  border_style_ = Value;
  if (HandleAllocated()) CreateHandle();
}

void TForm::SetBorderIcons(TBorderIcons Value) {
  if (Value == border_icons_) return;
  border_icons_ = Value;
  if (HandleAllocated()) CreateHandle();
}

// Style is replaced rather than or-ed, so the base class bits are dropped. Minimize and maximize
// boxes are added only for bsSingle and bsSizeable. For example, bsDialog with {biSystemMenu,
// biMinimize} gets WS_SYSMENU but no minimize box.
void TForm::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Style = WS_CLIPCHILDREN;
  Params.ExStyle = 0;
  switch (border_style_) {
    case bsNone: Params.Style |= WS_POPUP; break;
    case bsSingle:
    case bsToolWindow: Params.Style |= WS_CAPTION | WS_BORDER; break;
    case bsSizeable:
    case bsSizeToolWin: Params.Style |= WS_CAPTION | WS_THICKFRAME; break;
    case bsDialog:
      Params.Style |= WS_POPUP | WS_CAPTION | DS_MODALFRAME;
      Params.ExStyle |= WS_EX_DLGMODALFRAME;
      break;
  }
  if (border_style_ != bsNone && border_icons_.Contains(biSystemMenu)) {
    Params.Style |= WS_SYSMENU;
    if (border_style_ != bsDialog && border_style_ != bsToolWindow && border_style_ != bsSizeToolWin) {
      if (border_icons_.Contains(biMinimize)) Params.Style |= WS_MINIMIZEBOX;
      if (border_icons_.Contains(biMaximize)) Params.Style |= WS_MAXIMIZEBOX;
    }
  }
}

// The client rect must be taken before the styles change, because FrameInsets reads the current
// style. From bsSizeable to bsDialog with a 300x200 client, the new insets are 3, 22, 3, 3, so the
// outer size becomes 306x225.
void TForm::CreateHandle() {
  // Keep the client size through a change of frame.
  bool had = HandleAllocated();
  TRect before = ClientRect();
  TCreateParams p;
  CreateParams(p);
  SetWindowStyle(p.Style);
  SetWindowExStyle(p.ExStyle);
  handle_allocated_ = true;
  BuildSystemMenu();
  Perform(WM_NCCREATE, 0, 0);
  Perform(WM_CREATE, 0, 0);
  // During loading the layout sets the size itself, so no resize is done here.
  if (had && !ComponentState().Contains(csLoading)) {
    TRect ins = FrameInsets();
    SetBounds(left_, top_, before.Right + ins.Left + ins.Right, before.Bottom + ins.Top + ins.Bottom);
  }
  uiback::FormGeometryChanged(this);
}

// Before a handle exists, the insets come from CreateParams, so sizes set while loading already
// use the right frame. A thick frame wins over a dialog frame, which wins over a plain border.
TRect TForm::FrameInsets() const {
  uint32_t st;
  uint32_t ex;
  if (handle_allocated_) {
    st = WindowStyle();
    ex = WindowExStyle();
  } else {
    TCreateParams p;
    const_cast<TForm*>(this)->CreateParams(p);
    st = p.Style;
    ex = p.ExStyle;
  }
  int b = 0;
  if (st & WS_THICKFRAME) b = 4;
  else if ((st & WS_DLGFRAME) || (ex & WS_EX_DLGMODALFRAME)) b = 3;
  else if (st & WS_BORDER) b = 1;
  // Only the full caption bits add 19 pixels to the top inset. For bsSizeable the result is
  // Rect(4, 23, 4, 4).
  int cap = (st & WS_CAPTION) == WS_CAPTION ? 19 : 0;
  return Rect(b, b + cap, b, b);
}

// The client size is clamped at zero. For example, a bsSizeable form 6 pixels wide has 6 - 8
// clamped to a client width of 0.
TRect TForm::ClientRect() const {
  TRect ins = FrameInsets();
  return Rect(0, 0, std::max(0, width_ - ins.Left - ins.Right), std::max(0, height_ - ins.Top - ins.Bottom));
}

TPoint TForm::ClientOrigin() const {
  TRect ins = FrameInsets();
  return {left_ + ins.Left, top_ + ins.Top};
}

// The backend is told only when the bounds actually change.
void TForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  bool moved = ALeft != left_ || ATop != top_ || AWidth != width_ || AHeight != height_;
  TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (moved) uiback::FormGeometryChanged(this);
}

// For a form, Showing depends only on its own visible_ flag.
bool TForm::Showing() const { return visible_; }

bool TForm::CanFocus() const { return visible_ && Enabled(); }

void TForm::SetText(const std::string& Value) {
  TWinControl::SetText(Value);
}

// Nothing is marked for painting when the form is hidden and has no backend window.
void TForm::Invalidate() {
  if (visible_ || uiback::HasWindow(this)) uiback::InvalidateForm(this, ClientRect());
}

void TForm::Update() { uiback::UpdateForm(this); }

void TForm::Repaint() { uiback::UpdateForm(this); }

void TForm::SetPaintWithFlush(bool Value) {
  if (Value == paint_with_flush_) return;
  paint_with_flush_ = Value;
  // What is marked already is painted the new way.
  if (uiback::HasWindow(this)) Invalidate();
}

// The form is made visible first, then raised above other forms.
void TForm::Show() {
  SetVisible(true);
  BringToFront();
}

void TForm::Hide() { SetVisible(false); }

// Centring uses the outer size. On a 1024x768 screen, a 320x240 form is placed at 352, 264. Any
// other position keeps the current bounds.
void TForm::PlaceOnShow() {
  if (position_ == poScreenCenter || position_ == poDesktopCenter) {
    int l = (Screen->Width() - width_) / 2;
    int t = (Screen->Height() - height_) / 2;
    SetBounds(l, t, width_, height_);
  }
}

// The handle is made before placement so that the insets come from the real styles. fsShowing is
// set only while OnShow runs, and the scope guard clears it even if OnShow throws.
void TForm::SetVisibleState(bool Value) {
  if (Value) {
    HandleNeeded();
    PlaceOnShow();
    form_state_.Include(fsShowing);
    {
      base::ScopeExit shown([this] { form_state_.Exclude(fsShowing); });
      DoShow();
    }
    // When OnShow called Hide, the nested hide has already run, so the window is neither shown nor
    // activated.
    if (!visible_) return;  // OnShow hid it again
    uiback::InvalidateForm(this, ClientRect());
    uiback::ShowFormWindow(this);
    // A form its OnShow made active (it focused a control) had no window to
    // give the keyboard to then: it asks the window system for it now.
    if (active_) uiback::ActivateFormWindow(this);
    else if (WindowEnabled()) SetActive(true);
  } else {
    // OnHide runs before the window is hidden. An active form then gives up the keyboard and
    // passes it to another form.
    DoHide();
    uiback::HideFormWindow(this);
    uiinput::FormDisabled(this);
    if (active_) {
      SetActive(false);
      ActivateAnother();
    }
  }
}

// Screen's list is scanned from its end, so the latest-listed form that is shown and enabled,
// other than this one, is activated. If there is none, no form is active.
void TForm::ActivateAnother() {
  // The most recent other shown, enabled form takes over.
  for (auto it = Screen->forms_.rbegin(); it != Screen->forms_.rend(); ++it) {
    TForm* f = *it;
    if (f != this && f->visible_ && f->WindowEnabled()) {
      f->SetActive(true);
      return;
    }
  }
}

// Activating a form that is already active only re-asserts the screen's pointer to it. Otherwise
// the previous active form is deactivated first, so at most one form is active.
void TForm::SetActive(bool Value) {
  if (Value == active_) {
    if (Value) Screen->active_form_ = this;
    return;
  }
  if (Value) {
    if (Screen->active_form_ && Screen->active_form_ != this) Screen->active_form_->SetActive(false);
    active_ = true;
    Screen->active_form_ = this;
    Screen->active_control_ = focused_control_;
    uiback::ActivateFormWindow(this);
    Activate();
    // OnActivate may have deactivated the form again; in that case focus is not touched.
    if (!active_) return;
    TWinControl* kept = focused_control_;
    // Focus goes to the remembered ActiveControl if it can focus. Otherwise, when nothing holds
    // focus, it goes to the first control in tab order, which also becomes ActiveControl.
    if (active_control_ && active_control_->CanFocus()) {
      SetFocusedControl(active_control_);
    } else if (!focused_control_) {
      TWinControl* first = FindNextControl(nullptr, true, true, false);
      if (first) {
        active_control_ = first;
        SetFocusedControl(first);
      }
    }
    // The control that kept the form's focus while the form was inactive
    // has the keyboard again (no enter: the form's focus did not move).
    if (kept && kept == focused_control_ && active_) kept->Perform(WM_SETFOCUS, 0, 0);
  } else {
    // On deactivation, the screen is cleared only if it still names this form; another form may
    // already have taken over.
    active_ = false;
    if (Screen->active_form_ == this) {
      Screen->active_form_ = nullptr;
      Screen->active_control_ = nullptr;
    }
    // Its focused control keeps the form's focus but loses the keyboard.
    if (focused_control_) focused_control_->Perform(WM_KILLFOCUS, 0, 0);
    Deactivate();
  }
}

void TForm::Activate() {
  if (OnActivate) OnActivate(this);
}
void TForm::Deactivate() {
  if (OnDeactivate) OnDeactivate(this);
}

void TForm::DoShow() {
  if (OnShow) OnShow(this);
}
void TForm::DoHide() {
  if (OnHide) OnHide(this);
}
void TForm::DoClose(TCloseAction& Action) {
  if (OnClose) OnClose(this, Action);
}

// Closing is allowed unless OnCloseQuery sets the flag to false.
bool TForm::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

// A modal form only sets mrCancel here. Its loop in ShowModal then runs OnCloseQuery and OnClose.
void TForm::Close() {
  if (form_state_.Contains(fsModal)) {
    modal_result_ = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  // Closing the main form ends the application whatever action OnClose chose, unless that action
  // was caNone. On other forms, caFree and any other value release the form.
  if (Application && Application->MainForm() == this) Application->Terminate();
  else if (action == caHide || action == caMinimize) Hide();
  else Release();
}

// Throws for a form that is visible, disabled or already modal. Every other form that is shown and
// enabled is disabled for the duration of the loop.
int TForm::ShowModal() {
  if (visible_ || !Enabled() || form_state_.Contains(fsModal))
    throw EInvalidOperation("Cannot make a visible window modal");
  ReleaseCapture();
  form_state_.Include(fsModal);
  TForm* previous = Screen->active_form_;
  std::vector<TForm*> disabled;
  // The loop runs over a copy of the form list, because a form's handlers may add or remove forms.
  for (TForm* f : std::vector<TForm*>(Screen->forms_))
    if (f != this && f->visible_ && f->WindowEnabled()) disabled.push_back(f);
  // The form may be freed by a handler while its loop runs.
  bool gone = false;
  modal_gone_ = &gone;
  // restore re-enables only the disabled forms that still exist. It touches members only when the
  // form was not freed, and it re-activates the previously active form if that form is still
  // alive, shown and enabled.
  auto restore = [&] {
    for (TForm* f : disabled)
      if (std::find(Screen->forms_.begin(), Screen->forms_.end(), f) != Screen->forms_.end()) EnableWindow(f, true);
    if (!gone) {
      form_state_.Exclude(fsModal);
      modal_gone_ = nullptr;
    }
    if (previous && std::find(Screen->forms_.begin(), Screen->forms_.end(), previous) != Screen->forms_.end() &&
        previous->visible_ && previous->WindowEnabled())
      previous->SetActive(true);
  };
  try {
    for (TForm* f : disabled) EnableWindow(f, false);
    Show();
    modal_result_ = mrNone;
    // Messages are handled one at a time. The loop ends when the form is freed, when the
    // application terminates (result mrCancel), or when a close is accepted. With caFree, Release
    // only posts CM_RELEASE, so the form outlives the loop.
    do {
      Application->HandleMessage();
      if (gone) break;
      if (Application->Terminated()) {
        modal_result_ = mrCancel;
      } else if (modal_result_ != mrNone) {
        // The close may be refused (OnCloseQuery) or undone (OnClose caNone).
        TCloseAction action = caHide;
        if (!CloseQuery()) action = caNone;
        else DoClose(action);
        if (action == caNone) modal_result_ = mrNone;
        else if (action == caFree) Release();
      }
    } while (modal_result_ == mrNone);
    // A form freed by a handler is reported as cancelled, and no member of it is used again.
    if (gone) {
      restore();
      return mrCancel;
    }
    Hide();
  } catch (...) {
    // A failing Hide is swallowed so that the original exception is the one rethrown.
    if (!gone && visible_) {
      try {
        Hide();
      } catch (...) {
      }
    }
    restore();
    throw;
  }
  restore();
  return modal_result_;
}

// The form is freed later, when the message loop handles CM_RELEASE, not inside the handler that
// asked for it.
void TForm::Release() { PostMessage(this, CM_RELEASE, 0, 0); }

void TForm::ScaleBy(int M, int D) { ChangeScale(M, D); }

// Alignment is held off so that controls realign once, after every size has changed. With M=120
// and D=96, a 320-pixel client width becomes 400.
void TForm::ChangeScale(int M, int D) {
  if (M == D) return;
  DisableAlign();
  for (int i = 0; i < ControlCount(); ++i) Controls(i)->ChangeScale(M, D);
  Font()->SetHeight(MulDiv(Font()->Height(), M, D));
  SetClientWidth(MulDiv(ClientWidth(), M, D));
  SetClientHeight(MulDiv(ClientHeight(), M, D));
  EnableAlign();
}

// A non-null control must be on this form, must not be the form itself, and must be able to focus
// unless the form is loading. Real focus moves only while the form is active and not loading.
void TForm::SetActiveControl(TWinControl* Control) {
  bool loading = ComponentState().Contains(csLoading);
  if (Control && !(Control != this && GetParentForm(Control) == this && (loading || Control->CanFocus())))
    throw EInvalidOperation(kCannotFocus);
  active_control_ = Control;
  if (!loading && active_) SetFocusedControl(Control);
}

// On an inactive form, SetFocus activates it, and SetActive then focuses the control just stored.
void TForm::FocusControl(TWinControl* Control) {
  bool was = active_;
  SetActiveControl(Control);
  if (!was) SetFocus();
}

// Already-active forms are left alone. A hidden or disabled form throws.
void TForm::SetFocus() {
  if (active_) return;
  if (!(visible_ && Enabled() && WindowEnabled())) throw EInvalidOperation(kCannotFocus);
  SetActive(true);
}

// Passing the form itself means no control. Returns false when a CM_EXIT or CM_ENTER handler moved
// focus elsewhere; the rest of the sequence is then skipped.
bool TForm::SetFocusedControl(TWinControl* Control) {
  if (Control == this) Control = nullptr;
  if (Control == focused_control_) {
    if (active_) Screen->active_control_ = Control;
    return true;
  }
  TWinControl* old = focused_control_;
  focused_control_ = Control;
  if (Control) active_control_ = Control;
  if (active_) Screen->active_control_ = Control;
  // Leave the old control and those of its parents that do not hold the new one.
  for (TWinControl* w = old; w && w != this; w = w->Parent()) {
    if (Control && w->ContainsControl(Control)) break;
    w->Perform(CM_EXIT, 0, 0);
    if (focused_control_ != Control) return false;
  }
  if (old) old->Perform(WM_KILLFOCUS, 0, 0);
  std::vector<TWinControl*> enter;
  // Continuing that example, the enter list is built inner-first up to the parent that holds the
  // old control, then sent outermost-first: B, then the button.
  for (TWinControl* w = Control; w && w != this; w = w->Parent()) {
    if (old && w->ContainsControl(old)) break;
    enter.push_back(w);
  }
  for (auto it = enter.rbegin(); it != enter.rend(); ++it) {
    (*it)->Perform(CM_ENTER, 0, 0);
    if (focused_control_ != Control) return false;
  }
  if (Control) Control->Perform(WM_SETFOCUS, 0, 0);
  // Through Dispatch, CM_FOCUSCHANGED is broadcast to all child controls with the new control in
  // LParam.
  Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(Control));
  return true;
}

// A control being removed is dropped from focus silently, since it is going away. Otherwise focus
// is cleared through SetFocusedControl, which sends the exit messages.
void TForm::DefocusControl(TWinControl* Control, bool Removing) {
  if (!Control) return;
  if (active_control_ && Control->ContainsControl(active_control_)) active_control_ = nullptr;
  if (focused_control_ && Control->ContainsControl(focused_control_)) {
    if (Removing) {
      focused_control_ = nullptr;
      if (active_) Screen->active_control_ = nullptr;
    } else {
      SetFocusedControl(nullptr);
    }
  }
}

void TForm::KeyDown(Word& Key, TShiftState Shift) { TWinControl::KeyDown(Key, Shift); }
void TForm::KeyPress(char& Key) { TWinControl::KeyPress(Key); }
void TForm::KeyUp(Word& Key, TShiftState Shift) { TWinControl::KeyUp(Key, Shift); }

void TForm::Paint() {
  if (OnPaint) OnPaint(this);
}

// The canvas borrows the DC only while Paint runs; the scope hands it back afterwards.
void TForm::PaintWindow(HDC DC) {
  TCanvasHandleScope lend(canvas_.get(), DC);
  Paint();
}

void TForm::Loaded() {
  TWinControl::Loaded();
  // A form designed at 96 pixels per inch and loaded on a 120 screen is scaled by 120/96. The
  // stored value is then updated so that the scaling is not repeated. A stored value of zero is
  // skipped.
  if (scaled_ && Screen && pixels_per_inch_ != Screen->PixelsPerInch() && pixels_per_inch_ > 0) {
    ChangeScale(Screen->PixelsPerInch(), pixels_per_inch_);
    pixels_per_inch_ = Screen->PixelsPerInch();
  }
}

void TForm::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case CM_VISIBLECHANGED:
      SetVisibleState(Message.WParam != 0);
      return;
    case CM_DIALOGKEY: {
      TShiftState s = uiinput::CurrentShift();
      // Tab without Alt or Ctrl walks the whole form, backwards with Shift. Arrow keys move only
      // among the active control's siblings, and they never reach the base handler.
      if (!s.Contains(ssAlt)) {
        if (Message.WParam == VK_TAB && !s.Contains(ssCtrl)) {
          SelectNext(active_control_, !s.Contains(ssShift), true);
          Message.Result = 1;
          return;
        }
        if (Message.WParam == VK_LEFT || Message.WParam == VK_RIGHT || Message.WParam == VK_UP ||
            Message.WParam == VK_DOWN) {
          if (active_control_ && active_control_->Parent()) {
            active_control_->Parent()->SelectNext(active_control_,
                                                  Message.WParam == VK_RIGHT || Message.WParam == VK_DOWN, false);
            Message.Result = 1;
          }
          return;
        }
      }
      TWinControl::Dispatch(Message);
      return;
    }
    case CM_FOCUSCHANGED:
      Broadcast(Message);
      Message.Result = 0;
      return;
    case CM_TEXTCHANGED:
      uiback::FormTitleChanged(this);
      return;
    case WM_CLOSE:
      Close();
      return;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are masked off. Commands other than close are
      // ignored here.
      if ((Message.WParam & 0xFFF0) == SC_CLOSE) Close();
      return;
    case CM_ENABLEDCHANGED:
      EnableWindowState(Enabled());
      return;
    default:
      TWinControl::Dispatch(Message);
  }
}

// The menu is rebuilt on every handle creation and stays empty without WS_SYSMENU. A bsSizeable
// form with all icons gets Restore, Move, Size, Minimize, Maximize, a separator ({0, ""}) and
// Close.
void TForm::BuildSystemMenu() {
  system_menu_ = std::make_unique<TMenuData>();
  auto& items = system_menu_->Items;
  uint32_t st = WindowStyle();
  if (!(st & WS_SYSMENU)) return;
  bool sizeable = st & WS_THICKFRAME;
  if (sizeable || (st & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))) items.push_back({SC_RESTORE, "&Restore"});
  items.push_back({SC_MOVE, "&Move"});
  if (sizeable) items.push_back({SC_SIZE, "&Size"});
  if (st & WS_MINIMIZEBOX) items.push_back({SC_MINIMIZE, "Mi&nimize"});
  if (st & WS_MAXIMIZEBOX) items.push_back({SC_MAXIMIZE, "Ma&ximize"});
  items.push_back({0, ""});
  items.push_back({SC_CLOSE, "&Close\tAlt+F4"});
}

// ---------------------------------------------------------------------------
// TScreen
// ---------------------------------------------------------------------------

TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner) {}
TScreen::~TScreen() = default;
int TScreen::Width() const { return uiback::ScreenWidth(); }
int TScreen::Height() const { return uiback::ScreenHeight(); }
int TScreen::PixelsPerInch() const { return uiback::ScreenPixelsPerInch(); }
// A depth set through SetColorDepth overrides the backend's depth; zero or a negative value
// restores the backend's.
int TScreen::ColorDepth() const { return color_depth_ > 0 ? color_depth_ : uiback::ScreenDepth(); }
void TScreen::SetColorDepth(int BitsPerPixel) { color_depth_ = BitsPerPixel; }
// The backend is called only when the cursor actually changes.
void TScreen::SetCursor(TCursor Value) {
  if (Value == cursor_) return;
  cursor_ = Value;
  uiback::ApplyCursor(Value);
}

// The class library's objects exist before any module of the program starts.
TApplication* Application = nullptr;
TScreen* Screen = nullptr;
namespace {
// Screen is created before Application, because a TForm constructor adds itself to Screen's list.
struct GlobalObjects {
  GlobalObjects() {
    Screen = new TScreen(nullptr);
    Application = new TApplication(nullptr);
    // The fatal run-time error is reported in a box titled "Error", from the
    // start of the program on; without a display that anyone could see
    // (the headless platform), the line goes to standard error instead.
    SetRunErrorReporter([](const std::string& Text) {
      if (!HasDisplay()) {
        std::fprintf(stderr, "%s\n", Text.c_str());
        return;
      }
      ::MessageBox(nullptr, Text, "Error", MB_OK | MB_ICONERROR);
    });
    // The standard classes, so that layouts can name them.
    for (TClass c : {TForm::StaticClass(), TLabel::StaticClass(), TButton::StaticClass(), TEdit::StaticClass(),
                     TComboBox::StaticClass(), TPanel::StaticClass(), TBevel::StaticClass(), TImage::StaticClass(),
                     TTimer::StaticClass(), TGauge::StaticClass()})
      RegisterClass(c);
  }
};
// With GCC's init_priority, these objects are built before objects of default priority, so other
// modules' static initialisers can already use Screen and Application.
__attribute__((init_priority(200))) GlobalObjects g_objects;
}  // namespace

// ---------------------------------------------------------------------------
// The platform message box
// ---------------------------------------------------------------------------

namespace {
// An empty handler means MessageBox builds its own dialog.
TMessageBoxHandler g_box_handler;
}

// The previous handler is returned so that a caller can put it back afterwards.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler Handler) {
  TMessageBoxHandler old = std::move(g_box_handler);
  g_box_handler = std::move(Handler);
  return old;
}

// An installed handler takes every call. The window argument is not used.
int MessageBox(HWND, const std::string& Text, const std::string& Caption, unsigned Flags) {
  if (g_box_handler) return g_box_handler(Text, Caption, Flags);
  // A plain dialog: the text, and OK (or Yes and No, or OK and Cancel).
  TForm* box = new TForm(Application);
  // The box is freed after ShowModal returns or throws. Its label and buttons go with it, since
  // the TForm destructor deletes its child controls.
  base::ScopeExit freeBox([box] { delete box; });
  box->SetBorderStyle(bsDialog);
  box->SetBorderIcons({biSystemMenu});
  box->SetPosition(poScreenCenter);
  box->SetCaption(Caption);
  auto* label = new TLabel(box);
  label->SetParent(box);
  label->SetShowAccelChar(false);
  label->SetLeft(16);
  label->SetTop(16);
  label->SetCaption(Text);
  struct Btn {
    const char* Caption;
    int Id;
  };
  std::vector<Btn> buttons;
  // Only the low four bits select the buttons; any other value gives OK alone.
  switch (Flags & 0xF) {
    case MB_OKCANCEL: buttons = {{"OK", IDOK}, {"Cancel", IDCANCEL}}; break;
    case MB_YESNO: buttons = {{"&Yes", IDYES}, {"&No", IDNO}}; break;
    default: buttons = {{"OK", IDOK}}; break;
  }
  int bw = 75, gap = 8;
  // For MB_YESNO with a 200-pixel label, the buttons total 158 pixels, the client width is
  // max(232, 190) = 232, and the first button starts at x = 37.
  int total = static_cast<int>(buttons.size()) * bw + (static_cast<int>(buttons.size()) - 1) * gap;
  int cw = std::max(label->Width() + 32, total + 32);
  // The height adds 69 pixels to the label: 16 above it, 16 below it, a 25-pixel button row and a
  // 12-pixel bottom margin.
  int ch = label->Height() + 16 + 16 + 25 + 12;
  box->SetClientWidth(cw);
  box->SetClientHeight(ch);
  int x = (cw - total) / 2;
  for (size_t i = 0; i < buttons.size(); ++i) {
    auto* b = new TButton(box);
    b->SetParent(box);
    b->SetCaption(buttons[i].Caption);
    b->SetBounds(x, ch - 25 - 12, bw, 25);
    b->SetModalResult(buttons[i].Id);
    // The first button is the default. A lone OK, Cancel and No act as the cancel button, so
    // Escape returns their modal result.
    b->SetDefault(i == 0);
    b->SetCancel(buttons.size() == 1 || buttons[i].Id == IDCANCEL || buttons[i].Id == IDNO);
    b->SetTabStop(true);
    x += bw + gap;
  }
  // Returns the modal result of the clicked button. A box closed in any other way returns
  // mrCancel, which Close sets.
  return box->ShowModal();
}
