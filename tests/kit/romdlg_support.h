// Answers the suite's message dialogs from inside their modal loop, as a
// person would (clicks, keys), and records what each box showed.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/actives.h"
#include "kit/cliunit.h"
#include "kit/mbuttons.h"
#include "platform/ui/forms.h"
#include "tests/common/testinput.h"

namespace dlgtest {

struct SeenBox {
  std::string Caption;
  std::string Message;               // the caption of the label named "Message"
  std::vector<std::string> Buttons;  // button captions, in creation order
};

using Action = std::function<void(TMessageForm* Form)>;

inline std::vector<TNiceButton*> ButtonsOf(TForm* Form) {
  std::vector<TNiceButton*> buttons;
  for (int i = 0; i < Form->ComponentCount(); ++i)
    if (auto* b = dynamic_cast<TNiceButton*>(Form->Components(i))) buttons.push_back(b);
  return buttons;
}

inline TNiceButton* ButtonCaptioned(TForm* Form, const std::string& Caption) {
  for (TNiceButton* b : ButtonsOf(Form))
    if (b->Caption() == Caption) return b;
  return nullptr;
}

// A left click in the middle of the button's face.
inline Action Click(const std::string& ButtonCaption) {
  return [ButtonCaption](TMessageForm* Form) {
    TNiceButton* b = ButtonCaptioned(Form, ButtonCaption);
    if (b) testinput::Click(b, b->Width() / 2, b->Height() / 2);
  };
}

inline Action Key(Word VirtualKey) {
  return [VirtualKey](TMessageForm*) { testinput::PressKey(VirtualKey); };
}

// A right click at a point of the named component (the form itself for "").
inline Action RightClick(const std::string& Component, int X, int Y) {
  return [Component, X, Y](TMessageForm* Form) {
    TControl* c = Component.empty() ? Form : dynamic_cast<TControl*>(Form->FindComponent(Component));
    if (c) testinput::Click(c, X, Y, mbRight);
  };
}

// Runs Then after First on the same box (e.g. a look at the box, then a click).
inline Action Both(Action First, Action Then) {
  return [First, Then](TMessageForm* Form) {
    First(Form);
    Then(Form);
  };
}

// Each box that opens gets the next action. A box still open after its action
// (one that did not close it) gets the following action too.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(std::vector<Action> Actions) : state_(std::make_shared<State>()) {
    state_->Actions = std::move(Actions);
    Arm(state_);
  }
  // Lets a poll still queued run out, so that nothing of it outlives the test.
  ~BoxAnswerer() {
    state_->Stopped = true;
    testinput::RunUntil([this] { return state_.use_count() == 1; }, 500);
  }
  BoxAnswerer(const BoxAnswerer&) = delete;
  BoxAnswerer& operator=(const BoxAnswerer&) = delete;

  const std::vector<SeenBox>& Seen() const { return state_->Seen; }
  bool AllUsed() const { return state_->Next == state_->Actions.size(); }

 private:
  struct State {
    std::vector<Action> Actions;
    size_t Next = 0;
    std::vector<SeenBox> Seen;
    bool Stopped = false;
  };
  static void Arm(const std::shared_ptr<State>& S) {
    testinput::QueueAfter(1, [S] { Poll(S); });
  }
  static void Poll(const std::shared_ptr<State>& S) {
    if (S->Stopped || S->Next >= S->Actions.size()) return;
    auto* Form = dynamic_cast<TMessageForm*>(Screen->ActiveForm());
    if (Form && Form->Showing() && Form->ModalResult() == mrNone) {
      SeenBox Box;
      Box.Caption = Form->Caption();
      if (auto* Label = dynamic_cast<TControl*>(Form->FindComponent("Message"))) Box.Message = Label->Caption();
      for (TNiceButton* b : ButtonsOf(Form)) Box.Buttons.push_back(b->Caption());
      S->Seen.push_back(Box);
      S->Actions[S->Next++](Form);
      if (S->Next >= S->Actions.size()) return;
    }
    Arm(S);
  }
  std::shared_ptr<State> state_;
};

}  // namespace dlgtest
