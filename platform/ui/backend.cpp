// The Qt backend: one window per shown form, a kept surface per form that
// the control tree paints into (only what was marked), flushes to the
// window at most every 30 ms, the event pump, the screen.
#include <QBackingStore>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "platform/ui/coarseclock.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/uiinternal.h"
#include "platform/ui/uiqt.h"

using Clock = std::chrono::steady_clock;

namespace {

class FormWindow;

struct Surface {
  TPixelBuffer Pixels;   // the window's area: the whole window when frameless, else the client area
  QPoint ClientOffset;   // where the client area starts in Pixels
  bool Frameless = false;
  QRegion Dirty;         // to paint (Image coordinates)
  QRegion Unflushed;     // painted, not yet on the window
  std::unique_ptr<FormWindow> Window;
  std::unique_ptr<QBackingStore> Store;
  QImage& Image() { return uiqt::ImageOf(Pixels); }
};

using SurfaceTable = std::map<TForm*, std::unique_ptr<Surface>>;
// The surfaces of the forms. The table is never destroyed: a form freed by
// another static object's destructor, after main returned, still finds it.
SurfaceTable& Surfaces() {
  static auto* table = new SurfaceTable;
  return *table;
}
bool g_any_dirty = false;
long g_paints = 0;
long g_flushes = 0;
Clock::time_point g_last_flush{};
// The clock of the flush throttle (tests set their own).
std::function<Clock::time_point()> g_flush_clock = CoarseNow;
bool g_flush_clock_set = false;
bool g_syncing_geometry = false;
// The form whose window the window system has just activated: its
// activation is not asked of the window system again, since every request
// comes back as one more activation event (with two forms shown, each
// answer would ask for the other's again, for ever).
TForm* g_activated_by_system = nullptr;
// Set once the process is exiting: the windows were handed over to the
// process's end, and no window is made or touched again.
bool g_windows_released = false;
constexpr auto kFlushInterval = std::chrono::milliseconds(30);

using uiloop::Guarded;

// A context's clip as Qt sees it (null: all of the target).
QRect ClipOf(const TDeviceContext& DC) { return uiqt::ToQRect(DC.Clip); }

TShiftState ShiftOf(Qt::KeyboardModifiers m) {
  TShiftState s;
  if (m & Qt::ShiftModifier) s.Include(ssShift);
  if (m & Qt::ControlModifier) s.Include(ssCtrl);
  if (m & Qt::AltModifier) s.Include(ssAlt);
  return s;
}

Word VirtualKey(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<Word>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<Word>('0' + (key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<Word>(VK_F1 + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Plus: return VK_ADD;
    case Qt::Key_Minus: return VK_SUBTRACT;
    case Qt::Key_Asterisk: return VK_MULTIPLY;
    case Qt::Key_Slash: return VK_DIVIDE;
  }
  return 0;
}

int QtKey(Word vk) {
  if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
  if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
  if (vk >= VK_F1 && vk <= VK_F12) return Qt::Key_F1 + (vk - VK_F1);
  switch (vk) {
    case VK_RETURN: return Qt::Key_Return;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_TAB: return Qt::Key_Tab;
    case VK_BACK: return Qt::Key_Backspace;
    case VK_DELETE: return Qt::Key_Delete;
    case VK_INSERT: return Qt::Key_Insert;
    case VK_HOME: return Qt::Key_Home;
    case VK_END: return Qt::Key_End;
    case VK_LEFT: return Qt::Key_Left;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_UP: return Qt::Key_Up;
    case VK_DOWN: return Qt::Key_Down;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_SPACE: return Qt::Key_Space;
    case VK_SHIFT: return Qt::Key_Shift;
    case VK_CONTROL: return Qt::Key_Control;
    case VK_MENU: return Qt::Key_Alt;
  }
  return Qt::Key_unknown;
}

Surface& SurfaceOf(TForm* F);
void LayoutSurface(TForm* F, Surface& S);
void FlushSurface(TForm* F, Surface& S, const QRegion& R);
// A top-level form's window. Raw input goes to the input router.
class FormWindow : public QWindow {
 public:
  explicit FormWindow(TForm* Form) : form_(Form) {}

 protected:
  bool event(QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        const QPoint p = me->globalPosition().toPoint();
        unsigned msg = WM_MOUSEMOVE;
        bool press = e->type() == QEvent::MouseButtonPress;
        bool dbl = e->type() == QEvent::MouseButtonDblClick;
        if (press || dbl || e->type() == QEvent::MouseButtonRelease) {
          bool up = e->type() == QEvent::MouseButtonRelease;
          switch (me->button()) {
            case Qt::RightButton: msg = up ? WM_RBUTTONUP : (dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN); break;
            case Qt::MiddleButton: msg = up ? WM_MBUTTONUP : (dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN); break;
            default: msg = up ? WM_LBUTTONUP : (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN); break;
          }
        }
        TForm* f = form_;
        TShiftState sh = ShiftOf(me->modifiers());
        Guarded([&] { uiinput::Mouse(f, msg, {p.x(), p.y()}, sh); });
        return true;
      }
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        auto* ke = static_cast<QKeyEvent*>(e);
        bool down = e->type() == QEvent::KeyPress;
        Word vk = VirtualKey(ke->key());
        TShiftState sh = ShiftOf(ke->modifiers());
        if (ke->key() == Qt::Key_Backtab) sh.Include(ssShift);
        bool alt = sh.Contains(ssAlt) && vk != VK_MENU;
        QString text = ke->text();
        char ch = 0;
        if (text.size() == 1 && text[0].unicode() < 128) ch = static_cast<char>(text[0].unicode());
        if (alt && vk >= 'A' && vk <= 'Z') ch = static_cast<char>(vk - 'A' + 'a');
        TForm* f = form_;
        Guarded([&] {
          bool taken = false;
          if (vk) taken = uiinput::Key(f, down, vk, sh, alt);
          if (down && !taken && ch) uiinput::Char(f, ch, sh, alt);
        });
        return true;
      }
      case QEvent::Expose:
        if (isExposed()) {
          Surface& s = SurfaceOf(form_);
          FlushSurface(form_, s, QRegion(s.Image().rect()));
        }
        return true;
      case QEvent::Leave: {
        // The mouse left the window: nothing of it is under the mouse any more.
        TForm* f = form_;
        Guarded([f] { uiinput::MouseLeftWindow(f); });
        break;
      }
      case QEvent::Close:
        // The window system's close command (its frame's close button). A
        // window a modal box has disabled takes no command: the box keeps
        // the user until it is answered.
        e->ignore();
        if (form_->WindowEnabled()) {
          TForm* f = form_;
          Guarded([f] { f->Perform(WM_SYSCOMMAND, SC_CLOSE, 0); });
        }
        return true;
      case QEvent::FocusIn:
        if (!form_->WindowEnabled()) {
          // A disabled window takes no focus (a click on it gave it the
          // window system's): the active form, the modal box, takes it back.
          TForm* active = Screen ? Screen->ActiveForm() : nullptr;
          if (active && active != form_) uiback::ActivateFormWindow(active);
        } else if (!form_->Active() && form_->Showing()) {
          TForm* f = form_;
          g_activated_by_system = f;
          Guarded([f] { f->SetFocus(); });
          g_activated_by_system = nullptr;
        }
        break;
      case QEvent::Move:
        if (!g_syncing_geometry) {
          // The window stands where FormGeometryChanged put it: a frameless
          // one (its frame drawn by us) at the form's top left, any other
          // at the form's client origin.
          Surface& s = SurfaceOf(form_);
          QPoint tl = position();
          if (!s.Frameless) {
            TRect ins = form_->FrameInsets();
            tl -= QPoint(ins.Left, ins.Top);
          }
          if (tl.x() != form_->Left() || tl.y() != form_->Top()) {
            g_syncing_geometry = true;
            form_->SetBounds(tl.x(), tl.y(), form_->Width(), form_->Height());
            g_syncing_geometry = false;
          }
        }
        break;
      default:
        break;
    }
    return QWindow::event(e);
  }

 private:
  TForm* form_;
};

Surface& SurfaceOf(TForm* F) {
  auto& p = Surfaces()[F];
  if (!p) {
    p = std::make_unique<Surface>();
    LayoutSurface(F, *p);
  }
  return *p;
}

// The surface of F, if it has one.
Surface* FindSurface(TForm* F) {
  auto it = Surfaces().find(F);
  return it == Surfaces().end() ? nullptr : it->second.get();
}

// F's window while it is on the screen, else null.
FormWindow* ShownWindow(TForm* F) {
  Surface* s = FindSurface(F);
  return s && s->Window && s->Window->isVisible() ? s->Window.get() : nullptr;
}

Qt::KeyboardModifiers ModifiersOf(TShiftState Shift) {
  Qt::KeyboardModifiers mods;
  if (Shift.Contains(ssShift)) mods |= Qt::ShiftModifier;
  if (Shift.Contains(ssCtrl)) mods |= Qt::ControlModifier;
  if (Shift.Contains(ssAlt)) mods |= Qt::AltModifier;
  return mods;
}

// Sizes the surface to the form's window and marks it all for painting when it changed.
void LayoutSurface(TForm* F, Surface& S) {
  TRect ins = F->FrameInsets();
  bool caption = ins.Top > ins.Left;
  S.Frameless = !caption;
  QSize size = S.Frameless ? QSize(F->Width(), F->Height()) : QSize(F->ClientWidth(), F->ClientHeight());
  size = size.expandedTo(QSize(1, 1));
  QPoint off = S.Frameless ? QPoint(ins.Left, ins.Top) : QPoint(0, 0);
  if (S.Image().size() != size || off != S.ClientOffset) {
    S.Pixels = TPixelBuffer(size.width(), size.height(), PixelOf(F->Color()));
    S.ClientOffset = off;
    S.Dirty = QRegion(S.Image().rect());
    g_any_dirty = true;
    if (S.Store) S.Store->resize(size);
  }
}

void FlushSurface(TForm*, Surface& S, const QRegion& R) {
  if (!S.Window || !S.Store || !S.Window->isVisible()) return;
  QRegion r = R & QRegion(S.Image().rect());
  if (r.isEmpty()) return;
  S.Store->beginPaint(r);
  if (QPaintDevice* dev = S.Store->paintDevice()) {
    QPainter p(dev);
    for (const QRect& rect : r) p.drawImage(rect.topLeft(), S.Image(), rect);
  }
  S.Store->endPaint();
  S.Store->flush(r);
  S.Unflushed -= r;
  ++g_flushes;
}

// The classic frame of a frameless window: raised 3-D edge, or a thin line.
void PaintFrame(QPainter& p, TForm* F, Surface& S) {
  TRect ins = F->FrameInsets();
  int b = ins.Left;
  if (b <= 0) return;
  QRect r = S.Image().rect();
  auto line = [&](int x, int y, int w, int h, TColor c) { p.fillRect(QRect(x, y, w, h), uiqt::ToQColor(c)); };
  if (b == 1) {
    p.setPen(uiqt::ToQColor(clWindowFrame));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    return;
  }
  p.fillRect(r, uiqt::ToQColor(clBtnFace));
  line(0, 0, r.width(), 1, cl3DLight);
  line(0, 0, 1, r.height(), cl3DLight);
  line(0, r.height() - 1, r.width(), 1, cl3DDkShadow);
  line(r.width() - 1, 0, 1, r.height(), cl3DDkShadow);
  line(1, 1, r.width() - 2, 1, clBtnHighlight);
  line(1, 1, 1, r.height() - 2, clBtnHighlight);
  line(1, r.height() - 2, r.width() - 2, 1, clBtnShadow);
  line(r.width() - 2, 1, 1, r.height() - 2, clBtnShadow);
}

void PaintSurface(TForm* F, Surface& S) {
  if (S.Dirty.isEmpty()) return;
  LayoutSurface(F, S);
  QRect r = S.Dirty.boundingRect() & S.Image().rect();
  S.Dirty = QRegion();
  if (r.isEmpty()) return;
  ++g_paints;
  QPainter p(&S.Image());
  p.setClipRect(r);
  if (S.Frameless) PaintFrame(p, F, S);
  TPaintPass paint{&p};
  TDeviceContext dc;
  dc.Target = &S.Pixels;
  dc.Shared = &paint;
  dc.Origin = {S.ClientOffset.x(), S.ClientOffset.y()};
  QRect client(S.ClientOffset, QSize(F->ClientWidth(), F->ClientHeight()));
  dc.Clip = uiqt::FromQRect(r & client);
  S.Unflushed += r;
  if (!ClipOf(dc).isEmpty()) F->PaintControl(&dc);
}

// Whether F paints with its flush and has something marked to paint.
bool PaintsWithFlush(TForm* F, const Surface& S) { return F->PaintWithFlush() && !S.Dirty.isEmpty(); }

// Paints what is marked on F until nothing is: a control that sizes itself
// while it paints (a label fitting its text) marks its new area, and a
// window painted only with its flush would otherwise show it cut until the
// next flush.
void PaintSettled(TForm* F, Surface& S) {
  for (int pass = 0; pass < 3 && !S.Dirty.isEmpty(); ++pass) PaintSurface(F, S);
}

// A child's context: its origin, clipped to its rectangle within the parent's clip.
TDeviceContext ChildDC(const TDeviceContext& Parent, const TControl* C) {
  TDeviceContext dc;
  dc.Target = Parent.Target;
  dc.Shared = Parent.Shared;
  dc.Origin = {Parent.Origin.X + C->Left(), Parent.Origin.Y + C->Top()};
  dc.Clip = uiqt::FromQRect(ClipOf(Parent) & QRect(uiqt::ToQPoint(dc.Origin), QSize(C->Width(), C->Height())));
  dc.Depth = Parent.Depth;
  return dc;
}

QTimer* Waker() {
  static QTimer* t = [] {
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    return timer;
  }();
  return t;
}

// At exit, every window still made is taken from its form and kept, never
// destroyed, until the process is gone; the window system closes it then.
// Destroying it here is not safe: Qt's own static objects that Qt first made
// after this handler was registered (the current GL context of the thread,
// read by every window's destruction) are destroyed before it runs. The
// surfaces stay for forms freed later, which then find no window to touch.
void ReleaseWindows() {
  g_windows_released = true;
  struct Kept {
    std::unique_ptr<FormWindow> Window;
    std::unique_ptr<QBackingStore> Store;
  };
  static auto* kept = new std::vector<Kept>;
  for (auto& [f, s] : Surfaces()) {
    if (!s->Window && !s->Store) continue;
    kept->push_back(Kept{std::move(s->Window), std::move(s->Store)});
  }
}

}  // namespace

struct UiPaint {
  static void Tree(TWinControl* W, HDC DC) {
    if (ClipOf(*DC).isEmpty() || !DC->Target) return;
    {
      TPainter p(DC);
      if (p.Valid()) p.FillRect(Rect(0, 0, W->Width(), W->Height()), W->Color());
    }
    W->PaintWindow(DC);
    for (TControl* c : W->controls_) {
      if (!c->Visible()) continue;
      TDeviceContext cd = ChildDC(*DC, c);
      if (!ClipOf(cd).isEmpty()) c->PaintControl(&cd);
    }
    for (TWinControl* w : W->win_controls_) {
      if (!w->Visible()) continue;
      TDeviceContext cd = ChildDC(*DC, w);
      if (!ClipOf(cd).isEmpty()) w->PaintControl(&cd);
    }
    // An open drop-down list lies over the form.
    if (auto* f = dynamic_cast<TForm*>(W)) Overlays(f, f, DC);
  }
  static void Overlays(TForm* F, TWinControl* W, HDC DC) {
    for (TWinControl* w : W->win_controls_) {
      auto* cb = dynamic_cast<TCustomComboBox*>(w);
      if (cb && cb->DroppedDown()) Overlay(F, cb, DC);
      Overlays(F, w, DC);
    }
  }
  static void Overlay(TForm*, TCustomComboBox* C, HDC FormDC) {
    TRect r = C->DropDownRect();
    TDeviceContext dc;
    dc.Target = FormDC->Target;
    dc.Shared = FormDC->Shared;
    dc.Origin = {FormDC->Origin.X + r.Left, FormDC->Origin.Y + r.Top};
    dc.Clip = uiqt::FromQRect(ClipOf(*FormDC) & QRect(uiqt::ToQPoint(dc.Origin), QSize(r.Width(), r.Height())));
    if (!ClipOf(dc).isEmpty()) C->PaintList(&dc);
  }
};

namespace uiback {

void InvalidateForm(TForm* Form, const TRect& ClientRect) {
  Surface& s = SurfaceOf(Form);
  QRect r = uiqt::ToQRect(ClientRect).translated(s.ClientOffset);
  if (r.isEmpty()) return;
  s.Dirty += r;
  // A form that paints with its flush is painted by Flush, not by the loop.
  if (!Form->PaintWithFlush()) g_any_dirty = true;
}

void UpdateForm(TForm* Form) {
  Surface* s = FindSurface(Form);
  if (!s) return;
  if (!s->Dirty.isEmpty() && !Form->PaintWithFlush()) PaintSurface(Form, *s);
  Flush(false);
}

bool PaintPending() { return g_any_dirty; }

void PaintAll() {
  g_any_dirty = false;
  for (auto& [f, s] : Surfaces())
    if (!s->Dirty.isEmpty() && (f->Showing() || s->Window) && !f->PaintWithFlush()) PaintSurface(f, *s);
}

void SetFlushClock(std::function<std::chrono::steady_clock::time_point()> Now) {
  g_flush_clock_set = static_cast<bool>(Now);
  g_flush_clock = Now ? std::move(Now) : CoarseNow;
  // The last flush's time on the old clock means nothing on the new one: a
  // flush is due at once.
  g_last_flush = {};
}

void FlushWhenDue(Clock::time_point CoarseNow) {
  const auto now = g_flush_clock_set ? g_flush_clock() : CoarseNow;
  if (now - g_last_flush >= kFlushInterval) Flush(false);
}

int Flush(bool Force) {
  bool pending = false;
  for (auto& [f, s] : Surfaces())
    if ((!s->Unflushed.isEmpty() || PaintsWithFlush(f, *s)) && s->Window && s->Window->isVisible()) {
      pending = true;
      break;
    }
  if (!pending) return -1;
  auto now = g_flush_clock();
  if (!Force && now - g_last_flush < kFlushInterval)
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kFlushInterval - (now - g_last_flush)).count());
  g_last_flush = now;
  for (auto& [f, s] : Surfaces()) {
    if (PaintsWithFlush(f, *s) && s->Window && s->Window->isVisible()) PaintSettled(f, *s);
    if (!s->Unflushed.isEmpty()) FlushSurface(f, *s, s->Unflushed);
  }
  return -1;
}

void PaintTree(TWinControl* Control, HDC DC) { UiPaint::Tree(Control, DC); }

HDC MakeControlDC(TControl* Control) {
  auto* dc = new TDeviceContext;
  PrepareControlDC(Control, dc);
  return dc;
}

void PrepareControlDC(TControl* Control, HDC DC) {
  TForm* f = GetParentForm(Control);
  if (!f) {
    DC->Target = nullptr;
    return;
  }
  Surface& s = SurfaceOf(f);
  LayoutSurface(f, s);
  DC->Shared = nullptr;
  TPoint o = f == Control ? TPoint{0, 0} : f->ScreenToClient(Control->ClientOrigin());
  DC->Origin = {s.ClientOffset.x() + o.X, s.ClientOffset.y() + o.Y};
  TRect vis = f == Control ? f->ClientRect() : Control->VisibleRectInForm();
  QRect clip = uiqt::ToQRect(vis).translated(s.ClientOffset);
  // Nothing of the control shows: the context measures and draws nothing
  // (an empty clip would stand for the whole surface).
  DC->Target = clip.isEmpty() ? nullptr : &s.Pixels;
  DC->Clip = clip.isEmpty() ? TRect{} : uiqt::FromQRect(clip);
  TForm* form = f;
  DC->OnDraw = [form](const TRect& r) {
    if (Surface* s = FindSurface(form)) s->Unflushed += uiqt::ToQRect(r);
  };
}

void FreeDC(HDC DC) { delete DC; }

// Paints Control onto all of Pixels in one paint pass.
void PaintOnto(TControl* Control, TPixelBuffer& Pixels) {
  QPainter p(&uiqt::ImageOf(Pixels));
  TPaintPass paint{&p};
  TDeviceContext dc;
  dc.Target = &Pixels;
  dc.Shared = &paint;
  dc.Clip = Pixels.Bounds();
  Control->PaintControl(&dc);
}

void RenderControl(TControl* Control, TBitmap* Bitmap) {
  // A form gives its client area; any other control stands on its parent's
  // colour. A control that sizes itself while it paints is painted again at
  // its new size.
  auto* f = dynamic_cast<TForm*>(Control);
  auto size = [&] { return f ? TPoint{f->ClientWidth(), f->ClientHeight()} : TPoint{Control->Width(), Control->Height()}; };
  for (int pass = 0; pass < 3; ++pass) {
    const TPoint was = size();
    Bitmap->SetSize(0, 0);
    Bitmap->SetSize(was.X, was.Y);
    if (Bitmap->Empty()) return;
    TPixelBuffer& pixels = Bitmap->Image()->Pixels;
    if (!f) pixels.Fill(PixelOf(Control->Parent() ? Control->Parent()->Color() : Control->Color()));
    PaintOnto(Control, pixels);
    if (size() == was) return;
  }
}

void SnapshotForm(TForm* Form, TBitmap* Bitmap) {
  Surface& s = SurfaceOf(Form);
  if (Form->PaintWithFlush()) PaintSettled(Form, s);
  UpdateForm(Form);
  Bitmap->SetSize(Form->ClientWidth(), Form->ClientHeight());
  if (Bitmap->Empty()) return;
  Bitmap->Image()->Pixels = s.Pixels.Copy(Bounds(s.ClientOffset.x(), s.ClientOffset.y(), Form->ClientWidth(), Form->ClientHeight()));
}

long PaintCount() { return g_paints; }
long FlushCount() { return g_flushes; }

void ShowFormWindow(TForm* Form) {
  if (g_windows_released) return;
  uiqt::EnsureGui();
  // Registered once the window system is loaded, so that at exit it runs
  // before that system's static objects made so far are destroyed, and
  // before the destructors of static objects made so far free their forms.
  static const bool release_registered = std::atexit(ReleaseWindows) == 0;
  (void)release_registered;
  static bool watching = false;
  if (!watching) {
    watching = true;
    // The application's activation events follow the window system's.
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
      if (!Application) return;
      Guarded([state] { Application->SetActiveState(state == Qt::ApplicationActive); });
    });
  }
  Surface& s = SurfaceOf(Form);
  LayoutSurface(Form, s);
  if (!s.Window) {
    s.Window = std::make_unique<FormWindow>(Form);
    s.Window->setSurfaceType(QSurface::RasterSurface);
    s.Store = std::make_unique<QBackingStore>(s.Window.get());
  }
  FormGeometryChanged(Form);
  FormTitleChanged(Form);
  s.Dirty = QRegion(s.Image().rect());
  g_any_dirty = true;
  s.Window->show();
  PaintSurface(Form, s);
  s.Store->resize(s.Image().size());
  FlushSurface(Form, s, QRegion(s.Image().rect()));
}

void HideFormWindow(TForm* Form) {
  Surface* s = FindSurface(Form);
  if (s && s->Window) s->Window->hide();
}

void FormGeometryChanged(TForm* Form) {
  Surface* found = FindSurface(Form);
  if (!found) return;
  Surface& s = *found;
  LayoutSurface(Form, s);
  if (!s.Window || g_syncing_geometry) return;
  g_syncing_geometry = true;
  Qt::WindowFlags fl = Qt::Window;
  if (s.Frameless) fl |= Qt::FramelessWindowHint;
  else fl |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (Form->BorderStyle() == bsDialog) fl |= Qt::Dialog;
  if (s.Window->flags() != fl) s.Window->setFlags(fl);
  QPoint pos = s.Frameless ? QPoint(Form->Left(), Form->Top())
                           : QPoint(Form->ClientOrigin().X, Form->ClientOrigin().Y);
  QRect g(pos, s.Image().size());
  if (Form->BorderStyle() != bsSizeable && Form->BorderStyle() != bsSizeToolWin) {
    s.Window->setMinimumSize(g.size());
    s.Window->setMaximumSize(g.size());
  }
  if (s.Window->geometry() != g) s.Window->setGeometry(g);
  if (s.Store) s.Store->resize(g.size());
  g_syncing_geometry = false;
}

void FormTitleChanged(TForm* Form) {
  Surface* s = FindSurface(Form);
  if (s && s->Window) s->Window->setTitle(QString::fromStdString(Form->Caption()));
}

void FormDestroyed(TForm* Form) { Surfaces().erase(Form); }

void ActivateFormWindow(TForm* Form) {
  if (Form == g_activated_by_system) return;
  if (FormWindow* w = ShownWindow(Form)) w->requestActivate();
}

bool HasWindow(TForm* Form) {
  Surface* s = FindSurface(Form);
  return s && s->Window;
}

bool SendMouseToWindow(TForm* Form, unsigned Msg, TPoint ClientPt, TShiftState Shift) {
  FormWindow* w = ShownWindow(Form);
  if (!w) return false;
  const Surface& s = *FindSurface(Form);
  QPointF local(ClientPt.X + s.ClientOffset.x(), ClientPt.Y + s.ClientOffset.y());
  QPointF global = local + QPointF(w->position());
  QEvent::Type type = QEvent::MouseMove;
  Qt::MouseButton button = Qt::NoButton;
  switch (Msg) {
    case WM_LBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::LeftButton; break;
    case WM_RBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::RightButton; break;
    case WM_MBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::MiddleButton; break;
    case WM_LBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::LeftButton; break;
    case WM_RBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::RightButton; break;
    case WM_MBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::MiddleButton; break;
    default: break;
  }
  QMouseEvent ev(type, local, global, button, button, ModifiersOf(Shift));
  QGuiApplication::sendEvent(w, &ev);
  return true;
}

bool SendKeyToWindow(TForm* Form, bool Down, Word Key, char Char, TShiftState Shift) {
  FormWindow* w = ShownWindow(Form);
  if (!w) return false;
  QString text = Char ? QString(QChar(Char)) : QString();
  QKeyEvent ev(Down ? QEvent::KeyPress : QEvent::KeyRelease, QtKey(Key), ModifiersOf(Shift), text);
  QGuiApplication::sendEvent(w, &ev);
  return true;
}

bool SendLeaveToWindow(TForm* Form) {
  FormWindow* w = ShownWindow(Form);
  if (!w) return false;
  QEvent ev(QEvent::Leave);
  QGuiApplication::sendEvent(w, &ev);
  return true;
}

void Poll(bool Wait, int TimeoutMs) {
  if (g_windows_released) return;
  uiqt::EnsureGui();
  if (Wait) {
    QTimer* w = Waker();
    w->start(std::max(0, TimeoutMs));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  } else {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

int ScreenWidth() {
  uiqt::EnsureGui();
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().width() : 1024;
}
int ScreenHeight() {
  uiqt::EnsureGui();
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : 768;
}
int ScreenPixelsPerInch() {
  uiqt::EnsureGui();
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? static_cast<int>(s->logicalDotsPerInch() + 0.5) : 96;
}
int ScreenDepth() {
  uiqt::EnsureGui();
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->depth() : 24;
}

void ApplyCursor(TCursor Cursor) {
  if (g_windows_released) return;
  uiqt::EnsureGui();
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  switch (Cursor) {
    case crHourGlass: QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); break;
    case crArrow: QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor)); break;
    case crIBeam: QGuiApplication::setOverrideCursor(QCursor(Qt::IBeamCursor)); break;
    case crCross: QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor)); break;
    case crHandPoint: QGuiApplication::setOverrideCursor(QCursor(Qt::PointingHandCursor)); break;
    default: break;
  }
}

}  // namespace uiback

bool HasDisplay() {
  // Once the window system is up it names its platform; before, the
  // platform it will choose is the one the environment asks for.
  std::string platform;
  if (qGuiApp) {
    platform = QGuiApplication::platformName().toStdString();
  } else if (const char* requested = std::getenv("QT_QPA_PLATFORM")) {
    platform = requested;
  }
  return platform.rfind("offscreen", 0) != 0 && platform.rfind("minimal", 0) != 0;
}

HDC GetDC(HWND Window) {
  if (!Window) return new TDeviceContext;  // the screen: measures, draws nothing
  return uiback::MakeControlDC(Window);
}

int ReleaseDC(HWND, HDC DC) {
  delete DC;
  return 1;
}
