// Text at the Windows API's edge (Windows builds only): names are UTF-8 in
// std::string everywhere in this program and UTF-16 in the API, and the
// system's failures carry its own reason, in English where it has that.
#ifndef WZC_CONVERT_WINDOWS_TEXT_H_
#define WZC_CONVERT_WINDOWS_TEXT_H_

#include <string>
#include <string_view>
#include <system_error>

namespace flash {

// The UTF-16 form of UTF-8 text. Bytes that are not UTF-8 are refused with
// ERROR_NO_UNICODE_TRANSLATION rather than guessed at.
std::wstring WideFromUtf8(std::string_view text);
// The UTF-8 form of UTF-16 text; a lone surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

// Windows error codes (GetLastError). message() is the system's text
// without its closing period and line break, as "Access is denied"; the
// codes that have a portable meaning compare equal to it (ERROR_FILE_NOT_FOUND
// to std::errc::no_such_file_or_directory).
const std::error_category& WindowsCategory();
std::error_code WindowsError(unsigned long code);
// The calling thread's last error, or ERROR_GEN_FAILURE when it is 0.
std::error_code LastWindowsError();

}  // namespace flash

#endif  // WZC_CONVERT_WINDOWS_TEXT_H_
