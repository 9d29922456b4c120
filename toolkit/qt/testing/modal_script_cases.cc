#include "toolkit/testing/modal_script_cases.h"

#include <gtest/gtest.h>

#include "toolkit/testing/modal_script.h"
#include "toolkit/vcl.h"

// Qt's dialog keeps its Open button disabled while the name is not that
// of an existing file.
TModalScriptCase RefusedNameCase() {
  return {"types a name the dialog does not take",
          [](ModalScript& s) {
            s.Then(TModal::kFileDialog, ModalScript::TypeName("/nonexistent/missing.wav"));
          },
          [] {
            TOpenDialog dialog(nullptr);
            dialog.SetName("OpenDialog1");
            dialog.SetOptions({ofFileMustExist});
            EXPECT_FALSE(dialog.Execute());
          },
          "the Open button of the file dialog 'OpenDialog1' stayed disabled for 5 s "
          "after typing '/nonexistent/missing.wav'; answered: file dialog 'OpenDialog1'"};
}
