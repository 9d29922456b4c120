// What the Windows backend's files share: texts at the API's edge, the
// screen's resolution, and the message dispatch of every loop.
#include "toolkit/win32/win32_bridge.h"

#include "toolkit/forms.h"

// The API is called twice, first for the length and then for the text. Empty text returns early
// because the API fails on a length of 0. With an explicit length no terminator is counted in n.
std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                              nullptr, 0);
  std::wstring wide(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), n);
  return wide;
}

AnsiString Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                              nullptr, 0, nullptr, nullptr);
  std::string utf8(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::wstring WindowText(HWND hwnd) {
  // One more than the length, for the terminator GetWindowTextW writes; the resize then cuts the
  // text to what was copied.
  std::wstring text(GetWindowTextLengthW(hwnd) + 1, L'\0');
  text.resize(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size())));
  return text;
}

namespace {

int ScreenDpi() {
  // Asked once and kept until the program ends; 96 stands in when the device reports nothing
  // usable.
  static const int dpi = [] {
    HDC screen = GetDC(nullptr);
    int d = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return d > 0 ? d : 96;
  }();
  return dpi;
}

}  // namespace

// At 144 dpi, 10 stored pixels become 15 on the screen, and FromScreen turns 15 back into 10.
// MulDiv rounds to the nearest.
int ToScreen(int pixels) { return MulDiv(pixels, ScreenDpi(), 96); }
int FromScreen(int pixels) { return MulDiv(pixels, 96, ScreenDpi()); }

// Entries are added as windows are created and erased at WM_NCDESTROY, so a lookup finds no
// destroyed window.
std::unordered_map<HWND, TWinControl*>& BackendWindows() {
  static std::unordered_map<HWND, TWinControl*> windows;
  return windows;
}

// Null for a window that is not the backend's, such as a system dialog.
TControl* ControlOf(HWND hwnd) {
  auto& windows = BackendWindows();
  auto found = windows.find(hwnd);
  return found == windows.end() ? nullptr : found->second->control;
}

void DispatchWindowMessage(MSG& msg) {
  HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  // IsDialogMessageW has already delivered what it accepts; dispatching that again would handle it
  // twice.
  if (root && dynamic_cast<TForm*>(ControlOf(root)) && IsDialogMessageW(root, &msg)) {
    return;
  }
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

namespace {

// What a user's keys and mouse send, over the client area and the frame.
const UINT kUserInput[][2] = {{WM_KEYFIRST, WM_KEYLAST},
                              {WM_MOUSEFIRST, WM_MOUSELAST},
                              {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK}};

bool IsUserInput(UINT message) {
  for (const auto& range : kUserInput) {
    if (message >= range[0] && message <= range[1]) return true;
  }
  return false;
}

}  // namespace

void DropWaitingInput() {
  MSG msg;
  bool quit = false;
  WPARAM quit_code = 0;
  for (const auto& range : kUserInput) {
    // PeekMessage takes a quit message whatever the range: it is put back
    // for the loop that waits for it.
    while (PeekMessageW(&msg, nullptr, range[0], range[1], PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        quit_code = msg.wParam;
      }
    }
  }
  if (quit) PostQuitMessage(static_cast<int>(quit_code));
}

void DispatchWaitingMessages(TWaitingInput input) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Posted again only together with the return: another turn of this loop would take it
      // straight back out.
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that waits for it
      return;
    }
    if (input == kDropInput && IsUserInput(msg.message)) continue;
    DispatchWindowMessage(msg);
  }
}
