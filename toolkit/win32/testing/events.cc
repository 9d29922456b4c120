/*
 * Runs functions from the thread's message loop by way of one hidden message-only window, whose
 * procedure receives both posted calls and timer ticks. An immediate call travels as a
 * heap-allocated function in the message itself, while delayed and repeating ones wait in a shared
 * table keyed by timer ID. The procedure looks each tick up in that table, so removing an entry is
 * what finally cancels it. Functions may run nested loops or stop their own timer, which is why
 * entries are erased, copied or looked up again around each call.
 */
#include "toolkit/win32/testing/events.h"

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <unordered_map>

#include "toolkit/win32/win32_bridge.h"

namespace {

const UINT kRunNow = WM_APP + 1;

struct Timer {
  std::function<void()> f;
  bool repeating;
  bool running = false;
};

std::unordered_map<UINT_PTR, Timer>& Timers() {
  static std::unordered_map<UINT_PTR, Timer> timers;
  return timers;
}

// A test helper's function must not throw through the window system.
void Call(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "a test helper's event threw: " << e.what();
  } catch (...) {
    ADD_FAILURE() << "a test helper's event threw";
  }
}

LRESULT CALLBACK EventsProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunNow) {
    // Takes back ownership of the function RunOnce allocated, so it is freed once the call ends.
    std::unique_ptr<std::function<void()>> f(reinterpret_cast<std::function<void()>*>(lparam));
    Call(*f);
    return 0;
  }
  if (message == WM_TIMER) {
    auto found = Timers().find(wparam);
    // KillTimer does not remove a WM_TIMER already in the queue, so a tick may arrive for an ID
    // that is gone.
    if (found == Timers().end()) return 0;
    if (!found->second.repeating) {
      // Moved out and unregistered before the call: a message loop inside the function could
      // otherwise deliver the same timer again.
      std::function<void()> f = std::move(found->second.f);
      KillTimer(hwnd, wparam);
      Timers().erase(found);
      Call(f);
      return 0;
    }
    // Not again while it runs (a modal loop inside it dispatches timers).
    if (found->second.running) return 0;
    found->second.running = true;
    // A copy is called because the function may stop its own timer, which would destroy the stored
    // one while it runs.
    std::function<void()> f = found->second.f;
    Call(f);
    // The earlier iterator may be invalid by now, as the call can erase this entry or add others.
    if (auto again = Timers().find(wparam); again != Timers().end()) {
      again->second.running = false;
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A window only for messages: every loop of the thread dispatches them.
HWND EventsWindow() {
  static HWND hwnd = [] {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = EventsProc;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"TWzcTestEvents";
    RegisterClassExW(&c);
    return CreateWindowExW(0, c.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           c.hInstance, nullptr);
  }();
  return hwnd;
}

UINT_PTR NextTimerId() {
  static UINT_PTR id = 0;
  return ++id;
}

}  // namespace

void RunOnce(std::function<void()> f, int after_ms) {
  if (after_ms <= 0) {
    PostMessageW(EventsWindow(), kRunNow, 0,
                 reinterpret_cast<LPARAM>(new std::function<void()>(std::move(f))));
    return;
  }
  UINT_PTR id = NextTimerId();
  // Registered before the timer starts, since a tick without an entry is ignored.
  Timers()[id] = {std::move(f), false};
  SetTimer(EventsWindow(), id, static_cast<UINT>(after_ms), nullptr);
}

unsigned RunRepeating(std::function<void()> f, int every_ms) {
  UINT_PTR id = NextTimerId();
  Timers()[id] = {std::move(f), true};
  SetTimer(EventsWindow(), id, static_cast<UINT>(every_ms), nullptr);
  return static_cast<unsigned>(id);
}

void StopRepeating(unsigned id) {
  KillTimer(EventsWindow(), id);
  Timers().erase(id);
}
