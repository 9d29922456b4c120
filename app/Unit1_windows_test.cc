// The main window on Windows: its text grows with the screen's resolution
// as its controls do.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/testing/main_window.h"

namespace {

using unit1::testing::MainWindowTest;

int ScreenPixelsPerInch() {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

TEST_F(MainWindowTest, LabelTextGrowsWithTheScreen) {
  // The label takes the size of its text in its own font. At 96 pixels per
  // inch that is "Status" in MS Sans Serif's 11 pixels, 30 x 13, as the
  // window has always had it; on a screen of more, as many times that as
  // the controls grow, within 15 % (another face draws it where MS Sans
  // Serif has no bitmap of that height: at 192, Wine's is no larger than
  // at 144).
  const int dpi = ScreenPixelsPerInch();
  const TScreenRect label = ScreenRectOf(Form1->Label1);
  const TScreenRect button = ScreenRectOf(Form1->Button1);
  SCOPED_TRACE(std::to_string(dpi) + " pixels per inch");
  EXPECT_EQ(button.width, MulDiv(75, dpi, 96));
  if (dpi == 96) {
    EXPECT_EQ(label.width, 30);
    EXPECT_EQ(label.height, 13);
  } else {
    const double scale = dpi / 96.0;
    EXPECT_NEAR(label.width, 30 * scale, 0.15 * 30 * scale);
    EXPECT_NEAR(label.height, 13 * scale, 0.15 * 13 * scale);
  }
}

}  // namespace
