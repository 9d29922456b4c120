// The user helper on the Windows API: the messages that a user's clicks
// and keys send, and the screen read through GDI.
#include "toolkit/testing/user.h"

#include "toolkit/win32/win32_bridge.h"

#include <oleacc.h>

#include "toolkit/testing/modal.h"
#include "toolkit/win32/testing/events.h"

namespace {

// The font the control shows its text in: a form's own, a control's as it
// was given by its form.
HFONT FontOf(TControl* control) {
  if (dynamic_cast<TForm*>(control)) return ImplOf(control)->font;
  return reinterpret_cast<HFONT>(SendMessageW(WindowOf(control), WM_GETFONT, 0, 0));
}

TEXTMETRICW MetricsOf(TControl* control) {
  HDC dc = GetDC(WindowOf(control));
  HGDIOBJ old = SelectObject(dc, FontOf(control));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(WindowOf(control), dc);
  return metrics;
}

}  // namespace

bool IsReplaceQuestion(const std::string& text, const std::string& file_name) {
  // Windows names the file ("old.bin already exists."); Wine's dialog says
  // "File already exists." without the name.
  bool asks = text.find("already exists") != std::string::npos &&
              text.find("replace") != std::string::npos;
  return asks && (text.find(file_name + " already exists") != std::string::npos ||
                  text.rfind("File already exists", 0) == 0);
}

bool WaitUntilActive(TForm* form) {
  HWND hwnd = WindowOf(form);
  return HandleEventsUntil(
      [hwnd] {
        HWND focus = GetFocus();
        return GetActiveWindow() == hwnd && focus && (focus == hwnd || IsChild(hwnd, focus));
      },
      5000);
}

void Click(TControl* control) {
  HWND hwnd = WindowOf(control);
  if (dynamic_cast<TButton*>(control)) {
    // The button's own click: pressed and let go with the mouse over it.
    SendMessageW(hwnd, BM_CLICK, 0, 0);
    return;
  }
  RECT r;
  GetClientRect(hwnd, &r);
  LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(hwnd, WM_LBUTTONUP, 0, at);
}

void PressKey(TKey key) {
  const WPARAM keys[] = {VK_TAB, VK_RETURN, VK_SPACE};
  HWND focus = GetFocus();
  UINT scan = MapVirtualKeyW(static_cast<UINT>(keys[key]), MAPVK_VK_TO_VSC);
  PostMessageW(focus, WM_KEYDOWN, keys[key], 1 | (scan << 16));
  PostMessageW(focus, WM_KEYUP, keys[key], 1 | (scan << 16) | 0xC0000000u);
  DispatchWaitingMessages();
}

void QueueClick(TControl* control) {
  HWND hwnd = WindowOf(control);
  RECT r;
  GetClientRect(hwnd, &r);
  LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(hwnd, WM_LBUTTONUP, 0, at);
}

void QueueKey(TControl* control, TKey key) {
  const WPARAM keys[] = {VK_TAB, VK_RETURN, VK_SPACE};
  UINT scan = MapVirtualKeyW(static_cast<UINT>(keys[key]), MAPVK_VK_TO_VSC);
  PostMessageW(WindowOf(control), WM_KEYDOWN, keys[key], 1 | (scan << 16));
  PostMessageW(WindowOf(control), WM_KEYUP, keys[key], 1 | (scan << 16) | 0xC0000000u);
}

void TypeKeys(TControl* control, const std::string& text) {
  for (wchar_t c : Wide(text)) SendMessageW(WindowOf(control), WM_CHAR, c, 1);
}

void Later(std::function<void()> f, int after_ms) { RunOnce(std::move(f), after_ms); }

void HandleWaitingEvents() { DispatchWaitingMessages(); }

bool HasFocus(TControl* control) { return GetFocus() == WindowOf(control); }

bool TakesFocus(TControl* control) {
  return (GetWindowLongPtrW(WindowOf(control), GWL_STYLE) & WS_TABSTOP) != 0;
}

namespace {

// The control's window as the system's accessibility (oleacc) offers it to
// a screen reader: its client area, which carries the window's name (Wine
// has neither name nor role for the window's frame, OBJID_WINDOW).
IAccessible* AccessibleOf(TControl* control) {
  IAccessible* accessible = nullptr;
  if (FAILED(AccessibleObjectFromWindow(WindowOf(control), OBJID_CLIENT, IID_IAccessible,
                                        reinterpret_cast<void**>(&accessible)))) {
    return nullptr;
  }
  return accessible;
}

}  // namespace

std::string AccessibleName(TControl* control) {
  IAccessible* accessible = AccessibleOf(control);
  if (!accessible) return "(none)";
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  std::string result;
  if (accessible->get_accName(self, &name) == S_OK && name) result = Utf8(name).str();
  SysFreeString(name);
  accessible->Release();
  return result;
}

std::string AccessibleRole(TControl* control) {
  IAccessible* accessible = AccessibleOf(control);
  if (!accessible) return "(none)";
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  VARIANT role{};
  std::string result = "(no role)";
  if (accessible->get_accRole(self, &role) == S_OK && role.vt == VT_I4) {
    wchar_t text[128] = {};
    GetRoleTextW(role.lVal, text, 128);
    result = Utf8(text).str();
  }
  accessible->Release();
  return result;
}

bool IsReadOnly(TEdit* edit) {
  return (GetWindowLongPtrW(WindowOf(edit), GWL_STYLE) & ES_READONLY) != 0;
}

// In the descriptions' pixels (at 96 pixels per inch), as every size here.
int FontPixelSize(TControl* control) {
  TEXTMETRICW metrics = MetricsOf(control);
  return FromScreen(metrics.tmHeight - metrics.tmInternalLeading);
}

bool FontIsFixedPitch(TControl* control) {
  // The bit's name says the opposite of what it means: set for a
  // proportional font.
  return (MetricsOf(control).tmPitchAndFamily & TMPF_FIXED_PITCH) == 0;
}

int TextWidth(TControl* control, const std::string& text) {
  HWND hwnd = WindowOf(control);
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, FontOf(control));
  std::wstring wide = Wide(text);
  SIZE size{};
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return FromScreen(size.cx);
}

std::function<bool()> WindowExists(TControl* control) {
  HWND hwnd = WindowOf(control);
  return [hwnd] { return IsWindow(hwnd) != FALSE; };
}

TScreenRect ScreenRectOf(TControl* control) {
  RECT r;
  GetWindowRect(WindowOf(control), &r);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::vector<std::uint8_t> ScreenPixels(const TScreenRect& r) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = r.width;
  info.bmiHeader.biHeight = -r.height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<std::uint8_t> pixels;
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, r.width, r.height, screen, r.left, r.top, SRCCOPY)) {
      GdiFlush();
      auto* p = static_cast<std::uint8_t*>(bits);
      pixels.assign(p, p + static_cast<std::size_t>(r.width) * r.height * 4);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}
