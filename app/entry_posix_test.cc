// The program on X11: starting without a display; its window under a
// window manager, where it sits at any scale factor, its icon and class,
// and closing it as the user's click on its close box does; and a
// conversion through its file dialogs, which leaves nothing in the home.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/program.h"
#include "app/testing/window_manager.h"

namespace {

// A display number that no X server has (no socket, no lock file).
std::string ClosedDisplay() {
  for (int n = 4000;; ++n) {
    std::string number = std::to_string(n);
    if (access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) != 0 &&
        access(("/tmp/.X" + number + "-lock").c_str(), F_OK) != 0) {
      return ":" + number;
    }
  }
}

// What a program run to its end wrote on standard output and standard
// error, and its exit status.
struct Ended {
  std::string out, err;
  int status = -1;
};

// Runs the program to its end (at most 20 s) with the changes `env` that
// env(1) takes: "-u NAME" to unset, "NAME=value" to set.
Ended RunToEnd(const std::string& program, const std::string& env) {
  char folder[] = "/tmp/wzc-run-XXXXXX";
  if (!mkdtemp(folder)) return {};
  const std::string out = std::string(folder) + "/out", err = std::string(folder) + "/err";
  Ended ended;
  ended.status = std::atoi(Shell("timeout 20 env " + env + " '" + program + "' >" + out +
                                 " 2>" + err + "; echo $?").c_str());
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ended.out = read(out);
  ended.err = read(err);
  Shell(std::string("rm -r ") + folder);
  return ended;
}

TEST(Entry, WithoutADisplayTheProgramSaysSoInOneLineAndExitsWith1) {
  const std::string closed = ClosedDisplay();
  struct Case {
    std::string env;
    std::string said;
  } cases[] = {
      {"-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM",
       "neither DISPLAY nor WAYLAND_DISPLAY is set"},
      // Qt's reason, whether Qt picks the platform or is told it.
      {"-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=" + closed,
       "could not connect to display " + closed},
      {"-u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb DISPLAY=" + closed,
       "could not connect to display " + closed},
      // No display named for X11: which one was tried instead, if any.
      {"-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb",
       "could not connect to display: DISPLAY is not set"},
      {"-u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY=wzc-no-compositor",
       "could not connect to display: DISPLAY is not set, and Qt opened no Wayland display "
       "at WAYLAND_DISPLAY=wzc-no-compositor (run it with DISPLAY naming an X server, such "
       "as XWayland's)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    // The failing form's program shows that the entry never runs: it
    // would write on standard output.
    for (const char* program : {PROGRAM_PATH, FAILING_FORM_PATH}) {
      Ended p = RunToEnd(program, c.env);
      EXPECT_EQ(p.status, 1) << program;
      EXPECT_EQ(p.err, "wav-zavarava-converter: cannot open the display: " + c.said + "\n")
          << program;
      EXPECT_EQ(p.out, "") << program;
    }
  }
}

// The program's window under a window manager, which adds a frame and
// closes the window as the user's click on its close box does.
class WindowManaged : public ::testing::Test {
 protected:
  void SetUp() override {
    wm_ = StartWindowManager();
    ASSERT_NE(wm_, nullptr) << "no window manager came up";
  }
  void TearDown() override { wm_.reset(); }
  std::unique_ptr<TProgram> wm_;
};

// The id of the program's window once it is on the screen; "" when it
// does not come.
std::string AwaitWindow() {
  std::string id;
  for (int i = 0; i < 200 && id.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::istringstream(Shell("xdotool search --onlyvisible --name '^WAV Zavarava Converter$' "
                             "2>/dev/null")) >> id;
  }
  return id;
}

// A window's outer rectangle on the screen, its frame included.
struct Outer {
  int left = 0, top = 0, width = 0, height = 0;
};

// The window's outer rectangle once the window manager has framed it and
// `settled` accepts it, or as it is after a few seconds.
Outer OuterOf(const std::string& id, const std::function<bool(const Outer&)>& settled) {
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
  Outer outer;
  for (int i = 0; i < 100; ++i) {
    int x = 0, y = 0, width = 0, height = 0;
    std::string info = Shell("xwininfo -id " + id);
    std::sscanf(info.substr(info.find("Absolute upper-left X:")).c_str(),
                "Absolute upper-left X: %d Absolute upper-left Y: %d", &x, &y);
    std::sscanf(info.substr(info.find("Width:")).c_str(), "Width: %d Height: %d", &width,
                &height);
    outer = {x - left, y - top, width + left + right, height + top + bottom};
    if (settled(outer)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return outer;
}

// Closes the window as its close box does; the program's exit status.
int CloseWindow(const std::string& id, TProgram& app) {
  Shell("wmctrl -i -c " + id);
  return app.Wait(10);
}

TEST_F(WindowManaged, WindowSitsWhereStoredAndClosingItEndsTheProgramWith0) {
  // Arguments are ignored, Qt's own switches too.
  TProgram app({PROGRAM_PATH, "--help", "-platform", "offscreen", "song.wav"});
  std::string id = AwaitWindow();
  ASSERT_FALSE(id.empty()) << "the window did not appear";
  Outer outer = OuterOf(id, [](const Outer& o) { return o.width == 350 && o.height == 228; });
  EXPECT_EQ(outer.left, 410);
  EXPECT_EQ(outer.top, 269);
  EXPECT_EQ(outer.width, 350);
  EXPECT_EQ(outer.height, 228);

  EXPECT_EQ(CloseWindow(id, app), 0);
  EXPECT_EQ(app.Output(), "");
}

TEST_F(WindowManaged, StoredPlaceIsKeptOnTheScreenWhateverTheScaleFactor) {
  // The screen is 1280 x 1024; the window is 350 x 228 at 410, 269 at a
  // scale factor of 1, which the first case shows.
  for (int scale : {1, 2, 3, 4}) {
    SCOPED_TRACE("scale factor " + std::to_string(scale));
    TProgram app({PROGRAM_PATH}, {"QT_SCALE_FACTOR=" + std::to_string(scale)});
    std::string id = AwaitWindow();
    ASSERT_FALSE(id.empty()) << "the window did not appear";
    // Its size is the stored one, scaled, as far as the screen has room;
    // scaled, the frame and the room left to its sides are whole pixels
    // only after scaling.
    const int width = std::min(350 * scale, 1280), height = std::min(228 * scale, 1024);
    auto near = [scale](int a, int b) { return std::abs(a - b) <= 2 * (scale - 1); };
    Outer o = OuterOf(id, [&](const Outer& o) {
      return near(o.width, width) && near(o.height, height);
    });
    EXPECT_GE(o.left, 0);
    EXPECT_GE(o.top, 0);
    EXPECT_LE(o.left + o.width, 1280) << "at " << o.left << " wide " << o.width;
    EXPECT_LE(o.top + o.height, 1024) << "at " << o.top << " high " << o.height;
    EXPECT_TRUE(near(o.width, width)) << o.width;
    EXPECT_TRUE(near(o.height, height)) << o.height;
    if (scale == 1) {
      EXPECT_EQ(o.left, 410);
      EXPECT_EQ(o.top, 269);
    }
    EXPECT_EQ(CloseWindow(id, app), 0);
  }
}

// A PNG file of one colour: `size` x `size` pixels of 0xRRGGBBAA, stored
// without compression.
std::string SolidPng(int size, std::uint32_t rgba) {
  auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  auto crc = [](const std::string& bytes) {
    std::uint32_t c = 0xFFFFFFFF;
    for (unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
    }
    return ~c;
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(data.size()) + type + data + be32(crc(type + data));
  };
  std::string rows;
  for (int y = 0; y < size; ++y) {
    rows += '\0';  // no filter
    for (int x = 0; x < size; ++x) rows += be32(rgba);
  }
  // zlib: stored blocks of at most 65,535 bytes, then the Adler-32 sum.
  std::string z = "\x78\x01";
  for (std::size_t at = 0; at < rows.size(); at += 65535) {
    std::size_t n = std::min<std::size_t>(65535, rows.size() - at);
    z += char(at + n == rows.size());
    z += {char(n), char(n >> 8), char(~n), char(~n >> 8)};
    z += rows.substr(at, n);
  }
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : rows) a = (a + c) % 65521, b = (b + a) % 65521;
  z += be32(b << 16 | a);
  std::string header = be32(size) + be32(size) + std::string{8, 6, 0, 0, 0};  // RGBA
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", z) + chunk("IEND", "");
}

// The window's icon (_NET_WM_ICON): each image's width, height and pixels
// (0xAARRGGBB).
struct IconImage {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};
std::vector<IconImage> IconOf(const std::string& id) {
  std::string text = Shell("xprop -id " + id + " -notype -f _NET_WM_ICON 32c _NET_WM_ICON");
  std::vector<std::uint32_t> values;
  std::istringstream in(text.substr(text.find('=') + 1));
  for (std::string item; std::getline(in, item, ',');) values.push_back(std::stoul(item));
  std::vector<IconImage> images;
  for (std::size_t at = 0; at + 2 <= values.size();) {
    IconImage image{int(values[at]), int(values[at + 1]), {}};
    std::size_t n = std::size_t(image.width) * image.height;
    if (at + 2 + n > values.size()) break;
    image.pixels.assign(values.begin() + at + 2, values.begin() + at + 2 + n);
    images.push_back(image);
    at += 2 + n;
  }
  return images;
}

TEST_F(WindowManaged, WindowCarriesTheInstalledIconOrElseTheProgramsOwn) {
  char folder[] = "/tmp/wzc-icons-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string installed = std::string(folder) + "/installed";
  const std::string bare = std::string(folder) + "/bare";
  // Data folders with the program's icon in the icon theme, in red, and
  // with none.
  for (int size : {16, 24, 32, 48, 64}) {
    std::string apps = installed + "/icons/hicolor/" + std::to_string(size) + "x" +
                       std::to_string(size) + "/apps";
    Shell("mkdir -p " + apps);
    std::ofstream(apps + "/wav-zavarava-converter.png", std::ios::binary)
        << SolidPng(size, 0xFF0000FF);
  }
  Shell("mkdir -p " + bare);
  const std::uint32_t red = 0xFFFF0000;
  struct Case {
    const char* icon;
    std::string data;
  } cases[] = {{"the installed one", installed}, {"its own", bare}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icon);
    TProgram app({PROGRAM_PATH},
                 {"XDG_DATA_DIRS=" + c.data, "XDG_DATA_HOME=" + c.data, "HOME=" + c.data});
    std::string id = AwaitWindow();
    ASSERT_FALSE(id.empty()) << "the window did not appear";
    std::vector<IconImage> icon = IconOf(id);
    std::vector<int> sizes;
    bool all_red = true;
    for (const IconImage& image : icon) {
      EXPECT_EQ(image.width, image.height);
      sizes.push_back(image.width);
      for (std::uint32_t p : image.pixels) all_red = all_red && p == red;
    }
    // The sizes that title bars, task bars and window switchers draw.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64}));
    EXPECT_EQ(all_red, c.data == installed);
    // The window's class is the program's name, as its menu entry knows it.
    EXPECT_EQ(Shell("xprop -id " + id + " WM_CLASS"),
              "WM_CLASS(STRING) = \"wav-zavarava-converter\", \"wav-zavarava-converter\"\n");
    EXPECT_EQ(CloseWindow(id, app), 0);
  }
  Shell(std::string("rm -r ") + folder);
}

// Answers the program's file dialog of that title as a user at the
// keyboard: types the name into its name field and presses Enter until the
// dialog is gone (the first Enter may only close the name's completion
// list). "" when it is done, else what went wrong.
std::string AnswerFileDialog(const std::string& title, const std::string& name) {
  std::string id;
  for (int i = 0; i < 100 && id.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::istringstream(Shell("xdotool search --onlyvisible --name '^" + title + "$' "
                             "2>/dev/null")) >> id;
  }
  if (id.empty()) return "no file dialog '" + title + "' came";
  Shell("xdotool windowactivate --sync " + id + " type --delay 5 '" + name + "'");
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (Shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null").empty()) {
      return "";
    }
    Shell("xdotool key Return");
  }
  return "the file dialog '" + title + "' stayed open after '" + name + "' and Enter";
}

TEST_F(WindowManaged, ConvertLeavesNothingInTheHomeUnderAnyDesktopSetting) {
  char folder[] = "/tmp/wzc-home-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string home = std::string(folder) + "/home", run = std::string(folder) + "/run",
                    work = std::string(folder) + "/work";
  Shell("mkdir -m 700 " + home + " " + run + " " + work);
  {
    // A WAV header and a second of samples.
    std::ofstream wav(work + "/song.wav", std::ios::binary);
    wav << "RIFF" << std::string(40, '\0') << std::string(8000, '\x80');
  }
  const std::string image = work + "/image.bin";
  const char* settings[] = {
      "XDG_CURRENT_DESKTOP=",        "XDG_CURRENT_DESKTOP=GNOME", "XDG_CURRENT_DESKTOP=KDE",
      "XDG_CURRENT_DESKTOP=X-Cinnamon", "QT_QPA_PLATFORMTHEME=gtk3",
  };
  for (const char* setting : settings) {
    SCOPED_TRACE(setting);
    TProgram app({PROGRAM_PATH},
                 {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                  "XDG_CACHE_HOME=" + home + "/.cache", "XDG_DATA_HOME=" + home + "/.local/share",
                  "XDG_STATE_HOME=" + home + "/.local/state", "XDG_RUNTIME_DIR=" + run, setting});
    std::string id = AwaitWindow();
    ASSERT_FALSE(id.empty()) << "the window did not appear";
    Shell("xdotool windowactivate --sync " + id + " key space");  // Convert
    EXPECT_EQ(AnswerFileDialog("Open", work + "/song.wav"), "");
    EXPECT_EQ(AnswerFileDialog("Save As", work + "/image"), "");
    bool written = false;
    for (int i = 0; i < 100 && !written; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::ifstream in(image, std::ios::binary | std::ios::ate);
      written = in && in.tellg() == 4194304;
    }
    EXPECT_TRUE(written) << "no image at " << image;
    EXPECT_EQ(CloseWindow(id, app), 0);
    EXPECT_EQ(Shell("cd " + std::string(folder) + " && find home run -mindepth 1"), "");
    Shell("rm -rf " + image + " " + home + "/* " + home + "/.[!.]* " + run + "/*");
  }
  Shell(std::string("rm -r ") + folder);
}

}  // namespace
