// TForm on the Windows API: a top-level window of the backend's own class,
// whose stored bounds are its outer ones, in the button-face colour, with a
// font that every control on it shares.
#include "toolkit/forms.h"

#include "toolkit/stdctrls.h"
#include "toolkit/win32/win32_bridge.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

const wchar_t kFormClass[] = L"TForm";

namespace {

const wchar_t kParkingClass[] = L"TWzcParking";

// A click on a button on this window, from the mouse, the keyboard or the
// dialog keys.
bool RouteCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) != BN_CLICKED || !lparam) return false;
  if (auto* button = dynamic_cast<TButton*>(ControlOf(reinterpret_cast<HWND>(lparam)))) {
    button->Click();
    return true;
  }
  return false;
}

TButton* FocusedButtonOn(HWND form) {
  HWND focus = GetFocus();
  if (!focus || !IsChild(form, focus)) return nullptr;
  return dynamic_cast<TButton*>(ControlOf(focus));
}

LRESULT FormMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  TWinControl* impl = nullptr;
  if (auto found = BackendWindows().find(hwnd); found != BackendWindows().end()) {
    impl = found->second;
  }
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      impl = static_cast<TWinControl*>(create->lpCreateParams);
      impl->hwnd = hwnd;
      BackendWindows()[hwnd] = impl;
      break;
    }
    case WM_NCDESTROY:
      if (impl) {
        BackendWindows().erase(hwnd);
        impl->hwnd = nullptr;
      }
      break;
    case WM_COMMAND:
      if (RouteCommand(wparam, lparam)) return 0;
      break;
    case DM_GETDEFID:
      // Enter presses the button that has the focus; there is no default
      // button besides.
      if (TButton* button = FocusedButtonOn(hwnd)) {
        return MAKELRESULT(GetDlgCtrlID(WindowOf(button)), DC_HASDEFID);
      }
      return 0;
    case WM_NEXTDLGCTL: {
      // Sent by the dialog keys (IsDialogMessage): Tab, Shift+Tab, arrows.
      HWND next = lparam ? reinterpret_cast<HWND>(wparam)
                         : GetNextDlgTabItem(hwnd, GetFocus(), wparam != 0);
      if (next) {
        SetFocus(next);
        if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
          SendMessageW(next, EM_SETSEL, 0, -1);
        }
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (!impl) break;
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd, focus)) impl->focus = focus;
      } else if (impl->focus && IsWindow(impl->focus) && IsChild(hwnd, impl->focus)) {
        SetFocus(impl->focus);
        return 0;
      }
      break;
    case WM_CLOSE:
      if (!impl) break;
      // Closing hides the form; closing the main form ends the event loop.
      ShowWindow(hwnd, SW_HIDE);
      FormClosed(impl->control);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // No exception may pass through the window system.
  try {
    return FormMessage(hwnd, message, wparam, lparam);
  } catch (...) {
    if (Application) Application->HandleException(nullptr);
    return 0;
  }
}

LRESULT CALLBACK ParkingProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND && RouteCommand(wparam, lparam)) return 0;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

int CALLBACK NoteFontFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool HasFontFamily(const wchar_t* name) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, name, LF_FACESIZE);
  bool found = false;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(screen, &wanted, NoteFontFamily, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

// What EnumFontFamiliesExW tells of a face: whether it has outlines, and
// the characters' heights of its bitmaps.
struct TFaceSizes {
  bool scalable = false;
  std::vector<int> heights;
};

int CALLBACK NoteFaceSize(const LOGFONTW*, const TEXTMETRICW* metrics, DWORD type,
                          LPARAM sizes) {
  auto* found = reinterpret_cast<TFaceSizes*>(sizes);
  if (type & RASTER_FONTTYPE) {
    found->heights.push_back(metrics->tmHeight - metrics->tmInternalLeading);
  } else {
    found->scalable = true;
  }
  return 1;
}

// Whether the face draws characters `pixels` high, or at most a pixel less
// (the rounding of a height scaled to the screen), of its own: from
// outlines, or from a bitmap of that height. The system would draw a face
// of bitmaps that lacks the height at a smaller one, or a bitmap doubled.
bool DrawsHeight(const wchar_t* face, int pixels) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
  TFaceSizes sizes;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(screen, &wanted, NoteFaceSize, reinterpret_cast<LPARAM>(&sizes), 0);
  ReleaseDC(nullptr, screen);
  return sizes.scalable ||
         std::any_of(sizes.heights.begin(), sizes.heights.end(),
                     [pixels](int height) { return height <= pixels && height >= pixels - 1; });
}

// The font in the face, if the system draws it from outlines; else null.
HFONT ScalableFont(LOGFONTW logfont, const wchar_t* face) {
  lstrcpynW(logfont.lfFaceName, face, LF_FACESIZE);
  HFONT font = CreateFontIndirectW(&logfont);
  if (!font) return nullptr;
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(screen, &metrics);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  if (metrics.tmPitchAndFamily & (TMPF_VECTOR | TMPF_TRUETYPE)) return font;
  DeleteObject(font);
  return nullptr;
}

// The font of the LOGFONT. MS Sans Serif, the dialog face of the window
// descriptions, is a face of bitmaps of a few heights (in Wine's copy 11,
// 13 and 16 pixels, and 13 and 16 only on a screen of more than 96 pixels
// per inch), which the system draws at the nearest smaller height it has:
// on a screen of 192 pixels per inch its text would be no larger than at
// 144 while the controls grow on. Where it lacks the height, its scalable
// twin that Windows ships draws the text, Microsoft Sans Serif
// (micross.ttf), or where that is missing the system's scalable dialog
// face, MS Shell Dlg 2 (Tahoma on Windows and in Wine).
HFONT CreateFormFont(const LOGFONTW& logfont) {
  if (lstrcmpiW(logfont.lfFaceName, L"MS Sans Serif") == 0 && logfont.lfHeight < 0 &&
      !DrawsHeight(logfont.lfFaceName, -logfont.lfHeight)) {
    // The twin only where it is installed: for a face it lacks, the font
    // mapper gives another.
    HFONT twin = HasFontFamily(L"Microsoft Sans Serif")
                     ? ScalableFont(logfont, L"Microsoft Sans Serif")
                     : nullptr;
    if (!twin) twin = ScalableFont(logfont, L"MS Shell Dlg 2");
    if (twin) return twin;
  }
  return CreateFontIndirectW(&logfont);
}

// Makes the form's font from its LOGFONT and gives it to the form and to
// every control on it.
void ApplyFont(TWinControl* form) {
  HFONT old = form->font;
  form->font = CreateFormFont(form->logfont);
  SendMessageW(form->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(form->font), FALSE);
  for (HWND child = GetWindow(form->hwnd, GW_CHILD); child;
       child = GetWindow(child, GW_HWNDNEXT)) {
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(form->font), TRUE);
  }
  if (old) DeleteObject(old);
}

// The rectangle made smaller where it does not fit into the work area (the
// monitor without the taskbar) of the monitor it lies most on, or else the
// nearest one, and then moved into it: a size scaled to a screen of many
// pixels per inch can leave the stored position's window partly off a
// small screen, its close box among what is lost.
RECT InWorkArea(RECT r) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &monitor)) return r;
  const RECT& area = monitor.rcWork;
  LONG width = std::min(r.right - r.left, area.right - area.left);
  LONG height = std::min(r.bottom - r.top, area.bottom - area.top);
  LONG left = std::max(std::min(r.left, area.right - width), area.left);
  LONG top = std::max(std::min(r.top, area.bottom - height), area.top);
  return {left, top, left + width, top + height};
}

// The bounds a form reports: while it is hidden, those that were set, so
// that a description's Left, Top, Width and Height, set one after another,
// are kept as stored, not as the screen fitted them in between; once it is
// shown, the window's own, which the user may move and resize.
RECT Reported(const TForm* form) {
  HWND hwnd = WindowOf(form);
  if (!IsWindowVisible(hwnd)) return ImplOf(form)->bounds;
  RECT r;
  GetWindowRect(hwnd, &r);
  return {r.left, r.top, r.left + FromScreen(r.right - r.left),
          r.top + FromScreen(r.bottom - r.top)};
}

}  // namespace

void RegisterWindowClasses() {
  static const bool registered = [] {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.style = CS_DBLCLKS;
    form.lpfnWndProc = FormProc;
    form.hInstance = instance;
    // The program's icon (resource 1), else the system's.
    form.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    if (!form.hIcon) form.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
    form.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // clBtnFace, the colour of dialogs.
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.lpszClassName = kFormClass;
    RegisterClassExW(&form);
    WNDCLASSEXW parking{};
    parking.cbSize = sizeof parking;
    parking.lpfnWndProc = ParkingProc;
    parking.hInstance = instance;
    parking.lpszClassName = kParkingClass;
    RegisterClassExW(&parking);
    return true;
  }();
  (void)registered;
}

HWND ParkingWindow() {
  static HWND parking = nullptr;
  if (!parking || !IsWindow(parking)) {
    RegisterWindowClasses();
    parking = CreateWindowExW(0, kParkingClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  return parking;
}

TForm::TForm(TComponent* owner)
    : TControl(owner, std::make_unique<TWinControl>(
                          this, kFormClass, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN)) {
  TWinControl* impl = ImplOf(this);
  // The system's font for messages and dialogs until the description gives
  // one.
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    impl->logfont = metrics.lfMessageFont;
  } else {
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof impl->logfont, &impl->logfont);
  }
  ApplyFont(impl);
  SetBounds(0, 0, 320, 240);
}

void TForm::Show() {
  HWND hwnd = WindowOf(this);
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  UpdateWindow(hwnd);
}

void TForm::Close() { SendMessageW(WindowOf(this), WM_CLOSE, 0, 0); }

bool TForm::GetVisible() const { return IsWindowVisible(WindowOf(this)) != FALSE; }

// The window's own bounds are the outer ones, frame and title bar included;
// its position is on the screen as stored, its size scaled to the screen,
// both kept within the work area of the monitor it lands on.
void TForm::SetBounds(int left, int top, int width, int height) {
  ImplOf(this)->bounds = {left, top, left + width, top + height};
  RECT r = InWorkArea({left, top, left + ToScreen(width), top + ToScreen(height)});
  SetWindowPos(WindowOf(this), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

int TForm::GetLeft() const { return Reported(this).left; }
int TForm::GetTop() const { return Reported(this).top; }
int TForm::GetWidth() const {
  RECT r = Reported(this);
  return r.right - r.left;
}
int TForm::GetHeight() const {
  RECT r = Reported(this);
  return r.bottom - r.top;
}

// The window class's background is the button face already.
void TForm::SetButtonFaceColor() { InvalidateRect(WindowOf(this), nullptr, TRUE); }

void TForm::SetFontName(const AnsiString& name) {
  TWinControl* impl = ImplOf(this);
  std::wstring face = Wide(name.str());
  if (!HasFontFamily(face.c_str())) {
    // Left to the font mapper: a proportional face of the Swiss family.
    face = L"";
    impl->logfont.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  } else {
    impl->logfont.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  }
  lstrcpynW(impl->logfont.lfFaceName, face.c_str(), LF_FACESIZE);
  impl->logfont.lfCharSet = DEFAULT_CHARSET;
  ApplyFont(impl);
}

void TForm::SetFontPixelHeight(int pixels) {
  TWinControl* impl = ImplOf(this);
  // A negative height asks for the characters' height, not the cell's.
  impl->logfont.lfHeight = -ToScreen(pixels);
  ApplyFont(impl);
}

void TForm::SetFontStyle(bool bold, bool italic, bool underline, bool strike_out) {
  TWinControl* impl = ImplOf(this);
  impl->logfont.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  impl->logfont.lfItalic = italic;
  impl->logfont.lfUnderline = underline;
  impl->logfont.lfStrikeOut = strike_out;
  ApplyFont(impl);
}
