// TApplication on the Windows API: the thread's message loop with the
// dialog keys, and MessageBoxW for errors.
#include "toolkit/forms.h"
#include "toolkit/backend.h"

#include "toolkit/win32/win32_bridge.h"

namespace {

// The visible top-level windows of the backend's forms.
std::vector<HWND> ShownForms() {
  std::vector<HWND> forms;
  for (const auto& [hwnd, impl] : BackendWindows()) {
    if (dynamic_cast<TForm*>(impl->control) && IsWindowVisible(hwnd)) {
      forms.push_back(hwnd);
    }
  }
  return forms;
}

// The program's file name without its folder and extension.
std::wstring ProgramName() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
  return name.substr(0, name.find_last_of(L'.'));
}

}  // namespace

TApplication::TApplication(TComponent* owner) : TComponent(owner) {
  RegisterWindowClasses();
}

void TApplication::RunEventLoop() {
  MSG msg;
  while (running_ && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchWindowMessage(msg);
}

void TApplication::Terminate() {
  // Only Run's loop takes the quit message: left in the queue, it would end
  // the next dialog's instead.
  if (running_) PostQuitMessage(0);
}

// Nothing to do here: during a command only ProcessMessages reads the
// queue for the forms, and drops their input, as ShowException drops what
// waits before its message. The system's dialogs run their own loops,
// which give no input to the forms they disable and end as soon as the
// dialog does.
TCommandScope::TCommandScope() {}
TCommandScope::~TCommandScope() {}

void TApplication::ProcessMessages() {
  // The caller is in the middle of a command: a click or key that comes
  // now was meant for the window as it was, and must not start anything
  // (a second command inside this one). It is dropped, not kept for later.
  DispatchWaitingMessages(kDropInput);
  // Whatever is still to be painted is painted now, before the caller holds
  // the thread; a last look at the queue hands it to the screen.
  for (HWND form : ShownForms()) {
    RedrawWindow(form, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
  GdiFlush();
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

void TApplication::ShowException(Exception* error) {
  HWND main = WindowOf(main_form_);
  HWND owner = main && IsWindowVisible(main) ? main : nullptr;
  // The application's title, else the main form's caption, else the
  // program's name.
  std::wstring title = Wide(GetTitle().str());
  if (title.empty() && main) title = WindowText(main);
  if (title.empty()) title = ProgramName();
  std::wstring text = Wide(error ? error->Message.str() : std::string());
  // A click or key that came before the message was on the screen (while
  // a command failed) was meant neither for the message nor, once it is
  // closed, for the window; the message's own loop would deliver it.
  DropWaitingInput();
  MessageBoxW(owner, text.c_str(), title.c_str(),
              MB_OK | MB_ICONERROR | (owner ? MB_APPLMODAL : MB_TASKMODAL));
}
