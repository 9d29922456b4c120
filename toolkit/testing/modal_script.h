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
// script and closes every modal widget, so no test hangs.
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
    steps_.push_back({W::staticMetaObject.className(), [act](QWidget* w) {
                        if (W* typed = qobject_cast<W*>(w)) act(typed);
                      }});
    return *this;
  }

  // "" when every step ran, else what went wrong first.
  std::string Failure() const;
  // The texts of the message boxes the script answered, in order.
  const std::vector<std::string>& Messages() const { return messages_; }
  // Waits, handling events, until every step ran or one failed.
  void Finish();

  // Actions on a file dialog: type the name into its name field and press
  // the accept button; press Cancel.
  static std::function<void(QFileDialog*)> TypeName(const std::string& name);
  static std::function<void(QFileDialog*)> Cancel();
  // Actions on a message box: note its text and press the button.
  std::function<void(QMessageBox*)> Press(QMessageBox::StandardButton button);

 private:
  struct Step {
    const char* kind;
    std::function<void(QWidget*)> act;
  };
  void Poll();
  void Fail(const std::string& why);

  std::deque<Step> steps_;
  QTimer timer_;
  QPointer<QWidget> last_;  // the modal widget acted on last
  int waited_ms_ = 0;
  std::string failure_;
  std::vector<std::string> messages_;
};

#endif  // WZC_TOOLKIT_TESTING_MODAL_SCRIPT_H_
