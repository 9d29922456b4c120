// Inside the Windows backend only: the Windows side of a control, the
// conversions between the toolkit's UTF-8 texts and the API's UTF-16, and
// what the backend's files share.
#ifndef WZC_TOOLKIT_WIN32_WIN32_BRIDGE_H_
#define WZC_TOOLKIT_WIN32_WIN32_BRIDGE_H_

#include <windows.h>

#include <string>
#include <string_view>
#include <unordered_map>

#include "toolkit/controls.h"
#include "toolkit/backend.h"
#include "toolkit/system.h"

// A control's window. It starts as a child of a hidden window (ParkingWindow)
// until the control is placed on another; destroying it destroys the
// window. BackendWindows() finds it by its window.
struct TWinControl : TControlImpl {
  // Creates the window of `window_class` with `style` (WS_CHILD is added
  // for any class but the form's own).
  TWinControl(TControl* control, const wchar_t* window_class, DWORD style,
              DWORD ex_style = 0);
  ~TWinControl() override;

  TControl* control;
  HWND hwnd = nullptr;  // null once the window is destroyed
  // A form's font, which it gives every control placed on it; null for
  // other controls, which use their parent's.
  HFONT font = nullptr;
  LOGFONTW logfont{};
  // A form's control that has the keyboard focus when it is activated.
  HWND focus = nullptr;
  // A form's outer bounds as they were set, the size in pixels at 96 per
  // inch, before they were fitted into the screen's work area.
  RECT bounds{};
  // A label's: it takes the size of its text in its font.
  bool is_label = false;
  bool auto_size = true;
  // The window of the label that names this control (TLabel's
  // FocusControl), or null: it goes just before this one among its
  // siblings, where Windows' accessibility takes an edit field's name from.
  HWND named_by = nullptr;
};

inline TWinControl* ImplOf(const TControl* control) {
  return control ? static_cast<TWinControl*>(control->Handle()) : nullptr;
}
inline HWND WindowOf(const TControl* control) {
  TWinControl* impl = ImplOf(control);
  return impl ? impl->hwnd : nullptr;
}
// The backend's windows, each with its control's side, while they exist.
std::unordered_map<HWND, TWinControl*>& BackendWindows();
// The toolkit control of one of the backend's windows, or null.
TControl* ControlOf(HWND hwnd);

// UTF-8 to UTF-16 and back; bytes that are not UTF-8 become U+FFFD.
std::wstring Wide(std::string_view text);
AnsiString Utf8(std::wstring_view text);
// The window's text.
std::wstring WindowText(HWND hwnd);

// The hidden window that holds controls not placed on any form.
HWND ParkingWindow();
// The class of the forms' windows.
extern const wchar_t kFormClass[];
// Registers the backend's window classes and the common controls, once.
void RegisterWindowClasses();

// Sizes in the window descriptions are pixels at 96 pixels per inch; the
// program is aware of the screen's resolution and scales them to it.
int ToScreen(int pixels);
int FromScreen(int pixels);

// Gives the label the size of its text in its font, when it sizes itself.
void FitLabel(TWinControl* label);
// Puts the label that names the control (named_by) just before it among
// their parent's windows, where they share one.
void PlaceNamingLabel(TWinControl* control);

// The file dialog on the screen (TOpenDialog::Execute runs), or null.
class TOpenDialog;
TOpenDialog* ExecutingFileDialog();

// Hands a message to its window, through the dialog keys of its form (Tab,
// Shift+Tab, Enter, the arrows) where it is for one.
void DispatchWindowMessage(MSG& msg);
// Dispatches the messages waiting in the thread's queue (as above) and
// returns; a quit message is put back for the loop that waits for it. With
// kDropInput, the user's keys and mouse among them are taken out of the
// queue and dropped instead.
enum TWaitingInput { kDispatchInput, kDropInput };
void DispatchWaitingMessages(TWaitingInput input = kDispatchInput);
// Takes the user's keys and mouse that wait in the queue out of it, and
// leaves every other message.
void DropWaitingInput();

#endif  // WZC_TOOLKIT_WIN32_WIN32_BRIDGE_H_
