// The application's entry. The toolkit's start-up prepares the runtime and
// the application object, then calls
//
//   int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous,
//                      LPSTR command_line, int show);
//
// which the application defines; its result is the process's exit code.
// On Windows these are the system's own declarations; elsewhere stand-ins
// of the same names and kinds, so that the entry is one source for both.
//
// Along with WinMain the application defines ProgramInfo, what the desktop
// knows it by. Before WinMain runs, the start-up sets Application's title
// from it; on Qt it also gives Qt the rest (the name of the program's
// windows, its menu entry, its icon), on Windows it uses only the title.
#ifndef WZC_TOOLKIT_WINMAIN_H_
#define WZC_TOOLKIT_WINMAIN_H_

#ifdef _WIN32
#include <windows.h>
#else
#define WINAPI
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef char* LPSTR;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line,
                   int show);
#endif

struct TProgramInfo {
  // The program's name as the user reads it, e.g. "WAV Zavarava
  // Converter": Application's title, which the error display carries.
  const char* title;
  // The executable's name, e.g. "wav-zavarava-converter": it begins the
  // start-up's messages on standard error, and names the program's
  // windows to the window system (the X11 window class).
  const char* name;
  // Where the desktop has menu entries and icon themes (Linux): the id of
  // the program's menu entry (its .desktop file's name without the
  // extension) and the name of its icon in the icon theme.
  const char* desktop_id;
  const char* icon;
};
extern const TProgramInfo ProgramInfo;

#endif  // WZC_TOOLKIT_WINMAIN_H_
