// Inside the Windows backend's test helpers: functions run from the
// thread's message loop.
#ifndef WZC_TOOLKIT_WIN32_TESTING_EVENTS_H_
#define WZC_TOOLKIT_WIN32_TESTING_EVENTS_H_

#include <functional>

// Runs `f` from the message loop, any loop of the thread, also a modal
// dialog's: once (after `after_ms`), or every `every_ms` until
// StopRepeating with the id returned.
void RunOnce(std::function<void()> f, int after_ms);
unsigned RunRepeating(std::function<void()> f, int every_ms);
void StopRepeating(unsigned id);

#endif  // WZC_TOOLKIT_WIN32_TESTING_EVENTS_H_
