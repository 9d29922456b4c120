// The modal windows on the Windows API: the system's file dialogs and
// message boxes (windows of the dialog class), acted on with the messages
// a user's keys and clicks send.
#include "toolkit/testing/modal.h"

#include "toolkit/win32/win32_bridge.h"

#include <commctrl.h>
#include <algorithm>
#include <dlgs.h>

#include "toolkit/dialogs.h"
#include "toolkit/testing/modal_script.h"
#include "toolkit/win32/testing/events.h"

namespace {

const int kMessageText = 0xFFFF;  // the static text of a message box

bool IsDialogWindow(HWND hwnd) {
  // A longer class name is cut to 15 characters, which still cannot equal the six of the dialog
  // class.
  wchar_t name[16];
  return GetClassNameW(hwnd, name, 16) && lstrcmpW(name, L"#32770") == 0;
}

BOOL CALLBACK NoteShownDialog(HWND hwnd, LPARAM list) {
  if (IsWindowVisible(hwnd) && IsDialogWindow(hwnd)) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
  }
  return TRUE;
}

// The thread's dialog windows on the screen.
std::vector<HWND> ShownDialogs() {
  std::vector<HWND> dialogs;
  EnumThreadWindows(GetCurrentThreadId(), NoteShownDialog, reinterpret_cast<LPARAM>(&dialogs));
  return dialogs;
}

struct ChildSearch {
  const wchar_t* window_class;
  int id;
  HWND found;
};

BOOL CALLBACK MatchChild(HWND hwnd, LPARAM s) {
  auto* search = reinterpret_cast<ChildSearch*>(s);
  wchar_t name[64];
  // Both ID and class must match, because EnumChildWindows also descends into nested windows,
  // where an ID may occur again. Returning FALSE then ends the search at the first match.
  if (GetDlgCtrlID(hwnd) == search->id && GetClassNameW(hwnd, name, 64) &&
      lstrcmpiW(name, search->window_class) == 0) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

// A window of the class with the control ID among all the parent's.
HWND FindChild(HWND parent, const wchar_t* window_class, int id) {
  ChildSearch search{window_class, id, nullptr};
  EnumChildWindows(parent, MatchChild, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// kOk and kAccept share IDOK, so a file dialog's accepting button is found by the same ID as a
// message box's OK.
int ButtonId(TModal::Button which) {
  switch (which) {
    case TModal::kOk: return IDOK;
    case TModal::kYes: return IDYES;
    case TModal::kNo: return IDNO;
    case TModal::kAccept: return IDOK;
    case TModal::kCancel: return IDCANCEL;
  }
  return 0;
}

// A button's text as a user reads it: without the '&' of its access key.
std::string Label(HWND button) {
  std::wstring text = WindowText(button), shown;
  for (wchar_t c : text) {
    if (c != L'&') shown += c;
  }
  return Utf8(shown).str();
}

class TWinModal : public TModal {
 public:
  explicit TWinModal(HWND hwnd) : hwnd_(hwnd) {}

  // The order of the tests matters: a file dialog has an IDOK button too, so it must be recognised
  // before the message box test. A box with only Yes and No buttons is still recognised by its
  // text control.
  Kind GetKind() const override {
    if (NameField() || FindChild(hwnd_, L"SHELLDLL_DefView", lst2)) return kFileDialog;
    if (GetDlgItem(hwnd_, kMessageText) || GetDlgItem(hwnd_, IDOK)) return kMessageBox;
    return kOther;
  }
  std::string Name() const override {
    switch (GetKind()) {
      case kFileDialog: {
        // The component's name is preferred to the window's caption, which is used when no toolkit
        // file dialog is executing.
        TOpenDialog* d = ExecutingFileDialog();
        return "file dialog '" + (d ? d->GetName().str() : Utf8(WindowText(hwnd_)).str()) + "'";
      }
      case kMessageBox:
        return "message box '" + Text() + "'";
      default:
        return "dialog '" + Utf8(WindowText(hwnd_)).str() + "'";
    }
  }
  bool IsOpen() const override { return IsWindow(hwnd_) && IsWindowVisible(hwnd_); }
  // Two objects are equal when they wrap the same window and it still exists; a closed dialog
  // equals nothing, not even itself.
  bool Is(const TModal& other) const override {
    auto* o = dynamic_cast<const TWinModal*>(&other);
    return o && o->hwnd_ == hwnd_ && IsWindow(hwnd_);
  }

  std::string Title() const override { return Utf8(WindowText(hwnd_)).str(); }
  std::string Text() const override {
    HWND text = GetDlgItem(hwnd_, kMessageText);
    return text ? Utf8(WindowText(text)).str() : "";
  }
  std::vector<std::string> FileTypes() const override {
    std::vector<std::string> types;
    HWND combo = GetDlgItem(hwnd_, cmb1);
    if (!combo) return types;
    LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      // CB_GETLBTEXTLEN leaves out the terminating null that CB_GETLBTEXT writes, hence the extra
      // character. The count returned then trims it: a three-character item gets a buffer of four
      // and ends with size three.
      std::wstring item(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) + 1, L'\0');
      item.resize(SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data())));
      types.push_back(Utf8(item).str());
    }
    return types;
  }
  std::vector<std::string> ListedNames() const override {
    std::vector<std::string> names;
    HWND view = FindChild(hwnd_, L"SHELLDLL_DefView", lst2);
    // The list view is a direct child of the shell's view window, so it is looked for in two
    // steps; if either is absent the result is empty.
    HWND list = view ? FindWindowExW(view, nullptr, WC_LISTVIEWW, nullptr) : nullptr;
    if (!list) return names;
    LRESULT n = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      wchar_t text[MAX_PATH] = L"";
      // The zeroed item leaves iSubItem at 0, so the text read is the first column's.
      LVITEMW item{};
      item.pszText = text;
      item.cchTextMax = MAX_PATH;
      SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
      names.push_back(Utf8(text).str());
    }
    return names;
  }
  bool IsSizable() const override {
    return (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_THICKFRAME) != 0;
  }
  bool HasButton(Button which) const override { return Find(which) != nullptr; }

  void TypeName(const std::string& name) override {
    HWND edit = NameField();
    if (!edit) ModalScript::GiveUp("the " + Name() + " has no name field");
    // Whatever is in the field is selected and deleted, then the name is
    // typed character by character.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_CLEAR, 0, 0);
    std::wstring wide = Wide(name);
    for (wchar_t c : wide) SendMessageW(edit, WM_CHAR, c, 1);
    // The characters were sent, not posted, so the field has handled them all by now. Reading it
    // back catches any character it refused or altered before the dialog acts on a wrong name.
    std::wstring shown = WindowText(edit);
    if (shown != wide) {
      ModalScript::GiveUp("the name field of the " + Name() + " shows '" +
                          Utf8(shown).str() + "' after typing '" + name + "'");
    }
    Press(kAccept);
  }

  // The click is posted, so this returns before the dialog reacts. Sending it would hold the
  // caller inside the click for as long as any further dialog it opens stays up.
  void Press(Button which) override {
    HWND button = Find(which);
    if (!button) {
      ModalScript::GiveUp("the " + Name() + " has no " + ButtonName(which) + " button");
    }
    if (!IsWindowEnabled(button)) {
      ModalScript::GiveUp("the " + Label(button) + " button of the " + Name() +
                          " is disabled");
    }
    // As a click: the button sends its notification when it is let go.
    PostMessageW(button, BM_CLICK, 0, 0);
  }

 private:
  // The file dialog's name field: the edit control of its name box.
  HWND NameField() const {
    // The name box is an extended combo box, which is asked for its edit control first. If it
    // gives none, the edit is searched for by ID among the box's descendants, then as any direct
    // Edit child. A dialog without such a box, or with no edit in it, falls back to the plain edit
    // field.
    HWND box = GetDlgItem(hwnd_, cmb13);
    if (box) {
      HWND edit = reinterpret_cast<HWND>(SendMessageW(box, CBEM_GETEDITCONTROL, 0, 0));
      if (!edit) edit = FindChild(box, L"Edit", cmb13);
      if (!edit) edit = FindWindowExW(box, nullptr, L"Edit", nullptr);
      if (edit) return edit;
    }
    return GetDlgItem(hwnd_, edt1);
  }
  // A hidden button counts as absent, but a disabled one is returned, so Press can report the two
  // cases differently. The class check rejects other controls that carry the same ID.
  HWND Find(Button which) const {
    HWND button = GetDlgItem(hwnd_, ButtonId(which));
    if (!button || !IsWindowVisible(button)) return nullptr;
    wchar_t name[16];
    if (!GetClassNameW(button, name, 16) || lstrcmpiW(name, L"Button") != 0) return nullptr;
    return button;
  }

  HWND hwnd_;
};

// The timer lives exactly as long as this object: destroying it stops the repetition.
class TWinRepeating : public TRepeating {
 public:
  TWinRepeating(int ms, std::function<void()> f) : id_(RunRepeating(std::move(f), ms)) {}
  ~TWinRepeating() override { StopRepeating(id_); }

 private:
  unsigned id_;
};

}  // namespace

std::shared_ptr<TModal> ActiveModal() {
  // The one that takes input: a dialog that opened a further one is
  // disabled meanwhile.
  for (HWND hwnd : ShownDialogs()) {
    if (IsWindowEnabled(hwnd)) return std::make_shared<TWinModal>(hwnd);
  }
  return nullptr;
}

// The dialogs are collected first and then closed one by one. Neither way of closing finishes
// here: the posted command waits for the dialog's loop, and EndDialog only marks the dialog to
// end. Their calls return once control is back in those loops.
void CloseAllModal() {
  for (HWND hwnd : ShownDialogs()) {
    TWinModal modal(hwnd);
    if (modal.GetKind() == TModal::kFileDialog) {
      // The dialog's own Cancel, which makes its call return false.
      PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
    } else {
      EndDialog(hwnd, IDCANCEL);
    }
  }
}

std::unique_ptr<TRepeating> Every(int ms, std::function<void()> f) {
  return std::make_unique<TWinRepeating>(ms, std::move(f));
}

void HandleEventsFor(int ms) {
  // The condition is never true, so the loop runs for the full time and its result carries no
  // information.
  HandleEventsUntil([] { return false; }, ms);
}

bool HandleEventsUntil(const std::function<bool()>& done, int ms) {
  // Messages are dispatched and the condition tested at least once, even when `ms` is 0.
  const ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    DispatchWaitingMessages();
    if (done()) return true;
    // Read once per round, so the unsigned `end - now` below cannot wrap: the deadline check has
    // already ruled out a later time.
    ULONGLONG now = GetTickCount64();
    if (now >= end) return done();
    // Waits for a message, but at most 20 ms, so a condition that changes without one is still
    // noticed. With 500 ms left it waits up to 20, with 7 left up to 7. MWMO_INPUTAVAILABLE makes
    // it return also for input that was already seen but left in the queue.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min<ULONGLONG>(end - now, 20)),
                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}
