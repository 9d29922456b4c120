// The program's window on X11 under a window manager: where it sits, and
// closing it as the user's click on its close box does.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>

#include "app/testing/program.h"

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// The program's window under a window manager, which adds a frame and
// closes the window as the user's click on its close box does.
class WindowManaged : public ::testing::Test {
 protected:
  void SetUp() override {
    wm_ = std::make_unique<TProgram>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"});
    for (int i = 0; i < 100 && Shell("wmctrl -m 2>/dev/null").empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(Shell("wmctrl -m 2>/dev/null"), "") << "no window manager came up";
  }
  void TearDown() override { wm_.reset(); }
  std::unique_ptr<TProgram> wm_;
};

TEST_F(WindowManaged, WindowSitsWhereStoredAndClosingItEndsTheProgramWith0) {
  // Arguments are ignored, Qt's own switches too.
  TProgram app({PROGRAM_PATH, "--help", "-platform", "offscreen", "song.wav"});
  std::string id;
  for (int i = 0; i < 200 && id.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::istringstream(Shell("xdotool search --onlyvisible --name '^WAV Zavarava Converter$' "
                             "2>/dev/null")) >> id;
  }
  ASSERT_FALSE(id.empty()) << "the window did not appear";
  // The frame's extents come once the window manager has framed it.
  int left = 0, right = 0, top = 0, bottom = 0;
  for (int i = 0; i < 100; ++i) {
    std::string extents = Shell("xprop -id " + id + " _NET_FRAME_EXTENTS");
    if (std::sscanf(extents.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d",
                    &left, &right, &top, &bottom) == 4 && top > 0) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GT(top, 0) << "no frame";
  int x = 0, y = 0, width = 0, height = 0;
  for (int i = 0; i < 100; ++i) {
    std::string info = Shell("xwininfo -id " + id);
    std::sscanf(info.substr(info.find("Absolute upper-left X:")).c_str(),
                "Absolute upper-left X: %d Absolute upper-left Y: %d", &x, &y);
    auto at = info.find("Width:");
    std::sscanf(info.substr(at).c_str(), "Width: %d Height: %d", &width, &height);
    if (width + left + right == 350 && height + top + bottom == 228) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(x - left, 410);
  EXPECT_EQ(y - top, 269);
  EXPECT_EQ(width + left + right, 350);
  EXPECT_EQ(height + top + bottom, 228);

  Shell("wmctrl -i -c " + id);
  EXPECT_EQ(app.Wait(10), 0);
  EXPECT_EQ(app.Output(), "");
}

}  // namespace
