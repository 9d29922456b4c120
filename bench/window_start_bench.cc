// Measures how long the desktop program takes from its start until its
// window is on the screen, against a bare Qt window with one button
// (toolkit/qt/bare_window.cc), started side by side on the same X server:
//
//   scripts/bench-window        (builds both optimised, runs this on Xvfb)
//   window_start_bench [--runs N] [--wm] [PROGRAM BARE]
//
// Each run starts one program as a process and waits until its window has
// been mapped and its first picture drawn into it: the first damage to the
// window (X Damage extension) after its map. The window is the one mapped
// with the process's _NET_WM_PID. The process is then killed and the next
// run starts, alternating between the two programs. --wm runs openbox
// first, so that each window is framed by a window manager, and also waits
// until the window has been drawn at the size it keeps (no change for
// 200 ms after): a window that fits itself to its frame is drawn twice.
// Prints the median and the quartiles of each program and the ratio of the
// medians, also of the processor time each process used (user and system,
// all its threads).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "window_start_bench: %s\n", why.c_str());
  std::exit(1);
}

pid_t Spawn(const std::vector<const char*>& args) {
  pid_t pid = fork();
  if (pid < 0) Fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Ends the process; returns the processor time it used, in milliseconds.
double Stop(pid_t pid) {
  kill(pid, SIGKILL);
  rusage usage{};
  wait4(pid, nullptr, 0, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

class Screen {
 public:
  Screen() {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) Fail("cannot connect to the X server");
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    auto* version = xcb_damage_query_version_reply(
        connection_, xcb_damage_query_version(connection_, 1, 1), nullptr);
    if (!version) Fail("the X server has no Damage extension");
    free(version);
    damage_event_ = xcb_get_extension_data(connection_, &xcb_damage_id)->first_event;
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    pid_atom_ = Atom("_NET_WM_PID");
    xcb_flush(connection_);
  }
  ~Screen() { xcb_disconnect(connection_); }

  // Whether a window manager is running: one that names itself on the
  // root window, as the EWMH asks.
  bool Managed() {
    auto* reply = xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, root_, Atom("_NET_SUPPORTING_WM_CHECK"),
                         XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    bool managed = reply && xcb_get_property_value_length(reply) == 4;
    free(reply);
    return managed;
  }

  struct Times {
    double wall;     // from the start until the window is drawn, ms
    double settled;  // until it is drawn at the size it keeps, ms
    double cpu;      // the processor time the process used, ms
  };

  // Starts the program and waits until its window is mapped and drawn;
  // with `settle`, also until it has been drawn at the size it keeps (no
  // change of size for 200 ms), as when it fits itself to its frame.
  Times TimeToWindow(const char* program, bool settle) {
    Drain();
    Clock::time_point start = Clock::now();
    pid_t pid = Spawn({program});
    // The windows watched since their creation, each with its damage.
    std::map<xcb_window_t, xcb_damage_damage_t> damages;
    // Each watched window's size, as its last configure event gave it.
    std::map<xcb_window_t, std::pair<uint16_t, uint16_t>> sizes;
    xcb_window_t window = 0;
    Clock::time_point deadline = start + std::chrono::seconds(20);
    for (;;) {
      xcb_generic_event_t* event = NextEvent(deadline);
      if (!event) {
        Stop(pid);
        Fail(std::string(program) + ": no window within 20 s");
      }
      std::unique_ptr<xcb_generic_event_t, decltype(&free)> owner(event, &free);
      uint8_t type = event->response_type & 0x7f;
      if (type == XCB_CREATE_NOTIFY) {
        auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
        if (e->parent != root_ || e->override_redirect) continue;
        // Watched from its creation, before it can be drawn into: its
        // map even once a window manager has framed it, and its damage.
        uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, e->window, XCB_CW_EVENT_MASK, &mask);
        xcb_damage_damage_t damage = xcb_generate_id(connection_);
        xcb_damage_create(connection_, damage, e->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        xcb_flush(connection_);
        damages[e->window] = damage;
        sizes[e->window] = {e->width, e->height};
      } else if (type == XCB_CONFIGURE_NOTIFY) {
        auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
        if (damages.count(e->window) && e->event == e->window) {
          sizes[e->window] = {e->width, e->height};
        }
      } else if (type == XCB_MAP_NOTIFY) {
        auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
        if (damages.count(e->window) && !window && PidOf(e->window) == pid) {
          window = e->window;
        }
      } else if (type == damage_event_ + XCB_DAMAGE_NOTIFY) {
        auto* e = reinterpret_cast<xcb_damage_notify_event_t*>(event);
        if (window && e->drawable == window) break;
      }
    }
    auto since_start = [&start] {
      return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    double wall = since_start(), settled = wall;
    if (settle) {
      // Each picture drawn after the last change of size, until the size
      // has kept for a while.
      xcb_damage_subtract(connection_, damages[window], XCB_NONE, XCB_NONE);
      xcb_flush(connection_);
      bool resized = false;
      for (Clock::time_point quiet = Clock::now() + std::chrono::milliseconds(200);;) {
        xcb_generic_event_t* event = NextEvent(quiet);
        if (!event) break;
        std::unique_ptr<xcb_generic_event_t, decltype(&free)> owner(event, &free);
        uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CONFIGURE_NOTIFY) {
          auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
          if (e->window != window || e->event != window) continue;
          std::pair<uint16_t, uint16_t> size{e->width, e->height};
          if (size != sizes[window]) {
            sizes[window] = size;
            resized = true;
            quiet = Clock::now() + std::chrono::milliseconds(200);
          }
        } else if (type == damage_event_ + XCB_DAMAGE_NOTIFY) {
          auto* e = reinterpret_cast<xcb_damage_notify_event_t*>(event);
          if (e->drawable != window) continue;
          if (resized) settled = since_start(), resized = false;
          xcb_damage_subtract(connection_, damages[window], XCB_NONE, XCB_NONE);
          xcb_flush(connection_);
        }
      }
    }
    double cpu = Stop(pid);
    // The server has let go of the program's windows before the next run.
    Sync();
    return {wall, settled, cpu};
  }

 private:
  xcb_atom_t Atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
  }

  pid_t PidOf(xcb_window_t window) {
    auto* reply = xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, pid_atom_, XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    pid_t pid = -1;
    if (reply && xcb_get_property_value_length(reply) == 4) {
      pid = *static_cast<uint32_t*>(xcb_get_property_value(reply));
    }
    free(reply);
    return pid;
  }

  // Waits until the server has handled every request sent so far: one
  // round trip.
  void Sync() {
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  void Drain() {
    Sync();
    while (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) free(e);
  }

  xcb_generic_event_t* NextEvent(Clock::time_point deadline) {
    for (;;) {
      if (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) return e;
      if (xcb_connection_has_error(connection_)) Fail("lost the X server");
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return nullptr;
      pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left.count()));
    }
  }

  xcb_connection_t* connection_;
  xcb_window_t root_;
  xcb_atom_t pid_atom_;
  uint8_t damage_event_;
};

struct Summary {
  double q1, median, q3;
};

Summary Summarize(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) {
    double i = q * (v.size() - 1);
    std::size_t lo = static_cast<std::size_t>(i);
    std::size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (i - lo);
  };
  return {at(0.25), at(0.5), at(0.75)};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 100;
  bool wm = false;
  std::vector<const char*> programs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (a == "--wm") {
      wm = true;
    } else if (a.rfind("--", 0) == 0) {
      Fail("usage: window_start_bench [--runs N] [--wm] [PROGRAM BARE]");
    } else {
      programs.push_back(argv[i]);
    }
  }
  if (programs.empty()) programs = {PROGRAM_PATH, BARE_PATH};
  if (programs.size() != 2 || runs < 1) {
    Fail("usage: window_start_bench [--runs N] [--wm] [PROGRAM BARE]");
  }

  Screen screen;
  pid_t manager = -1;
  if (wm) {
    manager = Spawn({"/usr/bin/openbox", "--sm-disable"});
    for (int i = 0; i < 200 && !screen.Managed(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!screen.Managed()) Fail("openbox did not come up");
  }

  // One run of each first, to fill the caches; then alternating, each
  // program first in every other pair. Under a window manager, which frames
  // the window after it is mapped, also until it has its final size.
  for (const char* p : programs) screen.TimeToWindow(p, wm);
  std::vector<double> wall[2], settled[2], cpu[2];
  for (int i = 0; i < runs; ++i) {
    for (int k : {i % 2, 1 - i % 2}) {
      Screen::Times t = screen.TimeToWindow(programs[k], wm);
      wall[k].push_back(t.wall);
      settled[k].push_back(t.settled);
      cpu[k].push_back(t.cpu);
    }
  }
  if (manager > 0) Stop(manager);

  std::printf("%d runs each%s; ms: median [quartiles]\n", runs, wm ? ", under openbox" : "");
  std::printf("  %-24s %-24s %-24s%s\n", "", "window on screen", "processor time",
              wm ? "at its final size" : "");
  Summary w[2], c[2], f[2];
  for (int k = 0; k < 2; ++k) {
    w[k] = Summarize(wall[k]);
    c[k] = Summarize(cpu[k]);
    f[k] = Summarize(settled[k]);
    const char* slash = std::strrchr(programs[k], '/');
    std::printf("  %-24s %6.2f [%6.2f, %6.2f]  %6.2f [%6.2f, %6.2f]", slash ? slash + 1 : programs[k],
                w[k].median, w[k].q1, w[k].q3, c[k].median, c[k].q1, c[k].q3);
    if (wm) std::printf("  %6.2f [%6.2f, %6.2f]", f[k].median, f[k].q1, f[k].q3);
    std::printf("\n");
  }
  std::printf("  %-24s %6.3f                   %6.3f", "ratio of the medians",
              w[0].median / w[1].median, c[0].median / c[1].median);
  if (wm) std::printf("                   %6.3f", f[0].median / f[1].median);
  std::printf("\n");
  return 0;
}
