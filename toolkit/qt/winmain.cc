// The process start-up of a toolkit application: prepares Qt and the
// application object, then calls the application's WinMain and returns its
// result as the exit code.
#include <QApplication>
#include <string>

#include "toolkit/forms.h"
#include "toolkit/winmain.h"

int main(int argc, char** argv) {
  // The command line is the application's alone: Qt is given none of it,
  // so not even Qt's own switches change what the program does.
  char name[] = "wav-zavarava-converter";
  char* qt_argv[] = {argc > 0 && argv[0] ? argv[0] : name, nullptr};
  int qt_argc = 1;
  QApplication qt(qt_argc, qt_argv);

  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  const int kShowDefault = 10;
  int result;
  {
    TApplication application(nullptr);
    Application = &application;
    result = WinMain(nullptr, nullptr, command_line.data(), kShowDefault);
    Application = nullptr;
  }
  return result;
}
