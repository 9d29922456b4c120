// Answers the real modal dialogs that code under test opens, one step after
// another: each step waits for the next modal widget of its kind to be on
// the screen and then acts on it as a user would.
//
//   ModalScript script;
//   script.Then<QFileDialog>(TypeName("/tmp/in.wav"))
//         .Then<QFileDialog>(Cancel());
//   form->Button1->Click();   // opens the dialogs; returns when done
//   EXPECT_EQ(script.Failure(), "");
//
// A step that sees no dialog of its kind within a few seconds fails the
// script and closes every modal widget, so no test hangs; so does a dialog
// that opens when no step is left, and a step that cannot do its part (a
// button or field it needs is missing, or never becomes usable). Each such
// failure is reported to the running test at once, with what the script
// waited for, and Failure() keeps the first. Keep one script alive at a
// time.
#ifndef WZC_TOOLKIT_TESTING_MODAL_SCRIPT_H_
#define WZC_TOOLKIT_TESTING_MODAL_SCRIPT_H_

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// Types the text into the widget key by key, as a user would.
void TypeText(QWidget* widget, const QString& text);

class ModalScript {
 public:
  ModalScript();
  ~ModalScript();

  template <class W>
  ModalScript& Then(std::function<void(W*)> act) {
    return Add<W>(std::move(act), false);
  }
  // A step on a dialog that an earlier step acted on and that is open
  // again, as a file dialog after its question was answered with No.
  template <class W>
  ModalScript& ThenAgain(std::function<void(W*)> act) {
    return Add<W>(std::move(act), true);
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
  static std::function<void(QFileDialog*)> TypeName(const std::string& name);
  static std::function<void(QFileDialog*)> Cancel();
  // Actions on a message box: note its text and press the button.
  std::function<void(QMessageBox*)> Press(QMessageBox::StandardButton button);

  // For an action that cannot do its part: ends the step, which fails the
  // script with `why` (what it waited for and did not find) and closes
  // every modal widget. Only for use inside a step's action.
  [[noreturn]] static void GiveUp(const std::string& why);

 private:
  struct Step {
    const char* kind;
    std::function<void(QWidget*)> act;
    bool again;
  };
  template <class W>
  ModalScript& Add(std::function<void(W*)> act, bool again) {
    steps_.push_back({W::staticMetaObject.className(),
                      [act](QWidget* w) {
                        W* typed = qobject_cast<W*>(w);
                        if (!typed) {
                          GiveUp(std::string("expected a ") +
                                 W::staticMetaObject.className() + ", found a " +
                                 w->metaObject()->className());
                        }
                        act(typed);
                      },
                      again});
    return *this;
  }
  void Poll();
  // Runs the step's action on the dialog, failing the script when the
  // action gives up or throws.
  void Act(const Step& step, QWidget* dialog);
  void Fail(const std::string& why);

  std::deque<Step> steps_;
  QTimer timer_;
  // The modal widgets acted on: a dialog that is still open after its step
  // (as while a question it asked closes) is neither a new step's target
  // nor unexpected.
  std::vector<QPointer<QWidget>> handled_;
  int waited_ms_ = 0;
  std::string failure_;
  std::string trace_;  // the dialogs answered, for failure messages
  std::vector<std::string> messages_;
};

#endif  // WZC_TOOLKIT_TESTING_MODAL_SCRIPT_H_
