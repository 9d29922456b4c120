// Where an output's path leads on Windows (file_system_windows.h): a
// device, refused when it is a disk or a volume, or a file, symbolic links
// followed to it, which is new or replaced (a folder refused); with the
// file system's entry, whether a descriptor is the console, and what a name
// is asked by itself, of the file opened only to look at it (IsSameFile,
// RegularFileLength).
#include <windows.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "convert/file_system.h"
#include "convert/file_system_windows.h"
#include "convert/windows_text.h"

namespace flash {
namespace windows_files {

// Looks at what is at `path`, refusing what is never written there, and
// with `open` opens the output: the new file beside it, or the device.
WindowsOutput::WindowsOutput(const std::string& path, bool open)
    : target_(path) {
  try {
    std::wstring full = FullPath(Native(path));
    switch (DeviceNameOf(full)) {
      case DeviceName::kDiskOrVolume:
        ThrowDiskOrVolume();
      case DeviceName::kDevice:
        if (open) OpenInPlace(full);
        return;
      case DeviceName::kNone:
        break;
    }
    // A file's path through the device namespace, normalised by
    // GetFullPathNameW, is that file's verbatim path: "\\.\C:\x" is
    // "\\?\C:\x".
    if (StartsWith(full, L"\\\\.\\")) full.replace(0, 4, L"\\\\?\\");
    LookUp(full);
    if (kind_ == Kind::kReplace) RefuseHeld();
    if (open) CreateTemporary();
  } catch (const std::system_error& e) {
    Discard();
    if (target_ == path) throw;
    throw LinkTargetError(e.code(), target_);
  }
}

// What is at `full`: nothing (a new file), or a file to replace. A
// symbolic link is followed to the file it names, which is created when
// it is missing, as on POSIX; a replaced file keeps the spelling of its
// name on the disk. A folder is refused.
void WindowsOutput::LookUp(const std::wstring& full) {
  full_target_ = FollowLinks(full);
  if (full_target_ != full) target_ = Shown(full_target_);
  std::size_t slash = full_target_.find_last_of(L"\\/");
  if (slash == std::wstring::npos || slash + 1 == full_target_.size()) {
    ThrowErrno(EISDIR);
  }
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(LongForm(full_target_).c_str(),
                                   FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    if (e != ERROR_FILE_NOT_FOUND) ThrowError(e);
    kind_ = Kind::kNew;
    return;
  }
  FindClose(search);
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ThrowErrno(EISDIR);
  full_target_ = full_target_.substr(0, slash + 1) + found.cFileName;
  old_attributes_ = found.dwFileAttributes & kKeptAttributes;
  kind_ = Kind::kReplace;
}

// Follows `full` through symbolic links to the full name of the file it
// stands for, which need not exist. Folders on the way are followed by
// the system.
std::wstring WindowsOutput::FollowLinks(const std::wstring& full) {
  std::wstring name = full;
  for (int hops = 0;; ++hops) {
    Handle link(CreateFileW(
        LongForm(name).c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!link.valid()) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return name;
      ThrowLastError();
    }
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (!GetFileInformationByHandleEx(link.get(), FileAttributeTagInfo, &tag,
                                      sizeof tag)) {
      ThrowLastError();
    }
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        tag.ReparseTag != IO_REPARSE_TAG_SYMLINK) {
      return name;
    }
    if (hops == 40) ThrowErrno(ELOOP);
    std::wstring next = LinkTarget(link.get());
    if (next.empty()) ThrowError(ERROR_FILE_NOT_FOUND);
    std::size_t slash = name.find_last_of(L"\\/");
    name = FullPath(next.size() > 1 && (next[1] == L':' || next[0] == L'\\')
                        ? next
                        : name.substr(0, slash + 1) + next);
  }
}

// Where an open symbolic link leads: a full path, or one relative to the
// link's folder.
std::wstring WindowsOutput::LinkTarget(HANDLE link) {
  // The layout of a symbolic link's reparse data (REPARSE_DATA_BUFFER).
  struct SymbolicLinkData {
    ULONG tag;
    USHORT data_length, reserved;
    USHORT substitute_offset, substitute_length, print_offset, print_length;
    ULONG flags;
    WCHAR path[1];
  };
  std::vector<unsigned char> buffer(16 * 1024);
  DWORD got = 0;
  if (!DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0,
                       buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                       nullptr)) {
    ThrowLastError();
  }
  const auto* data = reinterpret_cast<const SymbolicLinkData*>(buffer.data());
  std::wstring target(data->path + data->substitute_offset / sizeof(WCHAR),
                      data->substitute_length / sizeof(WCHAR));
  // The system's own form of an absolute path, "\??\C:\...".
  if (target.rfind(L"\\??\\", 0) == 0) target.replace(0, 4, L"\\\\?\\");
  return target;
}

namespace {

class WindowsFiles : public FileSystem {
 public:
  std::unique_ptr<InputStream> OpenForReading(const std::string& path) override {
    return std::make_unique<WindowsInput>(path);
  }
  std::unique_ptr<PendingOutput> CreateOutput(const std::string& path) override {
    return std::make_unique<WindowsOutput>(path, true);
  }
  void LookUpOutput(const std::string& path) override {
    const WindowsOutput looked_up(path, false);
  }
};

// The file or folder that the name `path` leads to, links followed, opened
// only to look at it (which no other program's hold keeps from being
// opened so); not valid where nothing is there, it cannot be opened, or it
// is anything but a file or a folder: a device, a disk or a named pipe is
// told by its name, and not opened.
Handle OpenToLookAt(const std::string& path) {
  std::wstring full;
  try {
    full = FullPath(Native(path));
  } catch (const std::system_error&) {
    return Handle();  // not UTF-8, or no path the system can make whole
  }
  if (DeviceNameOf(full) != DeviceName::kNone) return Handle();
  Handle file(CreateFileW(
      LongForm(full).c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.valid() && GetFileType(file.get()) != FILE_TYPE_DISK) file.Close();
  return file;
}

}  // namespace
}  // namespace windows_files

using windows_files::Handle;
using windows_files::OpenToLookAt;
using windows_files::WindowsFiles;

// By the files' own volume serial number and index, not by the drive
// letters of their names, which std::filesystem::equivalent compares first
// (the drive numbers of _wstat): one file through two drive letters is one.
// The 64-bit index of GetFileInformationByHandle tells the files of NTFS
// and FAT apart; ReFS's need the 128 bits of FileIdInfo (Windows 8 on).
bool IsSameFile(const std::string& a, const std::string& b) {
  const Handle first = OpenToLookAt(a);
  const Handle second = OpenToLookAt(b);
  BY_HANDLE_FILE_INFORMATION x, y;
  return first.valid() && second.valid() &&
         GetFileInformationByHandle(first.get(), &x) &&
         GetFileInformationByHandle(second.get(), &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
         x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

std::optional<std::uint64_t> RegularFileLength(const std::string& path) {
  const Handle file = OpenToLookAt(path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.valid() || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::nullopt;
  }
  return std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
}

bool IsTerminalDescriptor(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

FileSystem& NativeFiles() {
  static WindowsFiles files;
  return files;
}

}  // namespace flash
