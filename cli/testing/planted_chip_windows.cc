// A program that the Windows tests put where wav2flash.exe looks for
// wav2flash-chip.exe: it leaves the file "planted-chip-ran" in the folder
// that it runs in, which tells what it was started with (a line
// "env NAME=VALUE" for each variable, and "stdin pipe", "stdout pipe",
// "stderr char" and the like for its standard handles, by their file
// types). Then it ends, before it answers wav2flash.
#include <windows.h>

#include <cwchar>
#include <fstream>
#include <string>

#include "convert/windows_text.h"

namespace {

std::string TypeOf(DWORD which) {
  const HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return "none";
  switch (GetFileType(h)) {
    case FILE_TYPE_PIPE: return "pipe";
    case FILE_TYPE_CHAR: return "char";
    case FILE_TYPE_DISK: return "disk";
    default: return "unknown";
  }
}

}  // namespace

int main() {
  std::string told;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1) {
      told += "env " + flash::Utf8FromWide(e) + "\n";
    }
    FreeEnvironmentStringsW(block);
  }
  told += "stdin " + TypeOf(STD_INPUT_HANDLE) + "\n";
  told += "stdout " + TypeOf(STD_OUTPUT_HANDLE) + "\n";
  told += "stderr " + TypeOf(STD_ERROR_HANDLE) + "\n";
  std::ofstream("planted-chip-ran") << told;
  return 0;
}
