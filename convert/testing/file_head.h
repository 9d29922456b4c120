// A fixture for tests that read the start of files.
#ifndef WZC_CONVERT_TESTING_FILE_HEAD_H_
#define WZC_CONVERT_TESTING_FILE_HEAD_H_

#include <fstream>
#include <string>

#include "convert/testing/file.h"

namespace flash::testing {

class FileHeadTest : public FolderTest {
 protected:
  // Writes the bytes 0, 1, 2, ... (modulo 256), `n` of them, to `path`.
  void Write(const std::string& path, std::size_t n) {
    std::ofstream f(FsPath(path), std::ios::binary);
    for (std::size_t i = 0; i < n; ++i) f.put(static_cast<char>(i));
  }
};

}  // namespace flash::testing

#endif  // WZC_CONVERT_TESTING_FILE_HEAD_H_
