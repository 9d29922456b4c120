// What the file dialogs show on the Windows API: the "Open as read-only"
// check box only where the options ask for it; and the process's current
// folder, which they leave as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "toolkit/win32/win32_bridge.h"

#include <dlgs.h>

#include "convert/testing/file.h"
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

std::wstring CurrentFolder() {
  std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
  folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  return folder;
}

using CurrentFolderTest = flash::testing::FolderTest;

TEST_F(CurrentFolderTest, IsTheSameAfterEachFileDialogAsBefore) {
  // The program started in one folder; the files are chosen in another, as
  // on a USB stick, which could not be ejected while it is the current one.
  std::filesystem::create_directory(dir_ / "start");
  std::filesystem::create_directory(dir_ / "stick");
  const std::string stick = Path("stick");
  flash::testing::WriteFile(stick + "\\song.wav", {1, 2, 3});
  const std::wstring before = CurrentFolder();
  ASSERT_TRUE(SetCurrentDirectoryW(Wide(Path("start")).c_str()));
  const std::wstring start = CurrentFolder();

  struct Case {
    const char* what;
    bool save;
    ModalScript::Action act;
    bool chosen;
  } cases[] = {
      {"a file opened", false, ModalScript::TypeName(stick + "\\song.wav"), true},
      {"a file saved", true, ModalScript::TypeName(stick + "\\image.bin"), true},
      {"cancelled in the other folder", false,
       [&](TModal& d) {
         d.TypeName(stick);  // a folder's name: the dialog goes into it
         HandleEventsUntil(
             [&] {
               std::vector<std::string> names = d.ListedNames();
               return std::count(names.begin(), names.end(), "song.wav") > 0;
             },
             5000);
         d.Press(TModal::kCancel);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TOpenDialog open(nullptr);
    TSaveDialog save(nullptr);
    TOpenDialog& dialog = c.save ? save : open;
    ModalScript script;
    script.Then(TModal::kFileDialog, c.act);
    EXPECT_EQ(dialog.Execute(), c.chosen);
    EXPECT_EQ(script.Failure(), "");
    EXPECT_TRUE(CurrentFolder() == start) << Utf8(CurrentFolder()).str();
  }
  SetCurrentDirectoryW(before.c_str());
}

}  // namespace
