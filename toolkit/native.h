// Inside the toolkit only: what the shared code knows of a backend, the
// window-system side of a control. Each backend derives its own from it;
// destroying it destroys the control's window.
#ifndef WZC_TOOLKIT_NATIVE_H_
#define WZC_TOOLKIT_NATIVE_H_

struct TControlImpl {
  TControlImpl() = default;
  TControlImpl(const TControlImpl&) = delete;
  TControlImpl& operator=(const TControlImpl&) = delete;
  virtual ~TControlImpl() = default;
};

#endif  // WZC_TOOLKIT_NATIVE_H_
