// Inside the toolkit only: how the event loop calls the application's
// event handlers.
#ifndef WZC_TOOLKIT_EVENTS_H_
#define WZC_TOOLKIT_EVENTS_H_

#include "toolkit/classes.h"

// Calls an event handler. The window system never sees an exception: an
// error the handler raises is shown through Application->HandleException,
// and the event loop goes on.
void CallHandler(const TNotifyEvent& handler, TObject* sender) noexcept;

// Ends Run through Application->Terminate: at once when no event handler
// runs, else once the outermost one has returned. What the handler does
// after asking (the error display of an error it raises, a dialog it
// opens) would otherwise end with the loop, as Terminate ends every loop
// that runs.
void TerminateAfterHandlers();

#endif  // WZC_TOOLKIT_EVENTS_H_
