// What the file dialogs show on the Windows API: the "Open as read-only"
// check box only where the options ask for it.
#include <gtest/gtest.h>

#include "toolkit/win32/win32_bridge.h"

#include <dlgs.h>

#include "toolkit/testing/modal_script.h"
#include "toolkit/vcl.h"

namespace {

BOOL CALLBACK NoteDialog(HWND hwnd, LPARAM found) {
  wchar_t name[16];
  if (IsWindowVisible(hwnd) && GetClassNameW(hwnd, name, 16) && lstrcmpW(name, L"#32770") == 0) {
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
  }
  return TRUE;
}

// Whether the thread's file dialog on the screen shows the check box.
bool ShowsReadOnlyBox() {
  HWND dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), NoteDialog, reinterpret_cast<LPARAM>(&dialog));
  HWND box = dialog ? GetDlgItem(dialog, chx1) : nullptr;
  return box && IsWindowVisible(box);
}

TEST(TOpenDialog, ShowsTheReadOnlyBoxOnlyWithoutOfHideReadOnly) {
  struct Case {
    const char* options;
    bool keep_defaults;
    bool box;
  } cases[] = {
      {"the toolkit's own", true, false},
      {"none", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("options: ") + c.options);
    TOpenDialog dialog(nullptr);
    if (!c.keep_defaults) dialog.SetOptions({});
    bool box = !c.box;
    ModalScript script;
    script.Then(TModal::kFileDialog, [&](TModal& d) {
      box = ShowsReadOnlyBox();
      d.Press(TModal::kCancel);
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(script.Failure(), "");
    EXPECT_EQ(box, c.box);
  }
}

}  // namespace
