#include "convert/testing/second_drive_windows.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>

#include "convert/windows_text.h"

namespace flash::testing {
namespace {

// Whether a file made in `folder` is found in `other`: the two are one.
bool SameFolder(const std::string& folder, const std::string& other) {
  const std::string name = "wzc-marker-" + std::to_string(GetCurrentProcessId()) +
                           "-" + std::to_string(GetTickCount());
  const std::wstring mine = WideFromUtf8(folder + "\\" + name);
  HANDLE made = CreateFileW(mine.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (made == INVALID_HANDLE_VALUE) return false;
  CloseHandle(made);
  const bool found = GetFileAttributesW(WideFromUtf8(other + "\\" + name).c_str()) !=
                     INVALID_FILE_ATTRIBUTES;
  DeleteFileW(mine.c_str());
  return found;
}

// Wine's Unix path of a Windows one ("/work/wine-prefix/dosdevices/c:/x"),
// or "" where this is not Wine or it has none.
std::string UnixPathUnderWine(const std::wstring& path) {
  using UnixName = char*(__cdecl*)(const wchar_t*);
  const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return "";
  char* name = unix_name(path.c_str());
  if (name == nullptr) return "";
  std::string s = name;
  HeapFree(GetProcessHeap(), 0, name);
  return s;
}

}  // namespace

SecondDriveLetter::SecondDriveLetter(const std::string& folder) {
  const std::wstring wide = WideFromUtf8(folder);
  if (wide.size() < 2 || wide[1] != L':') return;
  if (std::string unix_path = UnixPathUnderWine(wide); !unix_path.empty()) {
    if (towupper(wide[0]) == L'Z' || UnixPathUnderWine(L"Z:\\") != "/") return;
    // The link "c:" of the prefix leads to its drive_c: the name through
    // it, as the prefix's own folder has it, is tried first.
    std::string through_link = unix_path;
    if (const std::size_t at = through_link.find("/dosdevices/c:/");
        at != std::string::npos) {
      through_link.replace(at, 15, "/drive_c/");
    }
    for (std::string candidate : {through_link, unix_path}) {
      std::replace(candidate.begin(), candidate.end(), '/', '\\');
      while (candidate.size() > 1 && candidate.back() == '\\') candidate.pop_back();
      if (SameFolder(folder, "Z:" + candidate)) {
        other_ = "Z:" + candidate;
        return;
      }
    }
    return;
  }
  // A letter that no drive has, from the end of the alphabet on.
  const DWORD taken = GetLogicalDrives();
  for (wchar_t letter = L'Z'; letter >= L'D'; --letter) {
    if (taken & (1u << (letter - L'A'))) continue;
    drive_ = std::wstring(1, letter) + L":";
    target_ = wide;
    if (!DefineDosDeviceW(0, drive_.c_str(), target_.c_str())) {
      drive_.clear();
      return;
    }
    other_ = Utf8FromWide(drive_);
    if (!SameFolder(folder, other_)) other_.clear();
    return;
  }
}

SecondDriveLetter::~SecondDriveLetter() {
  if (drive_.empty()) return;
  DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE,
                   drive_.c_str(), target_.c_str());
}

}  // namespace flash::testing
