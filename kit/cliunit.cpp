/*
 * Implements the suite's base forms and their button list. TMForm::Create reads the layout, and
 * Loaded maps every published colour and the title-bar gradients through the theme; then Create
 * makes the button list. The first show fills that list with every button and its enabled flag.
 * WM_ENABLE then uses the list to switch the buttons off and later back to their saved state, and
 * Notification empties the entries of freed buttons. TPaintedForm adds the dotted background and
 * TMessageForm a right press that clicks default buttons. TTitleForm stands its title bar in for
 * the system caption, lets the client area drag the window and sends a plain F2 to F2Hook.
 */
#include "kit/cliunit.h"

#include <cstring>

#include "kit/calc.h"
#include "kit/ggglobals.h"
#include "kit/title.h"

namespace {
// Runs once during static initialization, so the four form classes are registered before any
// layout that names them is read.
const bool registered = [] {
  RegisterClass(TMForm::StaticClass());
  RegisterClass(TPaintedForm::StaticClass());
  RegisterClass(TMessageForm::StaticClass());
  RegisterClass(TTitleForm::StaticClass());
  return true;
}();
}  // namespace

// ---------------------------------------------------------------------------
// TButtonList
// ---------------------------------------------------------------------------

TButtonList::~TButtonList() { delete[] items_; }

void TButtonList::Add(TButton* Button, bool Enabled) {
  // A full list silently drops further buttons, so count_ never wraps around its 16-bit range.
  if (count_ == UINT16_MAX) return;
  if (count_ == capacity_) {
    // Growth is 16 entries at a time, capped at 65535: for example, 0 becomes 16, then 32, and a
    // capacity of 65520 grows to 65535 rather than 65536.
    const int grown = std::min<int>(capacity_ + 16, UINT16_MAX);
    Entry* block = new Entry[grown];
    // Entries are a plain pointer and a flag, so a byte copy carries them over; the old block is
    // freed only after the copy.
    if (count_) std::memcpy(block, items_, sizeof(Entry) * count_);
    delete[] items_;
    items_ = block;
    capacity_ = static_cast<uint16_t>(grown);
  }
  items_[count_++] = Entry{Button, Enabled};
}

TButton* TButtonList::GetButton(int Index) const {
  return Index >= 0 && Index < count_ ? items_[Index].Button : nullptr;
}

bool TButtonList::GetEnabled(int Index) const { return Index >= 0 && Index < count_ && items_[Index].Enabled; }

void TButtonList::SetEnabled(int Index, bool Enabled) {
  if (Index >= 0 && Index < count_) items_[Index].Enabled = Enabled;
}

// Empties every entry that holds this address but keeps the entry, so the indexes of later buttons
// do not shift; GetButton then returns nullptr there.
void TButtonList::Forget(const TComponent* Button) {
  for (int i = 0; i < count_; ++i)
    if (static_cast<const TComponent*>(items_[i].Button) == Button) items_[i].Button = nullptr;
}

// ---------------------------------------------------------------------------
// TMForm
// ---------------------------------------------------------------------------

TControl* StatusHideControl = nullptr;
TControl* StatusTextControl = nullptr;
TControl* StatusUpdateControl = nullptr;

// Each hook that is still nil is skipped.
void ResetStatusHooks() {
  if (StatusHideControl) StatusHideControl->SetVisible(false);
  if (StatusTextControl) StatusTextControl->SetText("");
  if (StatusUpdateControl) StatusUpdateControl->Update();
}

TMForm::TMForm(TComponent* AOwner) : TForm(AOwner) {}

TMForm::~TMForm() = default;

void TMForm::Create() {
  ReadFormLayout();
  buttons_ = std::make_unique<TButtonList>();
  // The button list exists only after Create, so a form built with the constructor alone never
  // collects buttons in DoShow, and Notification and EnableChanged check for a missing list.
  first_show_ = true;
}

namespace {

// The "Color" a component publishes, as a number (nullopt when it has none).
std::optional<TColor> PublishedColor(TComponent* c, const TPropInfo*& prop) {
  prop = c->ClassType()->FindProperty("Color");
  // A colour is rewritten only if it can be both read and written back.
  if (!prop || prop->Kind != TPropKind::Value || !prop->Get || !prop->Set) return std::nullopt;
  std::optional<TLayoutValue> v = prop->Get(c);
  if (!v) return std::nullopt;
  if (v->Kind == TLayoutKind::Integer) return static_cast<TColor>(v->Integer);
  TColor colour;
  // A colour published as an identifier is accepted only when IdentToColor knows it.
  if (v->Kind == TLayoutKind::Ident && IdentToColor(v->Text, colour)) return colour;
  return std::nullopt;
}

}  // namespace

void TMForm::Loaded() {
  TForm::Loaded();
  SetColor(MapThemeColour(Color()));
  // Every owned component with a published Color is remapped, and so are the start and end colours
  // of each title bar.
  for (int i = 0; i < ComponentCount(); ++i) {
    TComponent* c = Components(i);
    const TPropInfo* prop = nullptr;
    if (std::optional<TColor> colour = PublishedColor(c, prop))
      prop->Set(c, TLayoutValue::Int(MapThemeColour(*colour)));
    if (auto* bar = dynamic_cast<TTitleBar*>(c)) {
      bar->SetStartColor(MapThemeColour(bar->StartColor()));
      bar->SetEndColor(MapThemeColour(bar->EndColor()));
    }
  }
}

void TMForm::DoShow() {
  TForm::DoShow();
  ResetStatusHooks();
  // Buttons are collected on the first show only, each with the enabled state it has then; buttons
  // created later are not tracked.
  if (first_show_) {
    for (int i = 0; i < ComponentCount(); ++i)
      if (auto* b = dynamic_cast<TButton*>(Components(i))) buttons_->Add(b, b->Enabled());
    first_show_ = false;
  }
}

void TMForm::Notification(TComponent* AComponent, TOperation Operation) {
  TForm::Notification(AComponent, Operation);
  // A button freed while it is remembered must not be touched afterwards.
  // The notice may come from the base destructor, so only addresses are compared.
  if (Operation == opRemove) {
    if (AComponent == static_cast<TComponent*>(focused_button_)) focused_button_ = nullptr;
    if (buttons_) buttons_->Forget(AComponent);
  }
}

void TMForm::EnableChanged(TMessage& Message) {
  const bool enabling = Message.WParam != 0;
  // Focus is forgotten on each disable, so only a button focused at the latest disable is
  // refocused.
  if (!enabling) focused_button_ = nullptr;
  if (!buttons_ || buttons_->Count() == 0) return;
  for (int i = 0; i < buttons_->Count(); ++i) {
    TButton* b = buttons_->GetButton(i);
    if (!b) continue;
    // On enabling, each button gets back the flag saved at the disable. On disabling, its current
    // state is saved first, and only then is it switched off, so the saved flag is not always
    // false.
    if (enabling) {
      b->SetEnabled(buttons_->GetEnabled(i));
    } else {
      buttons_->SetEnabled(i, b->Enabled());
      if (b->Focused()) focused_button_ = b;
      b->SetEnabled(false);
    }
  }
  // Focus goes back only if the remembered button was not freed meanwhile and can take focus now.
  if (enabling && focused_button_ && focused_button_->Visible() && focused_button_->CanFocus())
    focused_button_->SetFocus();
}

void TMForm::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case WM_ENABLE:
      // The inherited handling runs first, so the form's own enabled state has changed before the
      // buttons follow it.
      TForm::Dispatch(Message);
      EnableChanged(Message);
      return;
    case WM_SETCURSOR:
      // The high word of LParam carries the mouse message. A right press while a message box is
      // active sends it Enter and marks the message handled; any other case gets the inherited
      // handling.
      if (static_cast<unsigned>(HiWord16(Message.LParam) & 0xFFFF) == WM_RBUTTONDOWN && Screen &&
          dynamic_cast<TMessageForm*>(Screen->ActiveForm())) {
        PostMessage(Screen->ActiveForm()->Handle(), WM_KEYDOWN, VK_RETURN, 0);
        Message.Result = 1;
        return;
      }
      TForm::Dispatch(Message);
      return;
    case WM_NCCREATE:
      TForm::Dispatch(Message);
      // The system menu exists only for bordered forms with biSystemMenu; each listed command
      // keeps its id and gets a new text.
      if (BorderStyle() != bsNone && BorderIcons().Contains(biSystemMenu)) {
        HMENU menu = GetSystemMenu(Handle(), false);
        const struct {
          unsigned Command;
          const char* Text;
        } items[] = {{SC_RESTORE, "&Restaureaza"}, {SC_MOVE, "&Muta"},
                     {SC_SIZE, "&Dimensioneaza"},  {SC_MINIMIZE, "Mi&nimizeaza"},
                     {SC_MAXIMIZE, "Ma&ximizeaza"}, {SC_CLOSE, "&Inchide    ALT+F4"}};
        for (const auto& item : items) ModifyMenu(menu, item.Command, MF_BYCOMMAND | MF_STRING, item.Command, item.Text);
      }
      return;
    default:
      TForm::Dispatch(Message);
  }
}

// ---------------------------------------------------------------------------
// TPaintedForm and TMessageForm
// ---------------------------------------------------------------------------

void TPaintedForm::Paint() {
  // The tile is 8 by 8 pixels in the form colour, with DotPattern copied onto it; pixel (1,1) of
  // the pattern gives the colour that the brush colour replaces. Without painted_ or a pattern,
  // only the inherited Paint runs.
  if (painted_ && DotPattern) {
    TBitmap tile;
    tile.SetSize(8, 8);
    tile.Canvas()->Brush()->SetColor(Color());
    tile.Canvas()->BrushCopy(Rect(0, 0, 8, 8), DotPattern, Rect(0, 0, 8, 8), DotPattern->Pixel(1, 1));
    Canvas()->Brush()->SetBitmap(&tile);
    Canvas()->FillRect(ClientRect());
    // The tile goes with this scope: the brush must not keep it.
    Canvas()->Brush()->SetBitmap(nullptr);
    Canvas()->Brush()->SetColor(Color());
  }
  TMForm::Paint();
}

void TPaintedForm::RightClickDefault(TObject*, TMouseButton Button, TShiftState, int, int) {
  if (Button != mbRight) return;
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* b = dynamic_cast<TButton*>(Components(i)); b && b->Default()) b->Click();
}

void TMessageForm::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TPaintedForm::MouseDown(Button, Shift, X, Y);
  // The inherited handling runs first; then a right press clicks the default buttons.
  RightClickDefault(this, Button, Shift, X, Y);
}

// ---------------------------------------------------------------------------
// TTitleForm
// ---------------------------------------------------------------------------

TF2Hook F2Hook = CalculatorF2;

void TTitleForm::Create() {
  TPaintedForm::Create();
  // KeyPreview lets KeyDown see F2 and Alt+F4 before the focused control does.
  SetKeyPreview(true);
}

void TTitleForm::Loaded() {
  TPaintedForm::Loaded();
  // Without a component "TitleBar1" of type TTitleBar, title_bar_ stays null and every title-bar
  // step below is skipped.
  title_bar_ = dynamic_cast<TTitleBar*>(FindComponent("TitleBar1"));
}

void TTitleForm::SetTitleCaption(const std::string& Text) {
  if (title_bar_) title_bar_->SetCaption(Text);
}

void TTitleForm::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case CM_TEXTCHANGED:
      // The caption goes only to the title bar; the inherited handling is not run.
      SetTitleCaption(Caption());
      return;
    case WM_ENABLE:
      TPaintedForm::Dispatch(Message);
      if (title_bar_) title_bar_->SetGrayed(Message.WParam == 0);
      return;
    case WM_GETMINMAXINFO:
      TPaintedForm::Dispatch(Message);
      if (title_bar_)
        reinterpret_cast<TMinMaxInfo*>(Message.LParam)->ptMinTrackSize.Y = Height() - ClientHeight() + 25;
      return;
    case WM_NCCREATE: {
      // The layout gives the client size; the caption bar that goes here
      // would otherwise add its height to the client area.
      const int W = ClientWidth(), H = ClientHeight();
      // The dialog frame bit is cleared before the inherited creation runs; that inherited path
      // also passes through TMForm's system-menu step.
      SetWindowLong(Handle(), GWL_STYLE, GetWindowLong(Handle(), GWL_STYLE) & ~WS_DLGFRAME);
      TPaintedForm::Dispatch(Message);
      SetClientWidth(W);
      SetClientHeight(H);
      return;
    }
    case WM_NCHITTEST: {
      TPaintedForm::Dispatch(Message);
      const TPoint origin = ClientOrigin();
      // Any point inside the client rectangle is reported as caption, so pressing there and
      // dragging moves the window.
      if (PtInRect(Bounds(origin.X, origin.Y, ClientWidth(), ClientHeight()), Message.Pos()))
        Message.Result = HTCAPTION;
      return;
    }
    default:
      TPaintedForm::Dispatch(Message);
  }
}

void TTitleForm::KeyDown(Word& Key, TShiftState Shift) {
  // Alt+F4 is cleared to 0 and then reaches the inherited handling as a null key.
  if (Key == VK_F4 && Shift.Contains(ssAlt)) Key = 0;
  // F2 with no modifier goes to F2Hook only and never to the inherited handling, even when no hook
  // is set.
  if (Key == VK_F2 && Shift.Empty()) {
    if (F2Hook) F2Hook(this, Key);
    return;
  }
  TPaintedForm::KeyDown(Key, Shift);
}
