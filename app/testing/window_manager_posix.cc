#include "app/testing/window_manager.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    pclose(f);
  }
  return out;
}

std::unique_ptr<TProgram> StartWindowManager() {
  auto managing = [] { return !Shell("wmctrl -m 2>/dev/null").empty(); };
  // --replace: the X server may not yet have let go of the manager the
  // last test ended, and a new one that finds it there would give up. A
  // manager that has not come up after a few seconds (a loaded machine) is
  // started again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto wm = std::make_unique<TProgram>(
        std::vector<std::string>{"/usr/bin/openbox", "--sm-disable", "--replace"});
    for (int i = 0; i < 100 && !managing(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (managing()) return wm;
  }
  return nullptr;
}
