// Helpers for tests that work with files: a folder of the test's own, and
// whole files read and written. Names are std::string as the program holds
// them, UTF-8 on Windows and bytes on POSIX; PathString and FsPath turn
// them into std::filesystem paths and back without the ANSI code page.
#ifndef WZC_CONVERT_TESTING_FILE_H_
#define WZC_CONVERT_TESTING_FILE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace flash::testing {

inline std::string PathString(const std::filesystem::path& path) {
  std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

inline std::filesystem::path FsPath(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

inline void WriteFile(const std::string& path,
                      const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(FsPath(path), std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()),
          static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.good()) << path;
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(FsPath(path), std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Each test works in a new folder of its own, open to this user only, and
// removed after it.
class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int attempt = 0;; ++attempt) {
      ASSERT_LT(attempt, 100) << "no new folder in " << fs::temp_directory_path();
      dir_ = fs::temp_directory_path() / ("wzc-" + std::to_string(pick()));
      if (fs::create_directory(dir_)) break;
    }
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const {
    return PathString(dir_ / FsPath(name));
  }

  // The names in `folder` (the test's own folder when it is "").
  std::set<std::string> Listing(const std::string& folder = "") const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(
             folder.empty() ? dir_ : FsPath(folder))) {
      names.insert(PathString(e.path().filename()));
    }
    return names;
  }

  std::filesystem::path dir_;
};

}  // namespace flash::testing

#endif  // WZC_CONVERT_TESTING_FILE_H_
