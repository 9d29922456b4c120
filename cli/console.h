// What wav2flash needs of its platform, with one implementation each
// (main_posix.cc, main_windows.cc, chosen by the build). Each also holds the
// program's entry, which prepares the standard streams and hands the
// arguments to Wav2flashMain: on Windows as UTF-8, whatever the code page.
#ifndef WZC_CLI_CONSOLE_H_
#define WZC_CLI_CONSOLE_H_

#include <string>

namespace wav2flash {

// The program itself: its arguments (argv[0] the program's name), UTF-8 on
// Windows; returns the exit status.
int Wav2flashMain(int argc, char** argv);

// Writes `text` whole to standard output, then flushes it. Returns "", or
// the reason it could not be written (a full disk, a closed pipe, no
// standard output at all).
std::string WriteStandardOutput(const std::string& text);

// Writes `text` to standard error; a failure there cannot be told.
void WriteStandardError(const std::string& text);

// From the first call on, Ctrl-C (SIGINT on POSIX; on Windows the console's
// Ctrl-C and Ctrl-Break) no longer ends the program at once: it is noted,
// for Interrupted() to tell, and the program ends itself with status 130.
void CatchInterrupt();
bool Interrupted();

}  // namespace wav2flash

#endif  // WZC_CLI_CONSOLE_H_
