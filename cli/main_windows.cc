// wav2flash's entry and standard streams on Windows. The arguments come as
// UTF-16 (wmain) and go on as UTF-8, so that any name reaches the program
// whatever the ANSI code page. Texts are UTF-8 inside; on a console they are
// written as UTF-16 (WriteConsoleW), so that "ä" and Cyrillic names show
// right whatever the console's code page, and to a file or a pipe as the
// UTF-8 bytes themselves, lines ending in "\n" as on POSIX.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/standard_streams.h"
#include "convert/windows_text.h"

namespace wav2flash {
namespace {

// The standard handle `which` is a console. msvcrt's isatty cannot tell:
// it says yes to every character device, NUL among them; a console is the
// character device that has a console mode.
bool IsConsole(DWORD which) {
  HANDLE h = GetStdHandle(which);
  DWORD mode;
  return h != nullptr && h != INVALID_HANDLE_VALUE &&
         GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode);
}

std::atomic<bool> g_interrupted{false};

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI NoteInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  g_interrupted = true;
  return TRUE;
}

// Writes `text` to the standard handle `which`: "" or the reason.
std::string WriteTo(DWORD which, const std::string& text) {
  HANDLE out = GetStdHandle(which);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    return flash::WindowsError(ERROR_INVALID_HANDLE).message();
  }
  DWORD mode;
  if (GetConsoleMode(out, &mode)) {
    std::wstring wide;
    // A text that is not UTF-8 (a name given as bytes from elsewhere) is
    // shown as well as the console can.
    try {
      wide = flash::WideFromUtf8(text);
    } catch (const std::system_error&) {
      for (char c : text) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    const wchar_t* p = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 8192));
      DWORD wrote = 0;
      if (!WriteConsoleW(out, p, chunk, &wrote, nullptr) || wrote == 0) {
        return flash::LastWindowsError().message();
      }
      p += wrote;
      left -= wrote;
    }
    return "";
  }
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 20));
    DWORD wrote = 0;
    if (!WriteFile(out, p, chunk, &wrote, nullptr) || wrote == 0) {
      return flash::LastWindowsError().message();
    }
    p += wrote;
    left -= wrote;
  }
  // A pipe or a file holds nothing back that a flush would have to push.
  return "";
}

}  // namespace

std::string WriteStandardOutput(const std::string& text) {
  return WriteTo(STD_OUTPUT_HANDLE, text);
}

void WriteStandardError(const std::string& text) {
  WriteTo(STD_ERROR_HANDLE, text);
}

bool StandardOutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

bool StandardInputIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }

bool StandardErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

void CatchInterrupt() { SetConsoleCtrlHandler(NoteInterrupt, TRUE); }

bool Interrupted() { return g_interrupted; }

}  // namespace wav2flash

int wmain(int argc, wchar_t** wargv) {
  std::vector<std::string> args;
  args.reserve(argc);
  for (int i = 0; i < argc; ++i) args.push_back(flash::Utf8FromWide(wargv[i]));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return wav2flash::Wav2flashMain(argc, argv.data());
}
