// The process start-up of a toolkit application on Windows: prepares the
// application object, then calls the application's WinMain with the
// instance, the command line after the program's name and the show state
// the program was started with, and returns its result as the exit code.
// The C runtime calls this main in a program of either subsystem.
#include "toolkit/forms.h"
#include "toolkit/backend.h"
#include "toolkit/winmain.h"

namespace {

// The command line after the program's name, as the system's start-up
// hands it to WinMain.
LPSTR ArgumentsOf(LPSTR line) {
  bool quoted = false;
  for (; *line && (quoted || (*line != ' ' && *line != '\t')); ++line) {
    if (*line == '"') quoted = !quoted;
  }
  while (*line == ' ' || *line == '\t') ++line;
  return line;
}

}  // namespace

int main() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  int show = startup.dwFlags & STARTF_USESHOWWINDOW ? startup.wShowWindow : SW_SHOWDEFAULT;
  return WithApplication([&] {
    Application->SetTitle(ProgramInfo.title);
    return WinMain(GetModuleHandleW(nullptr), nullptr, ArgumentsOf(GetCommandLineA()), show);
  });
}
