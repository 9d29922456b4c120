// The file dialogs on the Windows API: the system's own, through
// GetOpenFileNameW and GetSaveFileNameW.
#include "toolkit/dialogs.h"

#include <cstdio>

#include "toolkit/filter.h"
#include "toolkit/forms.h"
#include "toolkit/win32/win32_bridge.h"

#include <commdlg.h>

namespace {

TOpenDialog* executing = nullptr;

// The dialog's file types as the API takes them: description and patterns
// (joined by ';'), each ended by a NUL, and one NUL more at the end.
std::wstring FileTypes(const AnsiString& filter) {
  std::wstring types;
  for (const TFileType& type : ParseFilter(filter)) {
    std::string patterns;
    for (const std::string& p : type.patterns) {
      patterns += (patterns.empty() ? "" : ";") + p;
    }
    types += Wide(type.description) + L'\0' + Wide(patterns) + L'\0';
  }
  return types.empty() ? types : types + L'\0';
}

// The dialog's owner: the form that is active, else the main form when it is
// on the screen.
HWND Owner() {
  HWND active = GetActiveWindow();
  if (active && dynamic_cast<TForm*>(ControlOf(active))) return active;
  if (Application && Application->GetMainForm()) {
    HWND main = WindowOf(Application->GetMainForm());
    if (IsWindowVisible(main)) return main;
  }
  return nullptr;
}

// The process's current folder, put back when it goes, however the dialog
// ended (a file chosen, cancelled, failed). The system's file dialogs make
// the folder they show current, the open dialog even with OFN_NOCHANGEDIR;
// left so, the folder of the last file chosen would be in use until the
// program ends, and a USB stick it is on could not be ejected meanwhile.
class TCurrentFolderKept {
 public:
  TCurrentFolderKept() {
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    folder_.resize(n);
    n = GetCurrentDirectoryW(n, folder_.data());
    folder_.resize(n < folder_.size() ? n : 0);
  }
  ~TCurrentFolderKept() {
    if (!folder_.empty()) SetCurrentDirectoryW(folder_.c_str());
  }
  TCurrentFolderKept(const TCurrentFolderKept&) = delete;
  TCurrentFolderKept& operator=(const TCurrentFolderKept&) = delete;

 private:
  std::wstring folder_;
};

}  // namespace

TOpenDialog* ExecutingFileDialog() { return executing; }

bool TOpenDialog::Execute() {
  std::wstring types = FileTypes(filter_);
  std::wstring default_ext = Wide(default_ext_.str());
  // Room for the longest path the API has.
  std::wstring name = Wide(file_name_.str());
  name.resize(32768, L'\0');

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = Owner();
  ofn.lpstrFilter = types.empty() ? nullptr : types.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = name.data();
  ofn.nMaxFile = static_cast<DWORD>(name.size());
  ofn.lpstrDefExt = default_ext.empty() ? nullptr : default_ext.c_str();
  // The program keeps nothing from one start to the next, and the chosen
  // files go into none of the user's lists of recent documents either.
  // The current folder is kept around the call, not by OFN_NOCHANGEDIR,
  // which Windows's open dialog ignores (and with which Wine's dialogs
  // would keep it themselves, so that no test under Wine could tell whether
  // the program does).
  ofn.Flags = OFN_EXPLORER | OFN_DONTADDTORECENT;
  if (options_.count(ofOverwritePrompt)) ofn.Flags |= OFN_OVERWRITEPROMPT;
  if (options_.count(ofHideReadOnly)) ofn.Flags |= OFN_HIDEREADONLY;
  if (options_.count(ofEnableSizing)) ofn.Flags |= OFN_ENABLESIZING;
  if (options_.count(ofFileMustExist)) ofn.Flags |= OFN_FILEMUSTEXIST;

  TOpenDialog* outer = executing;
  executing = this;
  BOOL chosen;
  {
    TCurrentFolderKept folder;
    chosen = IsSaveDialog() ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  }
  executing = outer;
  if (!chosen) {
    // A cancel is no error; anything else the dialog reports is.
    if (DWORD error = CommDlgExtendedError()) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%04lX", static_cast<unsigned long>(error));
      throw Exception(AnsiString("the file dialog ") + GetName() + " failed: error " + code);
    }
    return false;
  }
  file_name_ = Utf8(name.c_str());
  return true;
}
