// Inside the toolkit only: what the shared code knows of a backend, the
// window-system side of a control, and what the backends tell the shared
// code. Each backend derives its own side of a control from TControlImpl;
// destroying it destroys the control's window.
#ifndef WZC_TOOLKIT_NATIVE_H_
#define WZC_TOOLKIT_NATIVE_H_

class TControl;

struct TControlImpl {
  TControlImpl() = default;
  TControlImpl(const TControlImpl&) = delete;
  TControlImpl& operator=(const TControlImpl&) = delete;
  virtual ~TControlImpl() = default;
};

// A backend calls it when the user has closed the form: closing the
// application's main form ends TApplication::Run.
void FormClosed(const TControl* form);

#endif  // WZC_TOOLKIT_NATIVE_H_
