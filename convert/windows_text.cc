/*
 * Connects Windows error codes and UTF-16 text with the standard library's error codes and UTF-8
 * strings. A code is wrapped in an error_code of one shared category, which later supplies its
 * message and its portable meaning. The two text conversions treat failure differently:
 * WideFromUtf8 throws, while Utf8FromWide returns an empty string, which message() takes as a
 * reason to try the next language.
 */
#include "convert/windows_text.h"

#include <windows.h>

#include <cstdio>

namespace flash {
namespace {

class WindowsCategoryImpl : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }

  std::string message(int code) const override {
    // English first, so that a message reads the same on every system;
    // the system's own language where English is not installed.
    const DWORD languages[] = {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                               0};
    for (DWORD language : languages) {
      wchar_t* text = nullptr;
      // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
      // pointer, so it must be released with LocalFree. IGNORE_INSERTS leaves marks such as %1
      // alone, as no arguments are passed.
      DWORD n = FormatMessageW(
          FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
              FORMAT_MESSAGE_ALLOCATE_BUFFER,
          nullptr, static_cast<DWORD>(code), language,
          reinterpret_cast<wchar_t*>(&text), 0, nullptr);
      if (n == 0) continue;
      std::wstring_view message(text, n);
      // System messages usually end in a full stop and a line break; without them the text fits
      // into a longer sentence.
      while (!message.empty() &&
             (message.back() == L'\r' || message.back() == L'\n' ||
              message.back() == L' ' || message.back() == L'.')) {
        message.remove_suffix(1);
      }
      // Converted before LocalFree, because the view points into the system's buffer.
      std::string utf8 = Utf8FromWide(message);
      LocalFree(text);
      if (!utf8.empty()) return utf8;
    }
    char unknown[40];
    std::snprintf(unknown, sizeof unknown, "Windows error %lu",
                  static_cast<unsigned long>(static_cast<DWORD>(code)));
    return unknown;
  }

  // Lets callers compare with std::errc values: a sharing violation equals permission_denied.
  std::error_condition default_error_condition(int code) const noexcept override {
    switch (static_cast<DWORD>(code)) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_INVALID_DRIVE:
      case ERROR_BAD_NETPATH:
        return std::errc::no_such_file_or_directory;
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:
      case ERROR_LOCK_VIOLATION:
        return std::errc::permission_denied;
      case ERROR_FILE_EXISTS:
      case ERROR_ALREADY_EXISTS:
        return std::errc::file_exists;
      case ERROR_DISK_FULL:
      case ERROR_HANDLE_DISK_FULL:
        return std::errc::no_space_on_device;
      case ERROR_DIRECTORY:
        return std::errc::not_a_directory;
      case ERROR_BROKEN_PIPE:
      case ERROR_NO_DATA:
        return std::errc::broken_pipe;
      case ERROR_WRITE_PROTECT:
        return std::errc::read_only_file_system;
      case ERROR_FILENAME_EXCED_RANGE:
        return std::errc::filename_too_long;
      case ERROR_NOT_ENOUGH_MEMORY:
      case ERROR_OUTOFMEMORY:
        return std::errc::not_enough_memory;
      case ERROR_INVALID_NAME:
      case ERROR_NO_UNICODE_TRANSLATION:
        return std::errc::invalid_argument;
    }
    // Other codes keep this category and so equal no std::errc value.
    return std::error_condition(code, *this);
  }
};

}  // namespace

std::wstring WideFromUtf8(std::string_view text) {
  // The Windows call reports a length of 0 as an error, so empty text is answered first.
  if (text.empty()) return L"";
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                              static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) throw std::system_error(LastWindowsError());
  // The first call counted the characters. No terminator is included, since the length was passed
  // explicitly.
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                      static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return "";
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(),
                              static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return "";
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      utf8.data(), n, nullptr, nullptr);
  return utf8;
}

const std::error_category& WindowsCategory() {
  // Categories are compared by address, so there must be a single object.
  static const WindowsCategoryImpl category;
  return category;
}

std::error_code WindowsError(unsigned long code) {
  return std::error_code(static_cast<int>(code), WindowsCategory());
}

std::error_code LastWindowsError() {
  DWORD code = GetLastError();
  // Code 0 would make an error_code that reads as success, so a general failure takes its place.
  return WindowsError(code != 0 ? code : ERROR_GEN_FAILURE);
}

}  // namespace flash
