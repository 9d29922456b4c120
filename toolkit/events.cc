#include "toolkit/events.h"

#include "toolkit/forms.h"
#include "toolkit/native.h"

void CallHandler(const TNotifyEvent& handler, TObject* sender) noexcept {
  TCommandScope command;
  try {
    if (handler) handler(sender);
  } catch (...) {
    Application->HandleException(sender);
  }
}
