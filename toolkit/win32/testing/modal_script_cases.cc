#include "toolkit/testing/modal_script_cases.h"

#include <gtest/gtest.h>

#include "toolkit/testing/modal_script.h"
#include "toolkit/vcl.h"

// The system's dialog answers a name it does not take with a message box
// of its own, which the script did not expect.
TModalScriptCase RefusedNameCase() {
  return {"types a name the dialog does not take",
          [](ModalScript& s) {
            s.Then(TModal::kFileDialog, ModalScript::TypeName("C:\\nonexistent\\missing.wav"));
          },
          [] {
            TOpenDialog dialog(nullptr);
            dialog.SetName("OpenDialog1");
            dialog.SetOptions({ofFileMustExist});
            EXPECT_FALSE(dialog.Execute());
          },
          "unexpected message box '" + kSystemWords + "'; answered: file dialog 'OpenDialog1'"};
}
