// For tests of the event loop: an application object of a test's own, and
// Run under a time limit, so that a loop that does not end fails the case
// rather than holding the test program.
#ifndef WZC_TOOLKIT_TESTING_APPLICATION_H_
#define WZC_TOOLKIT_TESTING_APPLICATION_H_

#include "toolkit/vcl.h"

// An application object of its own in place of the global one while it
// lives, so that a case starts without a main form.
class TOwnApplication {
 public:
  TOwnApplication() : saved_(Application) { Application = &app_; }
  ~TOwnApplication() { Application = saved_; }
  TOwnApplication(const TOwnApplication&) = delete;
  TOwnApplication& operator=(const TOwnApplication&) = delete;

 private:
  TApplication app_{nullptr};
  TApplication* saved_;
};

// Runs the loop until it ends or `limit_ms` passes: true when it ended of
// itself.
bool RunEnds(int limit_ms = 5000);

#endif  // WZC_TOOLKIT_TESTING_APPLICATION_H_
