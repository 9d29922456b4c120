// The dialog script's own failures: a step that cannot do its part fails
// the test at once, says what it waited for, and closes the dialog, so the
// code that opened the dialog returns instead of waiting for ever.
#include "toolkit/testing/modal_script.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "toolkit/testing/modal_script_cases.h"
#include "toolkit/vcl.h"

namespace {

// Shows an error display with the text "boom" and its one button, OK.
void ShowBoom() {
  Exception error("boom");
  Application->ShowException(&error);
}

TEST(ModalScript, AStepThatCannotActFailsTheTestAtOnceAndClosesTheDialog) {
  std::vector<TModalScriptCase> cases = {
      {"presses a button the message box lacks",
       [](ModalScript& s) { s.Then(TModal::kMessageBox, s.Press(TModal::kYes)); }, ShowBoom,
       "the message box 'boom' has no Yes button; answered: message box 'boom'"},
      {"throws",
       [](ModalScript& s) {
         s.Then(TModal::kMessageBox, [](TModal&) { throw std::runtime_error("lost"); });
       },
       ShowBoom, "the step on the message box 'boom' threw: lost; answered: message box 'boom'"},
      {"expects a file dialog where a message box comes",
       [](ModalScript& s) { s.Then(TModal::kFileDialog, ModalScript::TypeName("x.wav")); },
       ShowBoom,
       "expected a file dialog, found the message box 'boom'; answered: message box 'boom'"},
  };
  // What the window system's own file dialog does with a name it does not
  // take differs between the backends.
  cases.push_back(RefusedNameCase());
  for (const TModalScriptCase& c : cases) {
    SCOPED_TRACE(std::string("a step that ") + c.step);
    // The failure as given, or with any text in place of kSystemWords.
    const std::size_t words = c.failure.find(kSystemWords);
    const std::string before = c.failure.substr(0, words);
    const std::string after =
        words == std::string::npos ? "" : c.failure.substr(words + kSystemWords.size());
    auto fits = [&](const std::string& got) {
      if (words == std::string::npos) return got == c.failure;
      return got.size() > before.size() + after.size() && got.starts_with(before) &&
             got.ends_with(after);
    };
    ModalScript script;
    c.add(script);
    EXPECT_NONFATAL_FAILURE(c.open(), "dialog script: " + before);
    EXPECT_PRED1(fits, script.Failure());
    EXPECT_EQ(ActiveModal(), nullptr);
    script.Settle();
    EXPECT_PRED1(fits, script.Failure()) << "a later failure took its place";
  }
}

}  // namespace
