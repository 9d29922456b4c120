// The program's window on Windows: where it sits with its frame, on a
// screen of any size and resolution, and closing it as the user's click on
// its close box does.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/testing/program.h"

namespace {

std::string Text(const RECT& r) {
  return std::to_string(r.right - r.left) + " x " + std::to_string(r.bottom - r.top) +
         " at " + std::to_string(r.left) + ", " + std::to_string(r.top);
}

TEST(Window, SitsWhereStoredWithinTheWorkAreaAndClosingItEndsTheProgramWith0) {
  // Coordinates as the program sees them, which is aware of the screen's
  // resolution, not scaled to 96 pixels per inch for this process.
  SetProcessDPIAware();
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  SCOPED_TRACE(std::to_string(dpi) + " pixels per inch");

  // Arguments are ignored.
  TProgram app({PROGRAM_PATH, "--help", "/?", "song.wav"});
  ASSERT_EQ(app.Error(), "");
  HWND window = nullptr;
  for (int i = 0; i < 300 && !window; ++i) {
    Sleep(50);
    window = FindWindowW(L"TForm", L"WAV Zavarava Converter");
    if (window && !IsWindowVisible(window)) window = nullptr;
  }
  ASSERT_NE(window, nullptr) << "the window did not appear";
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT& area = monitor.rcWork;
  SCOPED_TRACE("work area " + Text(area));

  // The stored bounds are the outer ones, 350 x 228 at 410, 269 at 96
  // pixels per inch, the size scaled; the frame and the title bar are
  // within them. Where that does not fit, the window is made smaller to
  // fit the work area and moved into it, close box and all, no further
  // than it must: a window that fits is where and as large as stored.
  RECT stored{410, 269, 410 + MulDiv(350, dpi, 96), 269 + MulDiv(228, dpi, 96)};
  RECT outer, client;
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  EXPECT_GE(outer.left, area.left) << Text(outer);
  EXPECT_GE(outer.top, area.top) << Text(outer);
  EXPECT_LE(outer.right, area.right) << Text(outer);
  EXPECT_LE(outer.bottom, area.bottom) << Text(outer);
  const LONG width = std::min(stored.right - stored.left, area.right - area.left);
  const LONG height = std::min(stored.bottom - stored.top, area.bottom - area.top);
  const LONG left = std::clamp(stored.left, area.left, area.right - width);
  const LONG top = std::clamp(stored.top, area.top, area.bottom - height);
  EXPECT_EQ(Text(outer), Text({left, top, left + width, top + height}));
  EXPECT_LT(client.right, width);
  EXPECT_LT(client.bottom + GetSystemMetrics(SM_CYCAPTION), height);

  // What the close box sends.
  PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(app.Wait(10), 0);
  EXPECT_EQ(app.Output(), "");
}

}  // namespace
