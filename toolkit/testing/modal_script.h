// Answers the real modal dialogs that code under test opens, one step after
// another: each step waits for the next modal window of its kind to be on
// the screen and then acts on it as a user would.
//
//   ModalScript script;
//   script.Then(TModal::kFileDialog, ModalScript::TypeName("/tmp/in.wav"))
//         .Then(TModal::kFileDialog, ModalScript::Cancel());
//   form->Button1->Click();   // opens the dialogs; returns when done
//   EXPECT_EQ(script.Failure(), "");
//
// A step that sees no window of its kind within a few seconds fails the
// script and closes every modal window, so no test hangs; so does a dialog
// that opens when no step is left, and a step that cannot do its part (a
// button or field it needs is missing, or never becomes usable). Each such
// failure is reported to the running test at once, with what the script
// waited for, and Failure() keeps the first. Keep one script alive at a
// time.
#ifndef WZC_TOOLKIT_TESTING_MODAL_SCRIPT_H_
#define WZC_TOOLKIT_TESTING_MODAL_SCRIPT_H_

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/testing/modal.h"

class ModalScript {
 public:
  using Action = std::function<void(TModal&)>;

  ModalScript();
  ~ModalScript();

  ModalScript& Then(TModal::Kind kind, Action act) {
    return Add(kind, std::move(act), false);
  }
  // A step on a dialog that an earlier step acted on and that is open
  // again, as a file dialog after its question was answered with No.
  ModalScript& ThenAgain(TModal::Kind kind, Action act) {
    return Add(kind, std::move(act), true);
  }

  // "" when every step ran, else what went wrong first.
  std::string Failure() const;
  // The texts of the message boxes the script answered, in order.
  const std::vector<std::string>& Messages() const { return messages_; }
  // Waits, handling events, until every step ran or one failed.
  void Finish();
  // Waits a while, handling events, so that a dialog opened too many shows
  // up as a failure.
  void Settle(int ms = 300);

  // Actions on a file dialog: type the name into its name field and press
  // the accept button; press Cancel.
  static Action TypeName(const std::string& name);
  static Action Cancel();
  // Action on a message box: note its text and press the button.
  Action Press(TModal::Button button);

  // For an action that cannot do its part: ends the step, which fails the
  // script with `why` (what it waited for and did not find) and closes
  // every modal window. Only for use inside a step's action.
  [[noreturn]] static void GiveUp(const std::string& why);

 private:
  struct Step {
    TModal::Kind kind;
    Action act;
    bool again;
  };
  ModalScript& Add(TModal::Kind kind, Action act, bool again) {
    steps_.push_back({kind, std::move(act), again});
    return *this;
  }
  void Poll();
  // Runs the step's action on the dialog, failing the script when the
  // action gives up or throws.
  void Act(const Step& step, TModal& dialog);
  void Fail(const std::string& why);

  std::deque<Step> steps_;
  std::unique_ptr<TRepeating> timer_;
  // Set to false when the script goes, for the actions still to run.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The modal windows acted on: a dialog that is still open after its step
  // (as while a question it asked closes) is neither a new step's target
  // nor unexpected.
  std::vector<std::shared_ptr<TModal>> handled_;
  int waited_ms_ = 0;
  std::string failure_;
  std::string trace_;  // the dialogs answered, for failure messages
  std::vector<std::string> messages_;
};

#endif  // WZC_TOOLKIT_TESTING_MODAL_SCRIPT_H_
