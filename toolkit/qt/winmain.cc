// The process start-up of a toolkit application: prepares Qt and the
// application object, then calls the application's WinMain and returns its
// result as the exit code. Without a display to open it ends with status 1
// before WinMain runs (StartQt).
#include <QApplication>
#include <string>

#include "toolkit/forms.h"
#include "toolkit/backend.h"
#include "toolkit/qt/start.h"
#include "toolkit/winmain.h"

int main(int argc, char** argv) {
  // The command line is the application's alone: Qt is given none of it,
  // so not even Qt's own switches change what the program does. In place of
  // the program's path Qt is given its name, which Qt makes the name and
  // class of its windows (WM_CLASS), as the menu entry knows them; and its
  // built-in platform theme, whatever QT_QPA_PLATFORMTHEME says (StartQt).
  char* qt_argv[] = {const_cast<char*>(ProgramInfo.name), const_cast<char*>("-platformtheme"),
                     const_cast<char*>("generic"), nullptr};
  int qt_argc = 3;
  std::unique_ptr<QApplication> qt = StartQt(qt_argc, qt_argv, ProgramInfo.name);
  IntroduceProgram(ProgramInfo);

  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  const int kShowDefault = 10;
  return WithApplication([&] {
    Application->SetTitle(ProgramInfo.title);
    return WinMain(nullptr, nullptr, command_line.data(), kShowDefault);
  });
}
