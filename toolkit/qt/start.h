// Inside the Qt backend only: the start-up's steps before the application's
// WinMain runs (winmain.cc).
#ifndef WZC_TOOLKIT_QT_START_H_
#define WZC_TOOLKIT_QT_START_H_

#include <memory>

class QApplication;
struct TProgramInfo;

// Constructs Qt's application object on the display that Qt picks (its
// platform, as QT_QPA_PLATFORM and the session choose it), with Qt's
// built-in platform theme and no desktop's theme plugin. Where there is
// none to connect to, Qt would abort the process; instead this writes one
// line on standard error and ends the process with status 1:
//
//   <program>: cannot open the display: <reason>
//
// The reason is the one Qt's platform gives ("could not connect to display
// :5"), with why where it names no display (DISPLAY is not set, and the
// Wayland display of WAYLAND_DISPLAY, if set, was not opened), or that
// neither DISPLAY nor WAYLAND_DISPLAY is set when Qt has been left to pick
// the platform itself. What Qt reports while it starts is kept
// back until it has started, and dropped when it fails.
std::unique_ptr<QApplication> StartQt(int& argc, char** argv, const char* program);

// Tells Qt what the desktop knows the program by: the name of its windows'
// class, the id of its menu entry, and its icon, which every window of the
// program then carries.
void IntroduceProgram(const TProgramInfo& program);

#endif  // WZC_TOOLKIT_QT_START_H_
