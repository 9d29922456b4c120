// For the tests of the program under a window manager on X11: a shell
// command's output, and openbox started on the tests' X server.
#ifndef WZC_APP_TESTING_WINDOW_MANAGER_H_
#define WZC_APP_TESTING_WINDOW_MANAGER_H_

#include <memory>
#include <string>

#include "app/testing/program.h"

// What the shell command writes on standard output ("" when it fails).
std::string Shell(const std::string& command);

// Starts openbox and waits until it manages the screen; null when it never
// came up. It runs until the result is destroyed.
std::unique_ptr<TProgram> StartWindowManager();

#endif  // WZC_APP_TESTING_WINDOW_MANAGER_H_
