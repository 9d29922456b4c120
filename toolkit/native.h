// Inside the toolkit only: what the shared code knows of a backend, the
// window-system side of a control, and what the backends' start-ups and
// windows use of the shared code. Each backend derives its own side of a
// control from TControlImpl; destroying it destroys the control's window.
#ifndef WZC_TOOLKIT_NATIVE_H_
#define WZC_TOOLKIT_NATIVE_H_

#include <functional>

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

// Lives while a command (an event handler) runs. The user's input that
// reaches the program's windows meanwhile would start commands inside this
// one: the backend drops it, where its window system could deliver it
// before the command ends, but a modal dialog that the command opens keeps
// its own.
class TCommandScope {
 public:
  TCommandScope();
  ~TCommandScope();
  TCommandScope(const TCommandScope&) = delete;
  TCommandScope& operator=(const TCommandScope&) = delete;

 private:
  void* backend_ = nullptr;
};

// Runs `body` with an application object of its own as Application, and
// returns its result; the start-ups' WinMain and the test mains' tests run
// in it. Application is null again once `body` has returned.
int WithApplication(const std::function<int()>& body);

#endif  // WZC_TOOLKIT_NATIVE_H_
