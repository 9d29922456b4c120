// The names of files on Windows (file_system_windows.h): the forms of a
// path (its full form, the "\\?\" one that passes MAX_PATH, the one shown
// in messages, UTF-16 from this program's UTF-8), and what a name in the
// system's device namespace stands for: a device written in place, a disk
// or a volume that is never written, or a file's path. Nothing here opens
// anything.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>
#include <string_view>

#include "convert/file_system_windows.h"
#include "convert/windows_text.h"

namespace flash::windows_files {

// -- Names -----------------------------------------------------------------

bool StartsWith(const std::wstring& s, const wchar_t* prefix) {
  return s.rfind(prefix, 0) == 0;
}

// The absolute form of `path`, as the system resolves it: "C:\x\song.bin",
// "\\server\share\song.bin", or for a device "\\.\NUL".
std::wstring FullPath(const std::wstring& path) {
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  for (;;) {
    if (n == 0) ThrowLastError();
    std::wstring full(n, L'\0');
    DWORD got = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    if (got == 0) ThrowLastError();
    if (got < n) {
      full.resize(got);
      return full;
    }
    n = got;  // it grew meanwhile (the current folder changed)
  }
}

// The "\\?\" form of a full path, which the system takes as it is, past
// MAX_PATH too: "\\?\C:\..." or "\\?\UNC\server\share\...". "\\.\" and
// "\\?\" ones are handed on as they are.
std::wstring Verbatim(const std::wstring& full) {
  if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) return full;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// A full path in a form that passes MAX_PATH: short ones as they are,
// longer ones verbatim.
std::wstring LongForm(const std::wstring& full) {
  return full.size() < MAX_PATH - 12 ? full : Verbatim(full);
}

// The name of a file as this program shows it: "\\?\" taken off again.
std::string Shown(const std::wstring& full) {
  if (StartsWith(full, L"\\\\?\\UNC\\")) {
    return "\\\\" + Utf8FromWide(std::wstring_view(full).substr(8));
  }
  if (StartsWith(full, L"\\\\?\\")) {
    return Utf8FromWide(std::wstring_view(full).substr(4));
  }
  return Utf8FromWide(full);
}

std::wstring Native(const std::string& path) {
  if (path.empty()) ThrowError(ERROR_PATH_NOT_FOUND);
  return WideFromUtf8(path);
}

// -- Devices ---------------------------------------------------------------

namespace {

std::wstring Upper(std::wstring_view s) {
  std::wstring upper(s);
  for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
  return upper;
}

// The digits at the start of `s`: how many there are.
std::size_t DigitsAt(std::wstring_view s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] >= L'0' && s[n] <= L'9') ++n;
  return n;
}

// `s` is `word` and a number: "PHYSICALDRIVE0".
bool WordAndNumber(std::wstring_view s, std::wstring_view word) {
  return s.size() > word.size() && s.substr(0, word.size()) == word &&
         DigitsAt(s.substr(word.size())) == s.size() - word.size();
}

// `s` is `first`, a number, `second` and a number: "HARDDISK0PARTITION1".
bool TwoNumbers(std::wstring_view s, std::wstring_view first,
                std::wstring_view second) {
  if (s.substr(0, first.size()) != first) return false;
  const std::size_t n = DigitsAt(s.substr(first.size()));
  return n > 0 && WordAndNumber(s.substr(first.size() + n), second);
}

// A name of the DOS device namespace (upper case, no separator) that
// stands for a disk, a partition, a volume or a drive: "C:",
// "PHYSICALDRIVE0", "HARDDISKVOLUME1", "HARDDISK0PARTITION1", "CDROM0",
// "VOLUME{...}".
bool IsDiskOrVolumeName(std::wstring_view name) {
  return (name.size() == 2 && name[0] >= L'A' && name[0] <= L'Z' &&
          name[1] == L':') ||
         WordAndNumber(name, L"PHYSICALDRIVE") ||
         WordAndNumber(name, L"HARDDISKVOLUME") ||
         TwoNumbers(name, L"HARDDISK", L"PARTITION") ||
         WordAndNumber(name, L"CDROM") ||
         (name.rfind(L"VOLUME{", 0) == 0 && name.back() == L'}');
}

// The same for a name below the system's \Device (upper case, without
// "\DEVICE\"): "HARDDISKVOLUME1", "HARDDISK0\PARTITION1", "HARDDISK0\DR0",
// "CDROM0", "FLOPPY0".
bool IsDiskOrVolumeDevice(std::wstring_view name) {
  const std::size_t n =
      DigitsAt(name.substr(std::min<std::size_t>(8, name.size())));
  if (name.substr(0, 8) == L"HARDDISK" && n > 0 &&
      name.substr(8 + n, 1) == L"\\") {
    const std::wstring_view part = name.substr(9 + n);
    return WordAndNumber(part, L"PARTITION") || WordAndNumber(part, L"DR");
  }
  return WordAndNumber(name, L"HARDDISKVOLUME") ||
         WordAndNumber(name, L"CDROM") || WordAndNumber(name, L"FLOPPY");
}

}  // namespace

// What the full path `full` names: a "\\.\" or "\\?\" path with nothing
// below the name ("\\.\COM1", "\\?\PhysicalDrive0", and a name directly in
// the system's \Device, "\\.\GLOBALROOT\Device\Null") is a device, or a
// disk or a volume, as its name tells, in any case and through the
// namespace's other ways in ("\\.\Global\C:", "\\.\GLOBALROOT\??\C:"); so
// is a named pipe ("\\.\pipe\name"). Anything else is a path to a file.
DeviceName DeviceNameOf(const std::wstring& full) {
  if (!StartsWith(full, L"\\\\.\\") && !StartsWith(full, L"\\\\?\\")) {
    return DeviceName::kNone;
  }
  std::wstring rest = Upper(full.substr(4));
  for (bool again = true; again;) {
    again = false;
    for (const wchar_t* alias : {L"GLOBAL\\", L"GLOBALROOT\\??\\",
                                 L"GLOBALROOT\\GLOBAL??\\",
                                 L"GLOBALROOT\\DOSDEVICES\\"}) {
      if (StartsWith(rest, alias)) {
        rest.erase(0, std::wcslen(alias));
        again = true;
      }
    }
  }
  if (StartsWith(rest, L"GLOBALROOT\\DEVICE\\")) {
    const std::wstring device = rest.substr(18);
    if (IsDiskOrVolumeDevice(device)) return DeviceName::kDiskOrVolume;
    // No folder of files lies directly in \Device.
    return device.find_first_of(L"\\/") == std::wstring::npos
               ? DeviceName::kDevice
               : DeviceName::kNone;
  }
  if (rest.find_first_of(L"\\/") == std::wstring::npos) {
    return IsDiskOrVolumeName(rest) ? DeviceName::kDiskOrVolume
                                    : DeviceName::kDevice;
  }
  if (StartsWith(rest, L"PIPE\\")) return DeviceName::kDevice;
  return DeviceName::kNone;
}

[[noreturn]] void ThrowDiskOrVolume() {
  throw std::system_error(MakeErrorCode(FileFault::kDiskOrVolume));
}

}  // namespace flash::windows_files
