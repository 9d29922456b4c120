#include "toolkit/events.h"

#include "toolkit/forms.h"

void CallHandler(const TNotifyEvent& handler, TObject* sender) noexcept {
  try {
    if (handler) handler(sender);
  } catch (...) {
    Application->HandleException(sender);
  }
}
