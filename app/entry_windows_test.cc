// The program's window on Windows: where it sits with its frame, and
// closing it as the user's click on its close box does.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/testing/program.h"

namespace {

TEST(Window, SitsWhereStoredAndClosingItEndsTheProgramWith0) {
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
  // The stored bounds are the outer ones; the frame and the title bar are
  // within them.
  RECT outer, client;
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  EXPECT_EQ(outer.left, 410);
  EXPECT_EQ(outer.top, 269);
  EXPECT_EQ(outer.right - outer.left, 350);
  EXPECT_EQ(outer.bottom - outer.top, 228);
  EXPECT_LT(client.right, 350);
  EXPECT_LT(client.bottom + GetSystemMetrics(SM_CYCAPTION), 228);

  // What the close box sends.
  PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(app.Wait(10), 0);
  EXPECT_EQ(app.Output(), "");
}

}  // namespace
