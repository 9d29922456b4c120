// The inputs on Windows (file_system_windows.h): a file opened by its name
// for reading, shared with other programs as on POSIX, the console refused
// and a folder told by its name; and a file that another part holds open,
// read through its handle for a rule that judges it.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "convert/file_system.h"
#include "convert/file_system_windows.h"

namespace flash::windows_files {

WindowsInput::WindowsInput(const std::string& path) {
  std::wstring full = FullPath(Native(path));
  // Others may go on reading, writing and renaming the file meanwhile, as
  // on POSIX. A folder opens too, to be refused by name below.
  file_ = Handle(CreateFileW(
      LongForm(full).c_str(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
      nullptr));
  if (!file_.valid()) ThrowLastError();
  const DWORD type = GetFileType(file_.get());
  // The console, by whatever name (CON, CONIN$), would wait for typing;
  // NUL and the other character devices have no console mode.
  DWORD mode;
  if (type == FILE_TYPE_CHAR && GetConsoleMode(file_.get(), &mode)) {
    throw std::system_error(MakeErrorCode(FileFault::kTerminalInput));
  }
  disk_ = type == FILE_TYPE_DISK;
  if (disk_) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file_.get(), &info)) ThrowLastError();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ThrowErrno(EISDIR);
  }
}

std::size_t WindowsInput::Read(std::span<std::uint8_t> buffer) {
  return ReadSome(file_.get(), buffer);
}

std::optional<std::uint64_t> WindowsInput::Length() {
  if (!disk_) return std::nullopt;
  return LengthOf(file_.get());
}

// Reads up to buffer.size() bytes of `file`; 0 at its end.
std::size_t WindowsInput::ReadSome(HANDLE file,
                                   std::span<std::uint8_t> buffer) {
  DWORD want = static_cast<DWORD>(
      std::min<std::size_t>(buffer.size(), 1u << 30));
  DWORD got = 0;
  if (!ReadFile(file, buffer.data(), want, &got, nullptr)) {
    DWORD e = GetLastError();
    // A pipe whose writer has closed has ended.
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return 0;
    ThrowError(e);
  }
  return got;
}

std::optional<std::uint64_t> WindowsInput::LengthOf(HANDLE file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

BorrowedInput::BorrowedInput(HANDLE file) : file_(file) {}

std::size_t BorrowedInput::Read(std::span<std::uint8_t> buffer) {
  return WindowsInput::ReadSome(file_, buffer);
}

std::optional<std::uint64_t> BorrowedInput::Length() {
  return WindowsInput::LengthOf(file_);
}

}  // namespace flash::windows_files
