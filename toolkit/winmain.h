// The application's entry. The toolkit's start-up prepares the runtime and
// the application object, then calls
//
//   int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous,
//                      LPSTR command_line, int show);
//
// which the application defines; its result is the process's exit code.
// On Windows these are the system's own declarations; elsewhere stand-ins
// of the same names and kinds, so that the entry is one source for both.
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

#endif  // WZC_TOOLKIT_WINMAIN_H_
