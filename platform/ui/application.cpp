// The application object and the message loop it runs: posted messages and
// actions, timers, painting and the window system's events.
#include "platform/ui/forms.h"

#include <algorithm>
#include <chrono>
#include <deque>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/system.h"
#include "platform/ui/coarseclock.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/uiinternal.h"

// ---------------------------------------------------------------------------
// The message loop
// ---------------------------------------------------------------------------

namespace uiloop {
namespace {
using Clock = std::chrono::steady_clock;

// A queued entry. When Action is set, Deliver runs it and ignores the other fields.
struct Posted {
  TWinControl* Target = nullptr;
  unsigned Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  std::function<void()> Action;
};
struct Timer {
  int Id;
  TTimer* Owner;
  unsigned Interval;
  Clock::time_point Due;
};

std::deque<Posted> g_queue;
std::vector<Timer> g_timers;
// Timer ids start at 1 and only increase, so an id is never reused within the process.
int g_next_timer = 1;
bool g_quit = false;
// The last time the window system was polled. It throttles polling in ProcessOne, and Idle resets
// it.
Clock::time_point g_last_poll{};

void Deliver(Posted& p) {
  if (p.Action) {
    p.Action();
    return;
  }
  // Quit needs no target. The flag stays set until ResetQuit.
  if (p.Msg == WM_QUIT) {
    g_quit = true;
    if (Application) Application->QuitReceived();
    return;
  }
  if (!p.Target) return;
  // A release message deletes its target, which must be heap-allocated.
  if (p.Msg == CM_RELEASE) {
    delete p.Target;
    return;
  }
  // Keyboard messages go to the input layer rather than to the control's own Perform.
  if (p.Msg >= WM_KEYDOWN && p.Msg <= WM_SYSCHAR) {
    uiinput::QueuedKey(p.Target, p.Msg, p.WParam, p.LParam);
    return;
  }
  p.Target->Perform(p.Msg, p.WParam, p.LParam);
}

}  // namespace

// Exceptions derived from Exception or std::exception are passed to the application's handler with
// no sender, and are dropped when there is no Application. Other exception types pass through.
void Guarded(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    if (Application) Application->HandleException(nullptr, e);
  } catch (const std::exception& e) {
    if (Application) Application->HandleException(nullptr, Exception(e.what()));
  }
}


void Post(TWinControl* Target, unsigned Msg, WPARAM WParam, LPARAM LParam) {
  g_queue.push_back(Posted{Target, Msg, WParam, LParam, {}});
}

void PostAction(std::function<void()> Action) {
  Posted p;
  p.Action = std::move(Action);
  g_queue.push_back(std::move(p));
}

// Matching entries are blanked rather than erased, so the queue order stays intact. Their null
// Target makes Deliver drop them, and a pending quit is never removed.
void Purge(TWinControl* Target) {
  for (auto& p : g_queue)
    if (p.Target == Target && p.Msg != WM_QUIT) {
      p.Target = nullptr;
      p.Msg = WM_NULL;
    }
}

int AddTimer(TTimer* Owner, unsigned IntervalMs) {
  int id = g_next_timer++;
  g_timers.push_back(Timer{id, Owner, IntervalMs, Clock::now() + std::chrono::milliseconds(IntervalMs)});
  return id;
}

void RemoveTimer(int Id) {
  g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(), [Id](const Timer& t) { return t.Id == Id; }),
                 g_timers.end());
}

// Does at most one unit of work: one posted entry, one due timer, or one paint. It returns true
// when work was done, so callers loop until it returns false.
bool ProcessOne() {
  // Called at every record of a long walk: one read of the coarse clock
  // serves the poll and flush throttles; the timers keep the precise one,
  // read only when there are timers.
  const auto coarse = CoarseNow();
  if (coarse - g_last_poll >= std::chrono::milliseconds(10)) {
    g_last_poll = coarse;
    Guarded([] { uiback::Poll(false, 0); });
  }
  if (!g_queue.empty()) {
    Posted p = std::move(g_queue.front());
    g_queue.pop_front();
    Guarded([&] { Deliver(p); });
    return true;
  }
  const auto now = g_timers.empty() ? Clock::time_point{} : Clock::now();
  for (auto& t : g_timers) {
    if (t.Due <= now) {
      // Rescheduling is counted from now, not from the old due time, so a late timer does not fire
      // repeatedly to catch up. An interval of 0 still waits 1 ms.
      t.Due = now + std::chrono::milliseconds(std::max(1u, t.Interval));
      TTimer* owner = t.Owner;
      Guarded([owner] { owner->Fire(); });
      // Returning after one timer lets posted work queued by the timer's handler run before the
      // next timer is checked.
      return true;
    }
  }
  if (uiback::PaintPending()) {
    Guarded([] { uiback::PaintAll(); });
    return true;
  }
  uiback::FlushWhenDue(coarse);
  return false;
}

// Blocks in the poll for at most 50 ms, and less when a timer or a pending flush is due sooner.
void Idle() {
  auto now = Clock::now();
  int wait = 50;
  for (const auto& t : g_timers) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.Due - now).count();
    wait = std::min<int>(wait, static_cast<int>(std::max<long long>(0, ms)));
  }
  int f = uiback::Flush(false);
  if (f >= 0) wait = std::min(wait, f);
  g_last_poll = CoarseNow();
  Guarded([wait] { uiback::Poll(true, wait); });
}

bool Busy() { return !g_queue.empty() || !g_timers.empty(); }

bool QuitTaken() { return g_quit; }
void ResetQuit() { g_quit = false; }

}  // namespace uiloop

// ---------------------------------------------------------------------------
// TApplication
// ---------------------------------------------------------------------------

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {
  // The title is the executable's name without its extension. A leading dot, as in ".app", is kept
  // as part of the name.
  title_ = ExtractFileName(ParamStr(0));
  auto dot = title_.rfind('.');
  if (dot != std::string::npos && dot > 0) title_ = title_.substr(0, dot);
  if (title_.empty()) title_ = "dataconv";
}

TApplication::~TApplication() = default;

void TApplication::Initialize() {}

void TApplication::SetActiveState(bool Value) {
  if (Value == active_) return;
  active_ = Value;
  if (Value && OnActivate) OnActivate(this);
  if (!Value && OnDeactivate) OnDeactivate(this);
}

void TApplication::Run() {
  running_ = true;
  // The application's exit procedure frees the windows it owns.
  AddExitProc([this] { DestroyComponents(); });
  if (main_form_) {
    main_form_->Show();
    while (!terminated_) HandleMessage();
  }
  running_ = false;
}

// Only posts the quit, so it takes effect when the loop reaches it, after entries already queued.
void TApplication::Terminate() { uiloop::Post(nullptr, WM_QUIT, 0, 0); }

void TApplication::ProcessMessages() {
  while (uiloop::ProcessOne()) {
  }
}

void TApplication::HandleMessage() {
  if (!uiloop::ProcessOne()) {
    if (OnIdle) OnIdle(this);
    uiloop::Idle();
  }
}

// Rethrows the exception in flight, so it may be called only from inside a catch handler.
void TApplication::HandleException(TObject* Sender) {
  try {
    throw;
  } catch (const Exception& e) {
    HandleException(Sender, e);
  } catch (const std::exception& e) {
    HandleException(Sender, Exception(e.what()));
  }
}

// An assigned OnException replaces the default message box.
void TApplication::HandleException(TObject* Sender, const Exception& E) {
  if (OnException) OnException(Sender, E);
  else ShowException(E);
}

void TApplication::ShowException(const Exception& E) { MessageBox(E.Message, title_, MB_OK | MB_ICONSTOP); }

int TApplication::MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags) {
  return ::MessageBox(nullptr, Text, Caption, Flags);
}

void TApplication::Notification(TComponent* AComponent, TOperation Operation) {
  // Drops the reference when the main form is freed, so Run no longer shows it.
  if (Operation == opRemove && AComponent == main_form_) main_form_ = nullptr;
  TComponent::Notification(AComponent, Operation);
}
