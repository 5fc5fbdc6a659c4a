// The message boxes a test expects, answered as a person would
// (dlgtest::BoxAnswerer: clicks, keys), with a bound of the test's own on
// its wait for them. A test that makes the code show a modal box waits in
// the box's loop until someone answers it, so a box nobody answers would hang
// the test until the runner's time limit. Here a modal form that is still
// waiting when every answer has been given (a fault that asks once more, an
// answer that missed its box), or that waited longer than kBoxWaitLimit,
// fails the test with its caption and text and is closed with Cancel; after
// kMostClosedBoxes such boxes the test program stops.
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/forms.h"
#include "tests/common/testinput.h"
#include "tests/kit/romdlg_support.h"

namespace dctest {

// Far more than an answer takes, on busy cores and under the sanitizers.
inline constexpr std::chrono::seconds kBoxWaitLimit{30};
inline constexpr int kMostClosedBoxes = 10;

class BoxAnswers {
 public:
  explicit BoxAnswers(std::vector<dlgtest::Action> Actions)
      : answerer_(std::move(Actions)), bound_(std::make_shared<Bound>()) {
    bound_->Answerer = &answerer_;
    Arm(bound_);
  }
  ~BoxAnswers() { bound_->Answerer = nullptr; }
  BoxAnswers(const BoxAnswers&) = delete;
  BoxAnswers& operator=(const BoxAnswers&) = delete;

  // The boxes that were answered, in order.
  const std::vector<dlgtest::SeenBox>& Seen() const { return answerer_.Seen(); }

 private:
  struct Bound {
    const dlgtest::BoxAnswerer* Answerer = nullptr;  // nullptr once the test is done with it
    // The box that waits, known by its form and the answers given before it
    // (a new box can take a closed one's address), and since when.
    const TForm* WaitingFor = nullptr;
    size_t AnsweredBefore = 0;
    std::chrono::steady_clock::time_point WaitingSince{};
    int Closed = 0;
  };

  static void Arm(const std::shared_ptr<Bound>& B) {
    testinput::QueueAfter(1, [B] { Check(B); });
  }

  // The caption and text of Form, line breaks shown as \r.
  static std::string Describe(TForm* Form) {
    std::string Text = "\"" + Form->Caption() + "\"";
    if (auto* Label = dynamic_cast<TControl*>(Form->FindComponent("Message"))) {
      Text += " saying \"";
      for (char C : Label->Caption()) Text += C == '\r' ? std::string("\\r") : std::string(1, C);
      Text += "\"";
    }
    return Text;
  }

  static void Check(const std::shared_ptr<Bound>& B) {
    if (B->Answerer == nullptr) return;
    const auto Now = std::chrono::steady_clock::now();
    const TForm* Waiting = nullptr;
    for (int i = 0; i < Screen->FormCount(); ++i) {
      TForm* Form = Screen->Forms(i);
      if (!Form->FormState().Contains(fsModal) || Form->ModalResult() != mrNone) continue;
      Waiting = Form;
      const size_t Answered = B->Answerer->Seen().size();
      if (Form != B->WaitingFor || Answered != B->AnsweredBefore) {  // another box: its own clock
        B->WaitingFor = Form;
        B->AnsweredBefore = Answered;
        B->WaitingSince = Now;
      }
      const bool NoAnswerLeft = B->Answerer->AllUsed();
      if (!NoAnswerLeft && Now - B->WaitingSince < kBoxWaitLimit) continue;
      ADD_FAILURE() << "the box " << Describe(Form)
                    << (NoAnswerLeft ? " waits for an answer, and the test has none left to give"
                                     : " waited for an answer longer than the test allows")
                    << "; it is closed with Cancel";
      Form->SetModalResult(mrCancel);
      Waiting = nullptr;
      if (++B->Closed >= kMostClosedBoxes) {
        std::fprintf(stderr, "%d boxes nobody answered: the test program stops here\n", B->Closed);
        std::abort();
      }
    }
    if (!Waiting) B->WaitingFor = nullptr;
    Arm(B);
  }

  dlgtest::BoxAnswerer answerer_;
  std::shared_ptr<Bound> bound_;
};

}  // namespace dctest
