/*
 * Implements an owner-drawn push button whose face, caption and glyph are painted from shared
 * bitmaps, and a panel that indexes such buttons by kind. A button's Kind supplies its default
 * caption and modal result from the two tables below, unless the caption or result was set
 * directly. SetKind, SetParent and the destructor keep the parent toolbar's ButtonOfKind slot in
 * step with the button. The hot state is shared through HotButton, so one button is lit at a time,
 * and mouse, focus and hit-test messages drive it. PointInButton reads the glyph cell size that
 * DrawItem stores, so hit testing follows the last painting.
 */
#include "kit/mbuttons.h"

#include "platform/rtl/sysutils.h"
#include "platform/ui/forms.h"

// Indexed by TMButtonKind. An ampersand marks the accelerator letter, which DrawItem paints in
// red. An empty entry leaves that kind without a default caption.
const char* const KindCaptions[MButtonKindCount] = {
    "",         "&p",       "&u",         "",         "&Adaug",   "&Sterg",     "&Jurnal",  "&w",
    "&Listare", "O&K",      "&Renunt",    "S&faturi", "",         "&Da",        "&Nu",      "I&esire",
    "&Abandon", "&Retry",   "&Ignora",    "&Toate",   "&Modific", "Analiti&c",  "&Detalii", "Darv&el",
    "Salve&z",  "",         "",           "",         "",         "",           "",         "",
    "",         "",         "",           "",         "",         "",           "",         "",
    "",         "",         "",
};

// Parallel to KindCaptions: this is the result SetKind applies while ModalResult has not been set
// explicitly. mrNone means the button does not close a modal form by itself.
const TModalResult KindModalResults[MButtonKindCount] = {
    mrNone, mrNone, mrNone,  mrNone,  mrNone, mrNone, mrNone,   mrNone, mrNone, mrOk,   mrCancel,
    mrNone, mrNone, mrYes,   mrNo,    mrCancel, mrAbort, mrRetry, mrIgnore, mrAll, mrNone, mrNone,
    mrNone, mrNone, mrNone,  mrNone,  mrNone, mrNone, mrNone,   mrNone, mrNone, mrNone, mrNone,
    mrNone, mrNone, mrNone,  mrNone,  mrNone, mrNone, mrNone,   mrNone, mrNone, mrNone,
};

// The destructor clears it, and so does a disable message reaching this button, so a destroyed
// button does not stay here.
TNiceButton* HotButton = nullptr;

namespace {
// Runs once during static initialisation, so both classes can be found by name when a stored
// layout is read.
const bool registered = [] {
  RegisterClass(TNiceButton::StaticClass());
  RegisterClass(TMToolbar::StaticClass());
  return true;
}();

// At most 255 characters of a caption (UTF-8 characters, not bytes).
std::string First255(const std::string& s) {
  // i counts bytes and chars counts characters. The loop stops after 255 characters or at the end
  // of the string.
  size_t chars = 0, i = 0;
  while (i < s.size() && chars < 255) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The step comes from the lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and
    // 11110xxx gives 4. Any other byte counts as one character of one byte. For "é" the lead byte
    // 0xC3 gives 0xC3 >> 5 == 6, so the step is 2 bytes.
    i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    ++chars;
  }
  // A multi-byte sequence cut off at the end can push i past the size, so i is clamped.
  return s.substr(0, std::min(i, s.size()));
}
}  // namespace

void TNiceButton::Publish(TClassBuilder<TNiceButton>& c) {
  c.String("Caption", &TNiceButton::Caption, &TNiceButton::SetCaption);
  c.Integer("ModalResult", &TNiceButton::ModalResult, &TNiceButton::SetModalResult);
  c.Enum<TAlign>("Align", &TNiceButton::Align, &TNiceButton::SetAlign, kAlignNames).Default("alNone");
  // Color is written only while the button does not take its parent's colour.
  c.IntIdent(
       "Color", &TNiceButton::Color, &TNiceButton::SetColor, ColorPropertyIdent, ColorPropertyName)
      .Stored([](const TNiceButton& b) { return !b.ParentColor(); });
  c.Boolean("CaptionVisible", &TNiceButton::CaptionVisible, &TNiceButton::SetCaptionVisible).Default(true);
  c.Object("Glyph", &TNiceButton::Glyph);
  c.Enum<TMButtonKind>("Kind", &TNiceButton::Kind, &TNiceButton::SetKind, kMButtonKindNames).Default("mkCustom");
  c.Boolean("ForcedDown", &TNiceButton::ForcedDown, &TNiceButton::SetForcedDown);
}

TNiceButton::TNiceButton(TComponent* AOwner)
    : TButton(AOwner), glyph_(std::make_unique<TBitmap>()), draw_canvas_(std::make_unique<TCanvas>()) {
  // 100 by 28 is the size MessageDialog counts on when it reserves 100 pixels per button.
  SetBounds(0, 0, 100, 28);
  SetControlStyle({csCaptureMouse, csOpaque});
  caption_visible_ = true;
  kind_ = mkCustom;
  // The base setters are used so the constructor leaves caption_set_ and modal_result_set_ false,
  // and a later SetKind can still replace both values.
  TButton::SetModalResult(mrNone);
  TControl::SetText(KindCaptions[mkCustom]);
  // The owner-draw style makes the window ask for CN_DRAWITEM, which Dispatch routes to DrawItem.
  SetWindowStyle(WindowStyle() | BS_OWNERDRAW);
}

TNiceButton::~TNiceButton() {
  // The timers go first, because their handler calls back into this object.
  forced_down_timer_.reset();
  spent_timer_.reset();
  if (HotButton == this) HotButton = nullptr;
  // The base destructor's detach from the parent no longer reaches this
  // class, so the toolbar entry is cleared here.
  if (TMToolbar* bar = Toolbar()) bar->ButtonOfKind[kind_] = nullptr;
}

TMToolbar* TNiceButton::Toolbar() const { return dynamic_cast<TMToolbar*>(Parent()); }

void TNiceButton::SetCaption(const std::string& Value) {
  TControl::SetText(Value);
  caption_set_ = true;
}

void TNiceButton::SetModalResult(TModalResult Value) {
  TButton::SetModalResult(Value);
  modal_result_set_ = true;
}

void TNiceButton::SetCaptionVisible(bool Value) {
  if (caption_visible_ == Value) return;
  caption_visible_ = Value;
  Invalidate();
}

void TNiceButton::SetGlyph(TBitmap* Value) {
  glyph_->Assign(Value);
  Invalidate();
}

void TNiceButton::SetKind(TMButtonKind Value) {
  if (Value == kind_) return;
  // Each value is replaced only while its flag is unset. For example, with the caption set to "X",
  // SetKind(mkOK) keeps "X" but still takes mrOk if ModalResult was never written.
  if (!modal_result_set_) TButton::SetModalResult(KindModalResults[Value]);
  if (!caption_set_) TControl::SetText(KindCaptions[Value]);
  // The old kind's slot is cleared before kind_ changes; otherwise the toolbar would still list
  // this button under its previous kind.
  if (TMToolbar* bar = Toolbar()) bar->ButtonOfKind[kind_] = nullptr;
  kind_ = Value;
  if (TMToolbar* bar = Toolbar()) bar->ButtonOfKind[kind_] = this;
  Invalidate();
}

void TNiceButton::SetParent(TWinControl* AParent) {
  // Toolbar() reads Parent(), so this call sees the old parent and the call after the base setter
  // sees the new one.
  if (TMToolbar* bar = Toolbar()) bar->ButtonOfKind[kind_] = nullptr;
  TButton::SetParent(AParent);
  if (TMToolbar* bar = Toolbar()) bar->ButtonOfKind[kind_] = this;
}

void TNiceButton::CreateParams(TCreateParams& Params) {
  TButton::CreateParams(Params);
  // Recreated windows keep the owner-draw style as well.
  Params.Style |= BS_OWNERDRAW;
}

// ---------------------------------------------------------------------------
// Hot state
// ---------------------------------------------------------------------------

void TNiceButton::SetHot(bool Value) {
  if (hot_ == Value) return;
  hot_ = Value;
  if (Value) {
    // The previous hot button is switched off first, which keeps at most one button lit. Its
    // SetHot(false) leaves HotButton alone, and the next line overwrites it.
    if (HotButton && HotButton != this) HotButton->SetHot(false);
    HotButton = this;
  }
  Invalidate();
}

void TNiceButton::EnterHot() {
  if (!Enabled()) return;
  // Focus moves to this button only when another nice button holds it, so the focus and the lit
  // face stay on the same button. Focus held by any other kind of control is left alone.
  auto* focused = dynamic_cast<TNiceButton*>(Screen ? Screen->ActiveControl() : nullptr);
  if (focused && focused != this && CanFocus()) SetFocus();
  SetHot(true);
}

void TNiceButton::LeaveHot() {
  // A focused button stays lit when the mouse leaves, since the focus also keeps it hot.
  if (!Enabled() || Focused()) return;
  SetHot(false);
}

void TNiceButton::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case WM_NCHITTEST:
      TButton::Dispatch(Message);
      // For points off the painted shape the base result is overridden, so the rest of the
      // rectangle does not count as the button, and a lit button is switched off.
      if (!PointInButton(Message.LParam)) {
        Message.Result = HTNOWHERE;
        if (hot_) LeaveHot();
      }
      return;
    case CN_MEASUREITEM: {
      auto* mi = reinterpret_cast<TMeasureItemStruct*>(Message.LParam);
      // The owner-draw item is measured as the control's own size.
      mi->itemWidth = Width();
      mi->itemHeight = Height();
      return;
    }
    case CN_DRAWITEM:
      DrawItem(*reinterpret_cast<TDrawItemStruct*>(Message.LParam));
      return;
    case CM_ENABLEDCHANGED:
      TButton::Dispatch(Message);
      // A disabled button gives up the shared hot slot, and the repaint shows the disabled look.
      if (!Enabled() && HotButton == this) HotButton = nullptr;
      Invalidate();
      return;
    case CM_ENTER:
    case WM_SETFOCUS:
      // Hot while it has the keyboard focus: also when the focus comes back
      // with its window, after another window's button took the hot face.
      TButton::Dispatch(Message);
      SetHot(true);
      return;
    case CM_EXIT:
      TButton::Dispatch(Message);
      SetHot(false);
      return;
    case CM_MOUSEENTER:
      TButton::Dispatch(Message);
      // The message is acted on only when LParam is zero or points to this button. The cursor is
      // then tested against the painted shape rather than the whole rectangle.
      if (Message.LParam == 0 || Message.LParam == reinterpret_cast<LPARAM>(this)) {
        TPoint p;
        GetCursorPos(p);
        if (PointInButton(MakeLong(p.X, p.Y))) EnterHot();
      }
      return;
    case CM_MOUSELEAVE:
      TButton::Dispatch(Message);
      if (Message.LParam == 0 || Message.LParam == reinterpret_cast<LPARAM>(this)) LeaveHot();
      return;
    default:
      TButton::Dispatch(Message);
  }
}

void TNiceButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TButton::MouseDown(Button, Shift, X, Y);
  // mouse_pressed_ tells Click whether the click came from the mouse.
  mouse_pressed_ = true;
}

void TNiceButton::MouseMove(TShiftState Shift, int X, int Y) {
  TButton::MouseMove(Shift, X, Y);
  // Moving over the button lights it even when CM_MOUSEENTER was not acted on.
  if (!hot_) EnterHot();
}

void TNiceButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TButton::MouseUp(Button, Shift, X, Y);
  // The flag is cleared after the base handler, so a Click raised inside that handler still sees
  // the press and skips the flash.
  mouse_pressed_ = false;
}

// ---------------------------------------------------------------------------
// Click and the forced-down flash
// ---------------------------------------------------------------------------

void TNiceButton::Click() {
  TButton::Click();
  // A keyboard or programmatic click shows the pressed face briefly, through a timed ForcedDown.
  if (!mouse_pressed_) SetForcedDown(true);
  if (TMToolbar* bar = Toolbar()) bar->ButtonClicked(kind_);
  // Keeps a focused button lit after the toolbar has handled the click.
  if (Focused()) SetHot(true);
}

void TNiceButton::SetForcedDown(bool Value) {
  if (forced_down_ == Value) return;
  forced_down_ = Value;
  // The timed release starts only when the mouse is not down. The previous spent timer is freed
  // here, outside any timer notification.
  if (Value && !mouse_pressed_) {
    spent_timer_.reset();
    forced_down_timer_ = std::make_unique<TTimer>(nullptr);
    // 20 ms. The handler calls SetForcedDown(false), which disables the timer, so it acts once.
    forced_down_timer_->SetInterval(20);
    forced_down_timer_->OnTimer = [this](TObject*) { ReleaseForcedDown(); };
    forced_down_timer_->SetEnabled(true);
  }
  if (!Value && forced_down_timer_) {
    forced_down_timer_->SetEnabled(false);
    // The timer that just fired is parked instead of destroyed, because this runs from its own
    // OnTimer. It is freed at the next timed press or in the destructor.
    spent_timer_ = std::move(forced_down_timer_);
  }
  Invalidate();
}

void TNiceButton::ReleaseForcedDown() { SetForcedDown(false); }

// ---------------------------------------------------------------------------
// Painting and the hit test
// ---------------------------------------------------------------------------

namespace {
// Custom buttons show their own glyph; other kinds take the shared glyph of their kind.
TBitmap* GlyphOf(TNiceButton* b) { return b->Kind() == mkCustom ? b->Glyph() : KindGlyph(b->Kind()); }
}  // namespace

bool TNiceButton::PointInButton(LPARAM P) {
  TPoint origin = ClientOrigin();
  // P holds screen coordinates, which are made client-relative by subtracting ClientOrigin.
  const int x = LoWord16(P) - origin.X, y = HiWord16(P) - origin.Y;
  const TPoint pt{x, y};
  // The glyph cell comes from the last DrawItem. Before the first painting it is 0, and only the
  // face band is tested.
  const int gc = glyph_cell_width_, gh = glyph_cell_height_;
  const int fh = ButtonFaceBitmap ? ButtonFaceBitmap->Height() : 0;
  const int faceTop = (Height() - fh) / 2;
  const bool caption = caption_visible_ && !Caption().empty();
  if (gc > 0) {
    const int glyphTop = (Height() - gh) / 2;
    // With a caption the glyph ends at x=35, against the face; without one it is centred in the
    // 35-pixel column. With gc = 16 a caption gives x 18..35, and no caption gives 9..25.
    TRect glyph = caption ? Rect(34 - gc, glyphTop, 35, glyphTop + gh)
                          : Rect((35 - gc) / 2, glyphTop, (35 - gc) / 2 + gc, glyphTop + gh);
    if (PtInRect(glyph, pt)) return true;
    if (!caption) return false;
    return PtInRect(Rect(35, faceTop, Width(), faceTop + fh), pt);
  }
  // With neither glyph nor caption the whole client area counts.
  if (!caption) return true;
  return PtInRect(Rect(0, faceTop, Width(), faceTop + fh), pt);
}

void TNiceButton::DrawItem(const TDrawItemStruct& DrawItemStruct) {
  TCanvas* c = draw_canvas_.get();
  TCanvasHandleScope lend(c, DrawItemStruct.hDC);
  // With no face bitmap, fw is 0, so cw is 0 and every face-drawing step is skipped.
  TBitmap* f = ButtonFaceBitmap ? ButtonFaceBitmap : EmptyBitmap;
  const int fw = f ? f->Width() : 0, fh = f ? f->Height() : 0;
  // The strip holds nine equal cells: the normal, hot and pressed states, each as left cap, middle
  // and right cap.
  const int cw = fw / 9;
  // ForcedDown draws the pressed face just as a real press does.
  const bool pressed = forced_down_ || (DrawItemStruct.itemState & ODS_SELECTED);
  c->Brush()->SetColor(Color());
  c->Pen()->SetColor(Color());
  TBitmap* g = GlyphOf(this);
  // A glyph reserves a 35-pixel column on the left, and the face starts after it.
  const int glyphArea = g && g->Width() >= 1 ? 35 : 0;
  const int faceTop = (Height() - fh) / 2;

  if (caption_visible_) {
    TRect src = Rect(0, 0, cw, fh);
    TRect dst = Rect(glyphArea, faceTop, glyphArea + cw, faceTop + fh);
    // Pressed uses cells 6 to 8, hot uses 3 to 5 and normal uses 0 to 2.
    if (pressed)
      OffsetRect(src, 6 * cw, 0);
    else if (hot_)
      OffsetRect(src, 3 * cw, 0);
    // The strip's top-left pixel is the transparent colour for the caps.
    const TColor key = f ? f->Pixel(0, 0) : clNone;
    if (f && cw > 0) c->BrushCopy(dst, f, src, key);
    OffsetRect(src, cw, 0);
    OffsetRect(dst, cw, 0);
    // The middle cell is tiled. With Width 100, cw 30 and glyphArea 35, the left cap covers 35..65
    // and remaining is 5. One tile goes at 65..95, which leaves remaining at -25. The right cap
    // then moves back 25, to 70..100, so it ends at the right edge.
    int remaining = Width() - 2 * cw - glyphArea;
    while (remaining > 0 && cw > 0) {
      c->CopyRect(dst, f->Canvas(), src);
      remaining -= cw;
      OffsetRect(dst, cw, 0);
    }
    OffsetRect(src, cw, 0);
    OffsetRect(dst, remaining, 0);
    if (f && cw > 0) c->BrushCopy(dst, f, src, key);
  } else if (ComponentState().Contains(csDesigning)) {
    c->Pen()->SetColor(clBlack);
    // At design time an invisible face still gets a black outline.
    c->Rectangle(0, 0, Width(), Height());
  } else {
    c->FillRect(ClientRect());
  }

  if (caption_visible_) {
    std::string text = First255(Caption());
    c->Font()->Assign(Font());
    c->Font()->SetStyle({fsBold});
    // The height of "Wg" covers both ascent and descent and is used to centre the text in the face
    // band.
    const int th = c->TextHeight("Wg");
    const int textTop = faceTop + (fh - th) / 2;
    // The text is inset by half a cap cell on each side.
    TRect r = Rect(glyphArea + cw / 2, textTop, Width() - cw / 2, textTop + th);
    c->Brush()->SetStyle(bsClear);
    if (Enabled()) {
      if (hot_) {
        c->Font()->SetColor(clRed);
        // A hot, pressed caption moves one pixel down and to the right.
        if (pressed) OffsetRect(r, 1, 1);
      }
      DrawAccelText(c, text, r, DT_SINGLELINE | DT_CENTER, clRed);
    } else {
      DrawDisabledText(c, r, text, DT_SINGLELINE | DT_CENTER);
    }
  }

  // The glyph holds three cells (normal, disabled, hot). The size is stored for PointInButton.
  glyph_cell_width_ = g ? g->Width() / 3 : 0;
  glyph_cell_height_ = g ? g->Height() : 0;
  const int gc = glyph_cell_width_, gh = glyph_cell_height_;
  if (gc > 0) {
    TRect src = Rect(0, 0, gc, gh);
    const int glyphTop = (Height() - gh) / 2;
    // Same placement rule as PointInButton.
    const int glyphLeft = caption_visible_ && !Caption().empty() ? 34 - gc : (35 - gc) / 2;
    if (!WindowEnabled())
      OffsetRect(src, gc, 0);
    else if (hot_)
      OffsetRect(src, 2 * gc, 0);
    c->Brush()->SetColor(Color());
    // The glyph's top-left pixel is its transparent colour.
    c->BrushCopy(Bounds(glyphLeft, glyphTop, gc, gh), g, src, g->Pixel(0, 0));
  }
}

// ---------------------------------------------------------------------------
// TMToolbar
// ---------------------------------------------------------------------------

TMToolbar::TMToolbar(TComponent* AOwner) : TPanel(AOwner) {
  SetHeight(210);
  SetWidth(100);
  // The panel does not take its name as its caption, and it is marked opaque.
  SetControlStyle((ControlStyle() - csSetCaption) + csOpaque);
}

void TMToolbar::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case WM_GETDLGCODE:
      // Asks for the arrow keys, so they reach the panel instead of moving the dialog focus.
      Message.Result = DLGC_WANTARROWS;
      return;
    case CM_ENABLEDCHANGED:
      // Enabling or disabling the toolbar does the same to every child control.
      for (int i = 0; i < ControlCount(); ++i) Controls(i)->SetEnabled(Enabled());
      return;
    default:
      TPanel::Dispatch(Message);
  }
}
