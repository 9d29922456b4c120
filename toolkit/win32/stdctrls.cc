// The standard controls on the Windows API: BUTTON, STATIC and EDIT.
#include "toolkit/stdctrls.h"

#include "toolkit/win32/win32_bridge.h"

TButton::TButton(TComponent* owner)
    : TControl(owner, std::make_unique<TWinControl>(this, L"BUTTON", BS_PUSHBUTTON)) {}

TLabel::TLabel(TComponent* owner)
    : TControl(owner, std::make_unique<TWinControl>(this, L"STATIC",
                                                    SS_LEFTNOWORDWRAP | SS_NOPREFIX)) {
  ImplOf(this)->is_label = true;
}

// Turning automatic sizing off leaves the window at its current size, since FitLabel returns at
// once; turning it on fits the label straight away.
void TLabel::SetAutoSize(bool auto_size) {
  ImplOf(this)->auto_size = auto_size;
  Adjust();
}

bool TLabel::GetAutoSize() const { return ImplOf(this)->auto_size; }

void TLabel::Adjust() { FitLabel(ImplOf(this)); }

// The association is stored as a window handle, so nothing is recorded unless the label's window
// exists. Passing false clears the handle but leaves the label where it stands among its siblings.
void TLabel::NameControl(TControl* control, bool named) {
  TWinControl* target = ImplOf(control);
  HWND label = WindowOf(this);
  if (!target || !label) return;
  target->named_by = named ? label : nullptr;
  if (named) PlaceNamingLabel(target);
}

void PlaceNamingLabel(TWinControl* control) {
  HWND label = control->named_by;
  // The stored handle may outlive the label's window, hence IsWindow. Sibling order has a meaning
  // only under one parent, so differing parents end the work here.
  if (!label || !control->hwnd || !IsWindow(label) ||
      GetParent(label) != GetParent(control->hwnd)) {
    return;
  }
  // SetWindowPos inserts a window behind the one it is given, so the label goes behind the
  // control's predecessor: A, control, label becomes A, label, control. A control that is already
  // first has no predecessor, and HWND_TOP serves instead.
  HWND before = GetWindow(control->hwnd, GW_HWNDPREV);
  if (before == label) return;
  SetWindowPos(label, before ? before : HWND_TOP, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void FitLabel(TWinControl* label) {
  if (!label->auto_size || !label->hwnd) return;
  HDC dc = GetDC(label->hwnd);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(label->hwnd, WM_GETFONT, 0, 0));
  // WM_GETFONT answers null for a window that draws in the system font.
  HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
  std::wstring text = WindowText(label->hwnd);
  RECT r{0, 0, 0, 0};
  // Empty text would measure as zero height, so the label keeps one line's height at zero width.
  if (text.empty()) {
    TEXTMETRICW metrics;
    GetTextMetricsW(dc, &metrics);
    r.bottom = metrics.tmHeight;
  } else {
    DrawTextW(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
  }
  SelectObject(dc, old);
  ReleaseDC(label->hwnd, dc);
  SetWindowPos(label->hwnd, nullptr, 0, 0, r.right, r.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

TEdit::TEdit(TComponent* owner)
    : TControl(owner, std::make_unique<TWinControl>(this, L"EDIT", ES_AUTOHSCROLL,
                                                    WS_EX_CLIENTEDGE)) {}
