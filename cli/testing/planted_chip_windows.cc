// A program that the Windows tests put where wav2flash.exe looks for
// wav2flash-chip.exe: it leaves the file "planted-chip-ran" in the folder
// that it runs in, which tells what it was started with (a line
// "env NAME=VALUE" for each variable, and "stdin pipe", "stdout pipe",
// "stderr char" and the like for its standard handles, by their file
// types). Where that folder holds a file "hello-version", it then answers
// wav2flash's Hello with the version written there, as a chip program of
// another version would; else it ends.
#include <windows.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "chip/protocol.h"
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

bool WriteAll(HANDLE h, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    DWORD wrote = 0;
    if (!WriteFile(h, p, static_cast<DWORD>(n), &wrote, nullptr) || wrote == 0) return false;
    p += wrote;
    n -= wrote;
  }
  return true;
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

  std::ifstream wanted("hello-version");
  std::uint32_t version = 0;
  if (!(wanted >> version)) return 0;
  // Its Hello read, and the answer.
  std::array<std::uint8_t, chip::kHeaderSize + 4> hello{};
  for (std::size_t got = 0; got < hello.size();) {
    DWORD n = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), hello.data() + got,
                  static_cast<DWORD>(hello.size() - got), &n, nullptr) ||
        n == 0) {
      return 1;
    }
    got += n;
  }
  const std::vector<std::uint8_t> payload = chip::Encode(chip::Hello{version});
  const auto header = chip::EncodeHeader(chip::Type::kHello, payload.size());
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  return WriteAll(out, header.data(), header.size()) &&
                 WriteAll(out, payload.data(), payload.size())
             ? 0
             : 1;
}
