// The parts of the user helper that need no window system: the dialog
// answers, over ModalScript, and the error displays.
#include "toolkit/testing/user.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "toolkit/testing/modal_script.h"

// Turns a user's answers to dialogs into steps of one ModalScript, queued by chained calls before
// the dialogs open, and reads the failure and the messages back from that same script. Error
// displays take another way: a repeating check looks at the open dialog and presses OK, with no
// script involved.
TDialogUser::TDialogUser() : script_(std::make_unique<ModalScript>()) {}
TDialogUser::~TDialogUser() = default;

TDialogUser& TDialogUser::TypeFileName(const std::string& name,
                                       std::vector<std::string>* offered) {
  script_->Then(TModal::kFileDialog, [name, offered](TModal& dialog) {
    // Read first, as typing the name also presses the button. `offered` must still be alive when
    // the dialog comes.
    if (offered) *offered = dialog.FileTypes();
    dialog.TypeName(name);
  });
  return *this;
}

TDialogUser& TDialogUser::CancelFileDialog() {
  script_->Then(TModal::kFileDialog, ModalScript::Cancel());
  return *this;
}

TDialogUser& TDialogUser::Answer(TAnswer answer) {
  // Indexed by TAnswer, so the order must stay Ok, Yes, No: Answer(No) is 2 and picks kNo.
  const TModal::Button buttons[] = {TModal::kOk, TModal::kYes, TModal::kNo};
  script_->Then(TModal::kMessageBox, script_->Press(buttons[answer]));
  return *this;
}

std::string TDialogUser::Failure() const { return script_->Failure(); }
const std::vector<std::string>& TDialogUser::Messages() const {
  return script_->Messages();
}
void TDialogUser::Settle() { script_->Settle(); }

void AnswerErrorDisplays(std::function<void(const std::string& text)> seen) {
  AnswerErrorDisplays([seen](const std::string&, const std::string& text) { seen(text); });
}

void AnswerErrorDisplays(
    std::function<void(const std::string& title, const std::string& text)> seen) {
  auto answered = std::make_shared<std::vector<std::shared_ptr<TModal>>>();
  // Lives as long as the program.
  static std::vector<std::unique_ptr<TRepeating>> answering;
  answering.push_back(Every(20, [seen, answered] {
    std::shared_ptr<TModal> box = ActiveModal();
    if (!box || box->GetKind() != TModal::kMessageBox) return;
    if (std::any_of(answered->begin(), answered->end(),
                    [&](const std::shared_ptr<TModal>& b) { return b->Is(*box); })) {
      return;
    }
    // Noted before `seen` runs and OK is pressed, so a later check that still finds this box open
    // does not report it twice.
    answered->push_back(box);
    seen(box->Title(), box->Text());
    if (!box->HasButton(TModal::kOk)) {
      ADD_FAILURE() << "the error display '" << box->Text() << "' has no OK button";
      CloseAllModal();
      return;
    }
    box->Press(TModal::kOk);
  }));
}
