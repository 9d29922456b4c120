// TControl on the Windows API: each control is a window, a child of its
// parent's.
#include "toolkit/controls.h"

#include "toolkit/win32/win32_bridge.h"

#include <commctrl.h>

namespace {

// The control IDs of child windows; the dialog keys send WM_COMMAND with
// them. IDOK and IDCANCEL (1 and 2) are never a control's.
int NextControlId() {
  static int id = 100;
  if (++id > 0x7FFF) id = 101;
  return id;
}

// Watches each child control's window: forgets it once it is destroyed,
// and fits a label to a new font.
LRESULT CALLBACK ControlProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                             UINT_PTR, DWORD_PTR data) {
  auto* impl = reinterpret_cast<TWinControl*>(data);
  switch (message) {
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, ControlProc, 1);
      BackendWindows().erase(hwnd);
      impl->hwnd = nullptr;
      break;
    case WM_SETFONT: {
      LRESULT result = DefSubclassProc(hwnd, message, wparam, lparam);
      if (impl->is_label) FitLabel(impl);
      return result;
    }
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

// Where the window is in its parent's client area, in the screen's pixels.
RECT PlaceOf(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

}  // namespace

TWinControl::TWinControl(TControl* owner_control, const wchar_t* window_class,
                         DWORD style, DWORD ex_style)
    : control(owner_control) {
  RegisterWindowClasses();
  const bool form = lstrcmpW(window_class, kFormClass) == 0;
  HWND created = CreateWindowExW(
      ex_style, window_class, L"", form ? style : style | WS_CHILD, 0, 0, 0, 0,
      form ? nullptr : ParkingWindow(),
      form ? nullptr : reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextControlId())),
      GetModuleHandleW(nullptr), this);
  if (!created) {
    throw Exception("cannot create a window (error " + std::to_string(GetLastError()) +
                    ")");
  }
  // A form's own window procedure took it in at WM_NCCREATE.
  if (!form) {
    hwnd = created;
    BackendWindows()[hwnd] = this;
    SetWindowSubclass(hwnd, ControlProc, 1, reinterpret_cast<DWORD_PTR>(this));
  }
}

TWinControl::~TWinControl() {
  if (hwnd) DestroyWindow(hwnd);
  if (font) DeleteObject(font);
}

void TControl::SetText(const AnsiString& text) {
  SetWindowTextW(WindowOf(this), Wide(text.str()).c_str());
  Adjust();
}

AnsiString TControl::GetText() const { return Utf8(WindowText(WindowOf(this))); }

void TControl::SetBounds(int left, int top, int width, int height) {
  SetWindowPos(WindowOf(this), nullptr, ToScreen(left), ToScreen(top), ToScreen(width),
               ToScreen(height), SWP_NOZORDER | SWP_NOACTIVATE);
}
int TControl::GetLeft() const { return FromScreen(PlaceOf(WindowOf(this)).left); }
int TControl::GetTop() const { return FromScreen(PlaceOf(WindowOf(this)).top); }
int TControl::GetWidth() const {
  RECT r = PlaceOf(WindowOf(this));
  return FromScreen(r.right - r.left);
}
int TControl::GetHeight() const {
  RECT r = PlaceOf(WindowOf(this));
  return FromScreen(r.bottom - r.top);
}

bool TControl::HasWindow() const { return WindowOf(this) != nullptr; }

void TControl::PlaceWindow(TControl* parent) {
  HWND hwnd = WindowOf(this);
  RECT r = PlaceOf(hwnd);
  HWND new_parent = WindowOf(parent);
  if (!new_parent) new_parent = ParkingWindow();
  ::SetParent(hwnd, new_parent);
  SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // Every control shows its text in the font of the form it is on.
  if (TWinControl* form = ImplOf(parent); form && form->font) {
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(form->font), FALSE);
  }
  ShowWindow(hwnd, parent ? SW_SHOWNA : SW_HIDE);
}

void TControl::LinkTabChain(const std::vector<TControl*>& chain) {
  // The dialog keys go through the controls with WS_TABSTOP in the order of
  // the windows.
  HWND previous = HWND_TOP;
  for (TControl* c : chain) {
    HWND hwnd = WindowOf(c);
    SetWindowLongPtrW(hwnd, GWL_STYLE, GetWindowLongPtrW(hwnd, GWL_STYLE) | WS_TABSTOP);
    SetWindowPos(hwnd, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = hwnd;
    PlaceNamingLabel(ImplOf(c));
  }
  if (!chain.empty() && !IsWindowVisible(WindowOf(this))) {
    ImplOf(this)->focus = WindowOf(chain.front());
  }
}
