/*
 * Runs one handler, or nothing for an empty one, inside a command scope that also spans the error
 * display.
 */
#include "toolkit/events.h"

#include "toolkit/backend.h"
#include "toolkit/forms.h"

void CallHandler(const TNotifyEvent& handler, TObject* sender) noexcept {
  TCommandScope command;
  try {
    if (handler) handler(sender);
  } catch (...) {
    Application->HandleException(sender);
  }
}
