// TForm::Close and TApplication::Terminate as backend.h promises them, on
// the real window system of the backend: Close from a click handler, from a
// command that goes on or fails after it, before Show and twice; closing the
// main form, or Terminate, ends Run once the handler has returned. The
// clicks take the route of the window tests' (testing/user.h). Each wait
// has a limit of a few seconds, so a form that does not close fails its
// case rather than holding the run.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/testing/application.h"
#include "toolkit/testing/modal.h"
#include "toolkit/testing/modal_script.h"
#include "toolkit/testing/user.h"
#include "toolkit/vcl.h"

namespace {

// A form built in code whose button closes it: its OnClick runs `command`,
// which closes the form by default.
class TClosingForm : public TForm {
 public:
  TButton* Button1;
  std::function<void()> command = [this] { Close(); };
  int commands = 0;
  explicit TClosingForm(TComponent* owner) : TForm(owner), Button1(new TButton(this)) {
    SetText("Closing");
    Button1->SetParent(this);
    Button1->SetBounds(10, 10, 75, 25);
    Button1->SetText("Close");
    Button1->OnClick = [this](TObject*) {
      ++commands;
      command();
    };
  }
};

TEST(TFormClose, AClickHandlerClosesItsForm) {
  TClosingForm form(nullptr);
  // Twice: a closed form is hidden, not gone, and shows again.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    form.Show();
    ASSERT_TRUE(WaitUntilActive(&form));
    Click(form.Button1);
    EXPECT_EQ(form.commands, round);
    EXPECT_FALSE(form.GetVisible()) << "the handler's Close did not close the form";
    // Nothing of the close is left over to come later.
    HandleEventsFor(100);
    EXPECT_FALSE(form.GetVisible());
  }
}

TEST(TFormClose, AHandlerThatClosesTheMainFormEndsRunOnceItHasReturned) {
  struct Case {
    const char* command;
    std::function<void(TClosingForm&)> after_close;  // what the command does then
    // The error display that comes, answered with OK. With
    // `close_in_display`, the command raises the error at once, and the form
    // is closed from the event loop (as by a timer) while its display is
    // open.
    const char* error = nullptr;
    bool close_in_display = false;
  } cases[] = {
      {"Close", [](TClosingForm&) {}},
      // A long command: the form goes at once, the command goes on with the
      // events let through, and Run ends once it has returned.
      {"Close, then ProcessMessages",
       [](TClosingForm& form) {
         EXPECT_FALSE(form.GetVisible()) << "hidden only once the command returns";
         bool ran = false;
         Later([&ran] { ran = true; });
         Application->ProcessMessages();
         EXPECT_TRUE(ran) << "ProcessMessages stopped handling events after the Close";
       }},
      {"Close twice", [](TClosingForm& form) { form.Close(); }},
      // The error is shown, not ended with the loop, and Run ends after it.
      {"Close, then an error", [](TClosingForm&) { throw Exception("after the close"); },
       "after the close"},
      {"an error, and Close while its display is open", nullptr, "before the close", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TOwnApplication app;
    TClosingForm* form = nullptr;
    Application->CreateForm(classid<TClosingForm>, &form);
    bool returned = false;
    form->command = [&] {
      if (c.close_in_display) throw Exception(c.error);
      form->Close();
      c.after_close(*form);
      returned = true;
    };
    ModalScript script;
    auto ok = script.Press(TModal::kOk);
    bool display_stayed = false;
    if (c.error) {
      script.Then(TModal::kMessageBox, [&](TModal& display) {
        if (!c.close_in_display) return ok(display);
        form->Close();
        EXPECT_FALSE(form->GetVisible());
        // The display stays until it is answered.
        Later(
            [&] {
              std::shared_ptr<TModal> box = ActiveModal();
              display_stayed = box && box->GetKind() == TModal::kMessageBox;
              if (box) ok(*box);
            },
            200);
      });
    }
    Later([form] {
      if (WaitUntilActive(form)) Click(form->Button1);
    });
    EXPECT_TRUE(RunEnds()) << "Run went on after the handler closed the main form";
    EXPECT_EQ(script.Failure(), "");
    if (c.close_in_display) {
      HandleEventsFor(300);  // the answer has come, whether the display was there or not
      EXPECT_TRUE(display_stayed) << "the Close ended the error display";
    }
    EXPECT_EQ(script.Messages(), c.error ? std::vector<std::string>{c.error}
                                         : std::vector<std::string>{});
    EXPECT_EQ(form->commands, 1);
    EXPECT_EQ(returned, !c.error);
    EXPECT_FALSE(form->GetVisible());
  }
}

TEST(TFormClose, BeforeShowItLeavesTheFormHiddenAndRunStillRuns) {
  TOwnApplication app;
  TClosingForm* form = nullptr;
  Application->CreateForm(classid<TClosingForm>, &form);
  form->Close();
  form->Close();
  EXPECT_FALSE(form->GetVisible());
  HandleEventsFor(100);
  // Run shows the main form and runs until the form closes, not at once.
  bool shown_in_run = false;
  Later([&] {
    shown_in_run = WaitUntilActive(form);
    Click(form->Button1);
  });
  EXPECT_TRUE(RunEnds());
  EXPECT_TRUE(shown_in_run) << "Run ended before its main form was on the screen";
  EXPECT_EQ(form->commands, 1);
}

TEST(TApplicationTerminate, FromAHandlerEndsRunOnceItHasReturned) {
  struct Case {
    const char* command;
    std::function<void()> after_terminate;
  } cases[] = {
      {"Terminate", [] {}},
      // The error display ends with the loop, at once: nothing of it is
      // left to hold the program.
      {"Terminate, then an error", [] { throw Exception("after Terminate"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TOwnApplication app;
    TClosingForm* form = nullptr;
    Application->CreateForm(classid<TClosingForm>, &form);
    form->command = [&] {
      Application->Terminate();
      c.after_terminate();
    };
    Later([form] {
      if (WaitUntilActive(form)) Click(form->Button1);
    });
    EXPECT_TRUE(RunEnds()) << "Run went on after Terminate";
    EXPECT_EQ(form->commands, 1);
    EXPECT_EQ(ActiveModal(), nullptr);
  }
}

}  // namespace
