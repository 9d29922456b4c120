// File names as std::filesystem paths. wav2flash holds names as UTF-8 on
// Windows (main_windows.cc makes them so) and as the bytes given on POSIX;
// a path made from a std::string would read them in the ANSI code page on
// Windows, so every path in cli/ is made and read back through these.
#ifndef WZC_CLI_PATHS_H_
#define WZC_CLI_PATHS_H_

#include <filesystem>
#include <string>

namespace wav2flash {

inline std::filesystem::path PathOfName(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

inline std::string NameOfPath(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

}  // namespace wav2flash

#endif  // WZC_CLI_PATHS_H_
