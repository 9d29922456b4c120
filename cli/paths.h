// File names as std::filesystem paths. wav2flash holds names as UTF-8 on
// Windows (main_windows.cc makes them so) and as the bytes given on POSIX;
// a path made from a std::string would read them in the ANSI code page on
// Windows, so every path in cli/ is made and read back through these: on
// Windows through the program's own UTF-8/UTF-16 conversion, on POSIX with
// the bytes unchanged.
#ifndef WZC_CLI_PATHS_H_
#define WZC_CLI_PATHS_H_

#include <filesystem>
#include <string>

#ifdef _WIN32
#include "convert/windows_text.h"
#endif

namespace wav2flash {

inline std::filesystem::path PathOfName(const std::string& name) {
#ifdef _WIN32
  return std::filesystem::path(flash::WideFromUtf8(name));
#else
  return std::filesystem::path(name);
#endif
}

inline std::string NameOfPath(const std::filesystem::path& path) {
#ifdef _WIN32
  return flash::Utf8FromWide(path.native());
#else
  return path.native();
#endif
}

}  // namespace wav2flash

#endif  // WZC_CLI_PATHS_H_
