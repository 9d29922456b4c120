// The application's entry. The toolkit's start-up prepares the runtime and
// the application object, then calls
//
//   int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous,
//                      LPSTR command_line, int show);
//
// which the application defines; its result is the process's exit code.
#ifndef WZC_TOOLKIT_WINMAIN_H_
#define WZC_TOOLKIT_WINMAIN_H_

#define WINAPI
using HINSTANCE = struct TInstance*;
using LPSTR = char*;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line,
                   int show);

#endif  // WZC_TOOLKIT_WINMAIN_H_
