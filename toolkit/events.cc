#include "toolkit/events.h"

#include "toolkit/backend.h"
#include "toolkit/forms.h"

namespace {

int running_handlers = 0;
bool terminate_after_handlers = false;

}  // namespace

void CallHandler(const TNotifyEvent& handler, TObject* sender) noexcept {
  ++running_handlers;
  {
    TCommandScope command;
    try {
      if (handler) handler(sender);
    } catch (...) {
      Application->HandleException(sender);
    }
  }
  if (--running_handlers == 0 && terminate_after_handlers) {
    terminate_after_handlers = false;
    if (Application) Application->Terminate();
  }
}

void TerminateAfterHandlers() {
  if (running_handlers > 0) {
    terminate_after_handlers = true;
  } else if (Application) {
    Application->Terminate();
  }
}
