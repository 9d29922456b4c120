// The program as a process on a real X server: what the entry does when the
// main window cannot be created, and what closing the window does.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Process {
  pid_t pid = -1;
  int out = -1;
  int err = -1;  // when standard error is kept
};

// Starts the program with its standard output (and, with `keep_stderr`,
// its standard error) on a pipe. `env` holds "NAME=value" to set and
// "NAME" to unset.
Process Start(const std::vector<std::string>& args,
              const std::vector<std::string>& env = {}, bool keep_stderr = false) {
  int out[2], err[2] = {-1, -1};
  if (pipe(out) != 0 || (keep_stderr && pipe(err) != 0)) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    if (keep_stderr) {
      dup2(err[1], 2);
      close(err[0]);
    }
    for (const std::string& e : env) {
      if (e.find('=') == std::string::npos) {
        unsetenv(e.c_str());
      } else {
        putenv(const_cast<char*>(e.c_str()));
      }
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  if (keep_stderr) close(err[1]);
  return {pid, out[0], err[0]};
}

// Waits for the process to end, at most `seconds`: its exit status, or -1
// when it had to be killed or did not exit normally.
int Wait(Process& p, int seconds = 30) {
  for (int waited = 0; waited < seconds * 50; ++waited) {
    int status;
    if (waitpid(p.pid, &status, WNOHANG) == p.pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(p.pid, SIGKILL);
  waitpid(p.pid, nullptr, 0);
  return -1;
}

std::string Drain(int fd) {
  std::string s;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, n);
  close(fd);
  return s;
}

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    pclose(f);
  }
  return out;
}

TEST(Entry, ErrorWhileCreatingTheWindowIsShownOnceAndTheExitCodeIs0) {
  struct Case {
    const char* failure;
    const char* shown;
  } cases[] = {
      // Under the program's title, not its file's name.
      {"exception", "display 'WAV Zavarava Converter': the window cannot be built\n"},
      // Anything that is not an Exception is shown with an empty message.
      {"standard", "display 'WAV Zavarava Converter': \n"},
      {"int", "display 'WAV Zavarava Converter': \n"},
  };
  for (const Case& c : cases) {
    Process p = Start({FAILING_FORM_PATH, "ignored", "--arguments"},
                      {std::string("WZC_FORM_FAILURE=") + c.failure});
    std::string out = Drain(p.out);
    EXPECT_EQ(Wait(p), 0) << c.failure;
    // One display, and no event loop afterwards: the process has ended.
    EXPECT_EQ(out, c.shown) << c.failure;
  }
}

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

TEST(Entry, WithoutADisplayTheProgramSaysSoInOneLineAndExitsWith1) {
  const std::string closed = ClosedDisplay();
  struct Case {
    std::vector<std::string> env;
    std::string said;
  } cases[] = {
      {{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
       "neither DISPLAY nor WAYLAND_DISPLAY is set"},
      // Qt's reason, whether Qt picks the platform or is told it.
      {{"DISPLAY=" + closed, "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
       "could not connect to display " + closed},
      {{"DISPLAY=" + closed, "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb"},
       "could not connect to display " + closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    // The failing form's program shows that the entry never runs: it
    // would write on standard output.
    for (const char* program : {PROGRAM_PATH, FAILING_FORM_PATH}) {
      Process p = Start({program}, c.env, true);
      std::string out = Drain(p.out), err = Drain(p.err);
      EXPECT_EQ(Wait(p), 1) << program;
      EXPECT_EQ(err, "wav-zavarava-converter: cannot open the display: " + c.said + "\n")
          << program;
      EXPECT_EQ(out, "") << program;
    }
  }
}

// The program's window under a window manager, which adds a frame and
// closes the window as the user's click on its close box does.
class WindowManaged : public ::testing::Test {
 protected:
  void SetUp() override {
    wm_ = Start({"/usr/bin/openbox", "--sm-disable"});
    for (int i = 0; i < 100 && Shell("wmctrl -m 2>/dev/null").empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(Shell("wmctrl -m 2>/dev/null"), "") << "no window manager came up";
  }
  void TearDown() override {
    kill(wm_.pid, SIGTERM);
    Wait(wm_, 5);
    close(wm_.out);
  }
  Process wm_;
};

TEST_F(WindowManaged, WindowSitsWhereStoredAndClosingItEndsTheProgramWith0) {
  // Arguments are ignored, Qt's own switches too.
  Process app = Start({PROGRAM_PATH, "--help", "-platform", "offscreen", "song.wav"});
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
  EXPECT_EQ(Wait(app, 10), 0);
  EXPECT_EQ(Drain(app.out), "");
}

}  // namespace
