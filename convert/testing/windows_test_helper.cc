// A second program for the Windows tests of the output writer:
//
//   convert_test_helper hold PATH
//       opens PATH without sharing it and holds it until its standard
//       input closes, as an editor or a player may;
//   convert_test_helper die-while-writing INPUT OUTPUT
//       converts INPUT to OUTPUT and ends itself with TerminateProcess, as
//       the task manager does, halfway through writing the image (exit
//       code 3).
#include <windows.h>

#include <cstdio>
#include <string>

#include "convert/file_system.h"
#include "convert/testing/file_system.h"
#include "convert/flash_image.h"
#include "convert/windows_text.h"

namespace {

int Hold(const std::string& path) {
  HANDLE file = CreateFileW(flash::WideFromUtf8(path).c_str(),
                            GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  char byte;
  DWORD n;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(in, &byte, 1, &n, nullptr) && n > 0) {
  }
  CloseHandle(file);
  return 0;
}

int DieWhileWriting(const std::string& input, const std::string& output) {
  flash::testing::RecordingFiles files(flash::NativeFiles());
  int writes = 0;
  files.before = [&](const std::string& step) {
    if (step == "Write" && ++writes == 2) TerminateProcess(GetCurrentProcess(), 3);
  };
  flash::testing::ScopedFiles use(&files);
  try {
    flash::ConvertWavToFlashImage(input, output);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::string what = argc > 1 ? flash::Utf8FromWide(argv[1]) : "";
  if (what == "hold" && argc == 3) return Hold(flash::Utf8FromWide(argv[2]));
  if (what == "die-while-writing" && argc == 4) {
    return DieWhileWriting(flash::Utf8FromWide(argv[2]),
                           flash::Utf8FromWide(argv[3]));
  }
  std::fprintf(stderr, "usage: convert_test_helper hold PATH | die-while-writing IN OUT\n");
  return 2;
}
