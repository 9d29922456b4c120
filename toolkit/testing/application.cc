/*
 * Runs the global application's loop under a limit: a delayed call terminates it and notes that,
 * unless Run returned first.
 */
#include "toolkit/testing/application.h"

#include <memory>

#include "toolkit/testing/user.h"

bool RunEnds(int limit_ms) {
  auto ended = std::make_shared<bool>(true);
  auto running = std::make_shared<bool>(true);
  Later(
      [ended, running] {
        if (!*running) return;
        *ended = false;
        Application->Terminate();
      },
      limit_ms);
  Application->Run();
  *running = false;
  return *ended;
}
