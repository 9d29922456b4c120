// The dialog script's own failures: a step that cannot do its part fails
// the test at once, says what it waited for, and closes the dialog, so the
// code that opened the dialog returns instead of waiting for ever.
#include "toolkit/testing/modal_script.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <functional>
#include <stdexcept>
#include <string>

#include "toolkit/vcl.h"

namespace {

// Shows an error display with the text "boom" and its one button, OK.
void ShowBoom() {
  Exception error("boom");
  Application->ShowException(&error);
}

TEST(ModalScript, AStepThatCannotActFailsTheTestAtOnceAndClosesTheDialog) {
  struct Case {
    const char* step;
    std::function<void(ModalScript&)> add;
    std::function<void()> open;  // opens the dialog; returns when it is closed
    std::string failure;
  } cases[] = {
      {"presses a button the message box lacks",
       [](ModalScript& s) { s.Then<QMessageBox>(s.Press(QMessageBox::Yes)); }, ShowBoom,
       "the QMessageBox(ErrorDisplay) 'boom' has no Yes button; "
       "answered: QMessageBox(ErrorDisplay)"},
      {"throws",
       [](ModalScript& s) {
         s.Then<QMessageBox>([](QMessageBox*) { throw std::runtime_error("lost"); });
       },
       ShowBoom,
       "the step on the QMessageBox(ErrorDisplay) threw: lost; "
       "answered: QMessageBox(ErrorDisplay)"},
      {"types a name the dialog does not take",
       [](ModalScript& s) {
         s.Then<QFileDialog>(ModalScript::TypeName("/nonexistent/missing.wav"));
       },
       [] {
         TOpenDialog dialog(nullptr);
         dialog.SetName("OpenDialog1");
         dialog.SetOptions({ofFileMustExist});
         EXPECT_FALSE(dialog.Execute());
       },
       "the Open button of the QFileDialog(OpenDialog1) stayed disabled for 5 s "
       "after typing '/nonexistent/missing.wav'; answered: QFileDialog(OpenDialog1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("a step that ") + c.step);
    ModalScript script;
    c.add(script);
    EXPECT_NONFATAL_FAILURE(c.open(), "dialog script: " + c.failure);
    EXPECT_EQ(script.Failure(), c.failure);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    script.Settle();
    EXPECT_EQ(script.Failure(), c.failure) << "a later failure took its place";
  }
}

}  // namespace
